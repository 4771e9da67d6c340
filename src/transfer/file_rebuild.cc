#include "transfer/file_rebuild.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "transfer/body_decoder.h"
#include "transfer/format_text.h"

namespace tolbek {

namespace {

constexpr std::size_t kBlock = 256 * 1024;
constexpr const char* kReadAgainFailed = "its capture %s cannot be read again: %s";

// Takes the text of a file as pieces of characters and line feeds.
class TextConsumer {
 public:
  virtual ~TextConsumer() = default;
  /// Characters without a line feed; false to stop.
  virtual bool chars(const char* p, std::size_t n) = 0;
  /// One line feed; false to stop.
  virtual bool lineEnd() = 0;
};

// Reads the ranges again, Ctrl-Z left out, and the CR before every line
// feed of a line range dropped. What it reads stays in a block for the next
// range: the parts of one capture mostly follow one another, so short
// ranges close together take one read.
class RangeReader {
 public:
  explicit RangeReader(std::span<CaptureText* const> captures)
      : captures_(captures), block_(new char[kBlock]), scratch_(new char[kBlock]) {}

  /// False when a capture cannot be read (error says why) or the consumer stopped.
  bool read(const TextRange& range, TextConsumer& to, std::string& error) {
    bool pendingCr = false;
    for (uint64_t at = range.start; at < range.end;) {
      if (!hold(range, at, error)) return false;
      std::size_t n = static_cast<std::size_t>(std::min(range.end, blockEnd_) - at);
      const char* p = block_.get() + (at - blockStart_);
      at += n;
      if (std::memchr(p, '\x1a', n)) {
        n = static_cast<std::size_t>(std::remove_copy(p, p + n, scratch_.get(), '\x1a') -
                                     scratch_.get());
        p = scratch_.get();
      }
      const char* end = p + n;
      if (!range.lines) {
        if (n > 0 && !to.chars(p, n)) return false;
        continue;
      }
      while (p < end) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', end - p));
        const char* stop = lf ? lf : end;
        if (pendingCr) {
          pendingCr = false;
          if (stop != p || !lf) {
            if (!to.chars("\r", 1)) return false;
          }
        }
        const char* content = stop;
        if (content > p && content[-1] == '\r') {
          --content;
          if (!lf) pendingCr = true;  // the line feed may come in the next block
        }
        if (content > p && !to.chars(p, static_cast<std::size_t>(content - p))) return false;
        if (!lf) break;
        if (!to.lineEnd()) return false;
        p = lf + 1;
      }
    }
    if (pendingCr && !to.chars("\r", 1)) return false;
    return true;
  }

 private:
  // Ranges shorter than this are read with what follows them.
  static constexpr std::size_t kLeast = 32 * 1024;

  // Has the block hold the byte at `at` of the range's capture.
  bool hold(const TextRange& range, uint64_t at, std::string& error) {
    if (range.capture == blockCapture_ && at >= blockStart_ && at < blockEnd_) return true;
    CaptureText& text = *captures_[range.capture];
    std::size_t want = static_cast<std::size_t>(
        std::min<uint64_t>(kBlock, std::max<uint64_t>(kLeast, range.end - at)));
    std::size_t got = 0;
    std::string why;
    blockCapture_ = kNone;
    if (!text.readAt(at, block_.get(), want, got, why) || got == 0) {
      error = formatText(kReadAgainFailed, text.name().c_str(),
                         got == 0 && why.empty() ? "it got shorter" : why.c_str());
      return false;
    }
    blockCapture_ = range.capture;
    blockStart_ = at;
    blockEnd_ = at + got;
    return true;
  }

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::span<CaptureText* const> captures_;
  std::unique_ptr<char[]> block_;
  std::unique_ptr<char[]> scratch_;
  std::size_t blockCapture_ = kNone;
  uint64_t blockStart_ = 0;
  uint64_t blockEnd_ = 0;
};

// Collects output bytes and hands them to the sink in large writes.
class OutputBuffer {
 public:
  explicit OutputBuffer(ByteSink& sink) : sink_(sink), buffer_(new char[kBlock]) {}
  char* room(std::size_t n) {
    if (used_ + n > kBlock && !flush()) return nullptr;
    return buffer_.get() + used_;
  }
  void commit(std::size_t n) { used_ += n; }
  bool put(const char* p, std::size_t n) {
    if (n > kBlock / 2) {
      if (!flush()) return false;
      if (!sink_.write(p, n)) failed_ = true;
      return !failed_;
    }
    char* to = room(n);
    if (!to) return false;
    std::memcpy(to, p, n);
    used_ += n;
    return true;
  }
  bool flush() {
    if (failed_) return false;
    if (used_ > 0 && !sink_.write(buffer_.get(), used_)) failed_ = true;
    used_ = 0;
    return !failed_;
  }
  bool failed() const { return failed_; }

