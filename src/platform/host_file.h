// Opening host files safely: a file to read must be a regular file after
// following links, and no open ever blocks on a FIFO; a file to write is a
// regular file or a character device (such as /dev/null). Used by PosixEnv.
#pragma once

namespace tolbek {

/// Opens a regular file for reading; -1 for anything else or on failure.
int openRegularForReading(const char* path);

/// Opens for writing, creating a missing file (mode 0666 less the umask).
/// append keeps the content and writes at its end; otherwise the file is
/// emptied. On success startLength is the file's length at opening, or -1
/// when the target is a device and cannot be cut back. With stripEndMark, a
/// Ctrl-Z that ends a regular file is removed first (not counted).
int openForWriting(const char* path, bool append, bool stripEndMark, long long& startLength);

}  // namespace tolbek
