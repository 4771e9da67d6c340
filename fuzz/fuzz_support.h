// What the fuzz targets share: a private working directory for the life of
// the fuzzing process, a console kept in memory so that its bytes can be
// checked, the DOS text-file rules written out independently of the platform
// layer (the oracle the targets compare with), and the check that stops the
// run with a message when a promise is broken.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "support/pieces.h"

namespace tolbek::fuzzing {

/// Stops the fuzzing run (libFuzzer reports it as a crash) when a promise fails.
inline void require(bool holds, std::string_view what, std::string_view detail = {}) {
  if (holds) return;
  std::fprintf(stderr, "\nbroken promise: %.*s\n", static_cast<int>(what.size()), what.data());
  if (!detail.empty()) {
    std::string shown;
    for (char c : detail.substr(0, 2000)) {
      unsigned char u = static_cast<unsigned char>(c);
      if (u >= 32 && u < 127) {
        shown += c;
      } else {
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02x", u);
        shown += hex;
      }
    }
    std::fprintf(stderr, "%s\n", shown.c_str());
  }
  std::abort();
}

/// Makes a fresh temporary directory and enters it, once per process; the
/// path it returns is absolute. It lies in memory (/dev/shm) where the host
/// has that, so that the many small files of a run cost little. It is
/// removed when the process ends normally, and left behind for inspection
/// when a run stops on a finding.
inline const std::string& enterFuzzDirectory(const char* stem) {
  static std::string path = [stem] {
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
    std::string tmpl = std::string(base) + stem + "-XXXXXX";
    if (::mkdtemp(tmpl.data()) == nullptr || ::chdir(tmpl.c_str()) != 0) {
      std::perror("fuzz directory");
      std::abort();
    }
    // Kept apart from the string, which is destroyed before the handler runs.
    static char removeAtExit[4096];
    std::snprintf(removeAtExit, sizeof removeAtExit, "%s", tmpl.c_str());
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removeAtExit, ignored);
    });
    return tmpl;
  }();
  return path;
}

/// Writes bytes to a host file, replacing it.
inline void writeHostFile(const std::string& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  require(fd >= 0, "cannot create a fuzz input file", path);
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    require(n > 0, "cannot write a fuzz input file", path);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

/// Reads a whole host file; empty when it is missing.
inline std::string readHostFile(const std::string& path) {
  std::string out;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[65536];
  for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<size_t>(n));
  ::close(fd);
  return out;
}

/// A console that writes into memory (an anonymous memory file), emptied
/// for each input, so a target can look at what reached the console.
class MemoryConsole {
 public:
  MemoryConsole() : fd_(::memfd_create("tolbek-console", MFD_CLOEXEC)), writer_(fd_, -1, false) {
    require(fd_ >= 0, "memfd_create failed");
  }
  ~MemoryConsole() { ::close(fd_); }
  TextWriter& writer() { return writer_; }
  void clear() {
    (void)writer_.flush();  // the memory sink takes every byte
    require(::ftruncate(fd_, 0) == 0 && ::lseek(fd_, 0, SEEK_SET) == 0, "console reset failed");
  }
  std::string text() {
    (void)writer_.flush();  // the memory sink takes every byte
    std::string out;
    char buf[65536];
    off_t at = 0;
    for (ssize_t n; (n = ::pread(fd_, buf, sizeof buf, at)) > 0; at += n) {
      out.append(buf, static_cast<size_t>(n));
    }
    return out;
  }

 private:
  int fd_;
  TextWriter writer_;
};

/// The bytes a console line may hold: printable text, TAB, CR, LF, and the
/// marks the server writes itself (BEL, backspace, 0x10). An ESC or any other
/// control byte from outside input must never get there.
inline bool consoleByteAllowed(unsigned char c) {
  return (c >= 32 && c != 127) || c == '\t' || c == '\r' || c == '\n' || c == 0x07 || c == 0x08 ||
         c == 0x10;
}

/// The pieces of a DOS text file, by the rules alone: the file ends at its
/// first Ctrl-Z, CR LF reads as LF (a lone CR stays), and each piece holds at
/// most 79 characters, ending after its line feed.
inline std::vector<std::string> dosPieces(std::string_view bytes) {
  std::size_t ctrlZ = bytes.find('\x1a');
  if (ctrlZ != std::string_view::npos) bytes = bytes.substr(0, ctrlZ);
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text += bytes[i];
  }
  return testing::piecesOf(text);
}

/// A copy of text in memory of exactly its size, so that a read one byte
/// past its end is caught by AddressSanitizer.
class ExactCopy {
 public:
  explicit ExactCopy(std::string_view text)
      : bytes_(std::make_unique<char[]>(text.size() + (text.empty() ? 1 : 0))), size_(text.size()) {
    if (size_ > 0) std::copy(text.begin(), text.end(), bytes_.get());
  }
  std::string_view view() const { return std::string_view(bytes_.get(), size_); }

 private:
  std::unique_ptr<char[]> bytes_;
  std::size_t size_;
};

}  // namespace tolbek::fuzzing