 private:
  ByteSink& sink_;
  std::unique_ptr<char[]> buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

class TextCopy : public TextConsumer {
 public:
  explicit TextCopy(OutputBuffer& out) : out_(out) {}
  bool chars(const char* p, std::size_t n) override { return out_.put(p, n); }
  bool lineEnd() override { return out_.put("\n", 1); }

 private:
  OutputBuffer& out_;
};

// Gathers the body's characters (without line ends) into large runs and
// decodes them.
class BodyCopy : public TextConsumer {
 public:
  BodyCopy(const RebuildPlan& plan, OutputBuffer& out)
      : from_(plan.bodyFrom),
        to_(plan.bodyTo),
        decoder_(plan.bodyChars),
        out_(out),
        run_(new char[kRun]) {}
  bool chars(const char* p, std::size_t n) override {
    uint64_t start = std::max(pos_, from_);
    uint64_t stop = std::min(pos_ + n, to_);
    for (p += start - std::min(start, pos_); start < stop;) {
      std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(stop - start, kRun - used_));
      std::memcpy(run_.get() + used_, p, count);
      used_ += count;
      p += count;
      start += count;
      if (used_ == kRun && !decodeRun()) return false;
    }
    pos_ += n;
    return pos_ < to_;
  }
  bool lineEnd() override { return ++pos_ < to_; }
  const char* finish() {
    if (!decodeRun()) return nullptr;
    char last = 0;
    std::size_t written = 0;
    const char* problem = decoder_.finish(&last, written);
    if (!problem && written) out_.put(&last, written);
    return problem;
  }

 private:
  static constexpr std::size_t kRun = 64 * 1024;

  bool decodeRun() {
    char* room = out_.room(BodyDecoder::maxOutput(used_));
    if (!room) return false;
    out_.commit(decoder_.decode(run_.get(), used_, room));
    used_ = 0;
    return true;
  }

  uint64_t pos_ = 0;
  uint64_t from_;
  uint64_t to_;
  BodyDecoder decoder_;
  OutputBuffer& out_;
  std::unique_ptr<char[]> run_;
  std::size_t used_ = 0;
};

class FirstLine : public TextConsumer {
 public:
  explicit FirstLine(LineSummary& out) : out_(out) {}
  bool chars(const char* p, std::size_t n) override {
    out_.add(std::string_view(p, n));
    return true;
  }
  bool lineEnd() override { return false; }

 private:
  LineSummary& out_;
};

}  // namespace

bool summarizeFirstLine(std::span<const TextRange> ranges, std::span<CaptureText* const> captures,
                        LineSummary& out, std::string& error) {
  RangeReader reader(captures);
  FirstLine first(out);
  for (const TextRange& range : ranges) {
    error.clear();
    if (!reader.read(range, first, error)) return error.empty();
  }
  return true;
}

std::string rebuildFile(const RebuildPlan& plan, std::span<CaptureText* const> captures,
                        ByteSink& out, bool& sinkFault) {
  sinkFault = false;
  RangeReader reader(captures);
  OutputBuffer buffer(out);
  std::string error;
  if (!plan.encoded) {
    TextCopy copy(buffer);
    for (const TextRange& range : plan.ranges) {
      if (!reader.read(range, copy, error)) break;
    }
  } else {
    BodyCopy body(plan, buffer);
    if (plan.bodyFrom < plan.bodyTo) {
      for (const TextRange& range : plan.ranges) {
        if (!reader.read(range, body, error)) break;
      }
    }
    if (error.empty() && !buffer.failed()) {
      if (const char* problem = body.finish()) return problem;
    }
  }
  if (error.empty() && !buffer.failed()) buffer.flush();
  if (buffer.failed()) {
    sinkFault = true;
    return "it cannot be written";
  }
  return error;
}

}  // namespace tolbek
