// Host file descriptors: opening safely (a file to read or write must be a
// regular file after following links, or a file to write must not exist
// yet, and no open ever blocks on a FIFO), the reads and writes of the
// streams, retried when a signal interrupts them, and the copy of bytes from
// one file into another.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "platform/env.h"
#include "platform/open_result.h"

namespace tolbek {

/// Opens a regular file for reading; -1 for anything else or on failure,
/// with the reason in why. length, when given, gets the file's length at
/// opening. knownRegular skips the look before the open when the caller
/// has just seen a regular file there (the open is checked all the same).
/// opened, when given, gets what the check of the open saw.
int openRegularForReading(const char* path, OpenFailure& why, long long* length = nullptr,
                          bool knownRegular = false, struct stat* opened = nullptr);

/// The same for the entry name of the directory open at dirFd, which a
/// search has just seen as a regular file: opened without another look
/// (a FIFO put there since never blocks the open, and is refused after it).
int openFoundForReading(int dirFd, const char* name, OpenFailure& why, long long& length);

/// Opens for writing, creating a missing file (mode 0666 less the umask).
/// append keeps the content and writes at its end; otherwise the file is
/// emptied. Anything but a regular file (a directory, FIFO or device) is
/// refused. On success startLength is the file's length at opening. With stripEndMark, a
/// Ctrl-Z that ends a regular file is removed first (not counted). -1 on
/// failure, with the reason in why. knownRegular as for reading.
int openForWriting(const char* path, bool append, bool stripEndMark, long long& startLength,
                   OpenFailure& why, bool knownRegular = false);

/// One read of at most n bytes into out: the bytes read, 0 at the end of
/// the file or on failure (then failed is set).
std::size_t readSome(int fd, void* out, std::size_t n, bool& failed);

/// The identity of an open file (fstat); nullopt when it cannot be had.
std::optional<FileIdentity> identifyOpenFile(int fd);
/// The identity that a stat result describes.
FileIdentity identityOf(const struct stat& st);

/// Reads n bytes from offset on, without moving the descriptor's position:
/// the bytes read, fewer only at the end of the file or on a failure (then
/// error holds its errno value, else 0).
std::size_t readAt(int fd, void* out, std::size_t n, uint64_t offset, int& error);

/// Writes all n bytes of data; false when the file took fewer.
bool writeAll(int fd, const void* data, std::size_t n);

/// Copies n bytes of in, from offset on (in's position does not move), to
/// out at its position, or at its end when out appends; buffer (of room
/// bytes) carries them where the kernel cannot copy between the two files.
/// outFlags are out's file status flags (F_GETFL), or -1 to look them up.
/// Returns the bytes copied: fewer when in ends early, a read or a write
/// fails (then error holds its errno value, else 0) or a stop signal came.
uint64_t copyBytes(int in, uint64_t offset, int out, int outFlags, uint64_t n, char* buffer,
                   std::size_t room, const CopyWay& way, int& error);

}  // namespace tolbek
