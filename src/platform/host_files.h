// Host files of the receiving station's decoder, on plain POSIX paths: an
// input read at any offset (standard input too), an output directory made
// with its parents, and new files that are written under a hidden temporary
// name and given their own name only when complete, so no half-written file
// ever stands under a rebuilt file's name and an existing file is replaced
// only when asked to. Every failure gives the system's reason.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tolbek {

class HostInput {
 public:
  ~HostInput();
  HostInput(const HostInput&) = delete;
  HostInput& operator=(const HostInput&) = delete;

  /// Opens a regular file for reading; "-" is standard input, which is
  /// first copied into an unnamed temporary file when it is not a regular
  /// file (a pipe or a terminal). Null with the reason when it cannot.
  static std::unique_ptr<HostInput> open(const std::string& path, std::string& error);

  /// Reads up to n bytes at offset; fewer only at the end. False with the
  /// reason on a read error.
  bool readAt(uint64_t offset, char* out, std::size_t n, std::size_t& got, std::string& error);

 private:
  HostInput(int fd, uint64_t base) : fd_(fd), base_(base) {}
  int fd_;
  uint64_t base_;  // where the input begins in the file
};

/// Makes the directory and its missing parents; false with the reason.
bool makeHostDirectories(const std::string& path, std::string& error);

class HostNewFile {
 public:
  enum class Naming { kNamed, kExists, kFailed };

  ~HostNewFile();  // removes the file again unless it got its name
  HostNewFile(const HostNewFile&) = delete;
  HostNewFile& operator=(const HostNewFile&) = delete;

  /// Starts a new file in the directory under a hidden temporary name.
  static std::unique_ptr<HostNewFile> create(const std::string& directory, std::string& error);

  /// Writes bytes; false with the reason when they could not all be written.
  bool write(const char* data, std::size_t n, std::string& error);

  /// Writes out and closes the file and gives it its name in its directory.
  /// Without replace an existing entry of that name stays (kExists); a
  /// directory is never replaced, and a link is replaced itself, never
  /// written through.
  Naming giveName(const std::string& name, bool replace, std::string& error);

 private:
  HostNewFile(int fd, std::string directory, std::string temporary)
      : fd_(fd), directory_(std::move(directory)), temporary_(std::move(temporary)) {}
  int fd_;
  std::string directory_;
  std::string temporary_;  // its path until it is named; empty after
};

}  // namespace tolbek
