// DOS paths on the host: '\' and '/' both separate components, a drive such
// as "C:" or a leading separator stands for the host root, anything else is
// relative to the working directory. Each component is matched against the
// host directory without regard to ASCII case, so an upper-cased setting
// finds a lower-case host file. Used by PosixEnv and the directory search.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace tolbek {

class DirCache;

/// True for '\' and '/'.
inline bool isDosSeparator(char c) { return c == '\\' || c == '/'; }

/// True when the text holds a byte below 32: such a path names no file.
bool hasControlByte(std::string_view text);

/// A DOS path cut before its last component: dir keeps its drive and its
/// final separator ("TEXT\", "C:", or empty), last is what follows.
struct DosPathSplit {
  std::string_view dir;
  std::string_view last;
};
DosPathSplit splitDosPath(std::string_view dosPath);

/// Turns a DOS path into the host path it names. Each component resolves to
/// the entry written exactly so, else to the first entry in byte order equal
/// to it ignoring ASCII case, else stays as written (so a file created there
/// gets the name as written). A final separator is kept. False (and no
/// path) when the path holds a control byte. cache, when given, keeps the
/// names of settled directories between calls.
bool resolveDosPath(std::string_view dosPath, std::string& hostPath, DirCache* cache = nullptr);

/// The same; regular tells whether resolution found a regular file (not a
/// link) under the whole path as it resolved, so an open need not look again.
bool resolveDosPath(std::string_view dosPath, std::string& hostPath, DirCache* cache,
                    bool& regular);

/// The same; when regular comes back true, look holds what resolution saw
/// of that file (a regular file, so following links would see the same).
bool resolveDosPath(std::string_view dosPath, std::string& hostPath, DirCache* cache, bool& regular,
                    struct stat* look);

/// Looks in the host directory dir ("" for the working directory) for the
/// first entry in byte order whose name equals name ignoring ASCII case;
/// false when there is none.
bool findEntryIgnoringCase(const std::string& dir, std::string_view name, std::string& found,
                           DirCache* cache = nullptr);

}  // namespace tolbek
