// The directory search (find first / find next) over a host directory. Only
// host names that are valid 8.3 names are visible, reported in upper case;
// "." and ".." come first as on DOS, other dot names are hidden; regular
// files the server cannot read and anything that is neither a regular file
// nor a directory (FIFOs, sockets, devices, broken links) never come. Of
// host names equal but for case only the one path resolution picks comes.
// The rest come in ascending byte order of their reported names.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "platform/env.h"

namespace tolbek {

class DirCache;

/// Starts a search for dosPattern, a DOS path whose last component may hold
/// '*' and '?'. Directories come only when attributes hold kAttrDirectory.
/// Never null: a search that finds nothing simply has no entries. cache,
/// when given, keeps the names of settled directories between searches.
std::unique_ptr<DirSearch> startDirSearch(std::string_view dosPattern, uint8_t attributes,
                                          DirCache* cache = nullptr);

}  // namespace tolbek
