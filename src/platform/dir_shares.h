// Reading one large directory with several readers at once. ext2/3/4 hand
// out the entries of an indexed directory in the order of their name hashes,
// and a position in such a directory is a hash: a reader that seeks to a
// position reads the entries whose hashes lie at and after it. Readers that
// start at evenly spaced positions therefore each read a share of the
// directory, and the kernel work of a million entries is spread over the
// processors. Other file systems, and directories that are not indexed, are
// read by one reader as before.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <functional>
#include <string_view>

namespace tolbek {

/// One reader's names, taken from one read of the directory: each is a
/// name of the directory but "." and "..", and none is given twice.
/// Called from several threads at once; false stops the whole reading.
using NameBatch = std::function<bool(const std::string_view* names, std::size_t count)>;

/// How many readers a directory open at dirFd (which st describes) is worth:
/// one for a small directory or one that cannot be read in shares, else as
/// many as its size and the processors this process may use call for.
unsigned sharesWorthReading(int dirFd, const struct stat& st);

/// Whether the directory open at dirFd hands out its entries in hash order
/// with hash positions, so that it can be read in shares.
bool readsInShares(int dirFd);

/// Reads the directory open at dirFd (which stays open and unmoved) in
/// `shares` shares at once and gives every name but "." and ".." to take,
/// exactly once. False when the directory could not be read whole, or when
/// it turned out not to hand out hash positions (nothing taken is to be
/// used then), or when take refused.
[[nodiscard]] bool readNamesInShares(int dirFd, unsigned shares, const NameBatch& take);

}  // namespace tolbek
