// The captured text the decoder reads, and the bytes it writes. A capture is
// read at any offset: the decoder reads each capture once from start to end
// to find where every part lies, and later reads only the ranges of the
// parts it rebuilds, so no capture is ever held whole. A ByteSink takes the
// rebuilt bytes as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace tolbek {

class CaptureText {
 public:
  virtual ~CaptureText() = default;
  /// The name that messages about this capture give.
  virtual const std::string& name() const = 0;
  /// Reads up to n bytes at offset into out; fewer only at the end of the
  /// text. On a read error returns false and sets error to the reason.
  virtual bool readAt(uint64_t offset, char* out, std::size_t n, std::size_t& got,
                      std::string& error) = 0;
};

/// A capture held in memory.
class StringCapture : public CaptureText {
 public:
  explicit StringCapture(std::string text, std::string name = "capture")
      : text_(std::move(text)), name_(std::move(name)) {}
  const std::string& name() const override { return name_; }
  bool readAt(uint64_t offset, char* out, std::size_t n, std::size_t& got,
              std::string& error) override;

 private:
  std::string text_;
  std::string name_;
};

/// A capture in a host file ("-": standard input); null with the reason
/// when it cannot be opened.
std::unique_ptr<CaptureText> openHostCapture(const std::string& path, std::string& error);

class ByteSink {
 public:
  virtual ~ByteSink() = default;
  /// Takes the next bytes; false when they could not be kept (the sink
  /// says why through its own means).
  virtual bool write(const char* data, std::size_t n) = 0;
};

/// A sink that keeps the bytes in a string.
class StringSink : public ByteSink {
 public:
  bool write(const char* data, std::size_t n) override {
    bytes.append(data, n);
    return true;
  }
  std::string bytes;
};

/// A sink that only counts.
class CountingSink : public ByteSink {
 public:
  bool write(const char*, std::size_t n) override {
    size += n;
    return true;
  }
  uint64_t size = 0;
};

}  // namespace tolbek
