/*
 * Puts two kinds of capture behind one readAt: a string copies the range out of memory, a host
 * file passes the call on to its open input. openHostCapture opens first and wraps afterwards, so
 * a HostCapture is made only around an input that did open.
 */
#include "transfer/capture_text.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>

#include "platform/host_files.h"

namespace tolbek {

namespace {

class HostCapture : public CaptureText {
 public:
  HostCapture(std::unique_ptr<HostInput> input, std::string name)
      : input_(std::move(input)), name_(std::move(name)) {}
  const std::string& name() const override { return name_; }
  bool readAt(uint64_t offset, char* out, std::size_t n, std::size_t& got,
              std::string& error) override {
    return input_->readAt(offset, out, n, got, error);
  }

 private:
  std::unique_ptr<HostInput> input_;
  std::string name_;
};

}  // namespace

bool StringCapture::readAt(uint64_t offset, char* out, std::size_t n, std::size_t& got,
                           std::string&) {
  got = 0;
  // An offset at or behind the end is no error but gives zero bytes, and leaving here keeps the
  // subtraction below from wrapping. With 10 bytes of text, 4 asked for at offset 8 give 2.
  if (offset >= text_.size()) return true;
  got = static_cast<std::size_t>(std::min<uint64_t>(n, text_.size() - offset));
  std::memcpy(out, text_.data() + offset, got);
  return true;
}

std::unique_ptr<CaptureText> openHostCapture(const std::string& path, std::string& error) {
  std::unique_ptr<HostInput> input = HostInput::open(path, error);
  if (!input) return nullptr;
  return std::make_unique<HostCapture>(std::move(input), path);
}

}  // namespace tolbek
