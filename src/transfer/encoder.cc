#include "transfer/encoder.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/frame_lines.h"
#include "transfer/radix95.h"

namespace tolbek {

namespace {

/// Bytes read from the source at a time.
constexpr std::size_t kReadChunk = 65536;
/// Marks of the progress bar: one for every S / 75 bytes, rounded up.
constexpr uint32_t kProgressMarks = 75;

/// The progress bar under the ruler: a mark for every step of the source's
/// bytes encoded.
class ProgressBar {
 public:
  ProgressBar(TextWriter& console, uint32_t size)
      : console_(console), step_(size / kProgressMarks + (size % kProgressMarks != 0 ? 1 : 0)) {}

  /// Counts got more bytes encoded. The marks they earned go to the console
  /// in one write: the console writes out every write at once, and a small
  /// file earns all of its marks in its first chunk.
  void advance(uint32_t got) {
    sinceMark_ += got;
    std::string_view mark(kProgressMark);
    char marks[kProgressMarks * 4];
    std::size_t n = 0;
    while (sinceMark_ >= step_) {
      sinceMark_ -= step_;
      if (n + mark.size() > sizeof marks) {
        console_.write(std::string_view(marks, n));
        n = 0;
      }
      std::memcpy(marks + n, mark.data(), mark.size());
      n += mark.size();
    }
    if (n > 0) console_.write(std::string_view(marks, n));
  }

 private:
  TextWriter& console_;
  const uint32_t step_;
  uint32_t sinceMark_ = 0;
};

/// Bytes of the encoded file gathered before they go out in one write.
constexpr std::size_t kWriteBlock = 256 * 1024;

/// True when a line that begins with these three characters is one a BBS
/// takes as the end of the message ("/EX") or the order to drop it ("/AB").
bool cutsAt(const char* start) {
  const char a = upperCase(start[1]);
  const char b = upperCase(start[2]);
  return start[0] == '/' && ((a == 'E' && b == 'X') || (a == 'A' && b == 'B'));
}

/// The text of the encoded file on its way to disk: every line end becomes
/// CR LF here and the bytes go out in large blocks. As they pass, it counts
/// the pieces a text reader takes from them (a piece ends at a line end or
/// after Piece::kRoom characters, a last line without a line end is one
/// piece more) and the bytes on disk, and keeps the line map while every
/// line is one piece and no character is one the reader takes apart (a CR
/// or a Ctrl-Z).
class EncodedOutput {
 public:
  explicit EncodedOutput(TextWriter& file) : file_(file), buffer_(kWriteBlock) {}

  /// Text that may hold any character.
  void text(std::string_view text) {
    if (text.find_first_of("\r\x1a") != std::string_view::npos) known_ = false;
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      const void* lf = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
      const char* stop = lf ? static_cast<const char*>(lf) : end;
      chars(p, static_cast<std::size_t>(stop - p));
      p = stop;
      if (lf) {
        endLine();
        ++p;
      }
    }
  }

  /// Body text as the encoding core gives it: characters from space to
  /// tilde, and a line end right after every full line of fullLine of them.
  void body(std::string_view text, unsigned fullLine) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
      if (column_ == fullLine) {
        if (*p != '\n') return this->text(std::string_view(p, static_cast<std::size_t>(end - p)));
        endLine();
        ++p;
        continue;
      }
      const std::size_t left = static_cast<std::size_t>(end - p);
      const std::size_t want = fullLine - column_;
      chars(p, want < left ? want : left);
      p += want < left ? want : left;
    }
  }

  /// False once the stream has failed: nothing more reaches it.
  bool ok() const { return file_.ok(); }

  /// Writes out what is gathered; false when the file failed.
  bool flush() {
    if (used_ > 0) file_.writeBytes(buffer_.data(), used_);
    used_ = 0;
    return file_.ok();
  }

  std::optional<uint32_t> pieces() const {
    const uint64_t total = pieces_ + (column_ + Piece::kRoom - 1) / Piece::kRoom;
    if (!known_ || total > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(total);
  }
  uint64_t size() const { return size_; }
  /// The line map of the whole file; nullopt where it does not hold.
  std::optional<LineMap> takeMap() {
    if (!known_ || !mapHolds_ || column_ != 0) return std::nullopt;
    return std::move(map_);
  }

 private:
  /// Characters of one line (no line end among them).
  void chars(const char* p, std::size_t n) {
    if (column_ < 3) {
      for (std::size_t i = 0; i < n && column_ + i < 3; ++i) start_[column_ + i] = p[i];
    }
    column_ += n;
    size_ += n;
    while (n > 0) {
      if (used_ == buffer_.size()) (void)flush();
      std::size_t take = buffer_.size() - used_;
      if (take > n) take = n;
      std::memcpy(buffer_.data() + used_, p, take);
      used_ += take;
      p += take;
      n -= take;
    }
  }

  void endLine() {
    if (buffer_.size() - used_ < 2) (void)flush();
    buffer_[used_++] = '\r';
    buffer_[used_++] = '\n';
    size_ += 2;
    pieces_ += column_ / Piece::kRoom + 1;
    if (mapHolds_) {
      mapHolds_ = column_ < Piece::kRoom && map_.addLines(static_cast<uint32_t>(column_ + 1), 1) &&
                  (column_ < 3 || !cutsAt(start_) || map_.addCutting(line_, start_));
    }
    ++line_;
    column_ = 0;
  }

  TextWriter& file_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
  uint64_t column_ = 0;  // characters after the last line end
  char start_[3] = {};   // the first characters of the line
  uint64_t line_ = 0;    // index of the line being written
  uint64_t pieces_ = 0;
  uint64_t size_ = 0;
  bool known_ = true;
  bool mapHolds_ = true;
  LineMap map_;
};

/// One encoding in progress.
class Encoding {
 public:
  Encoding(Env& env, const EncodeJob& job) : env_(env), job_(job), name_(job.sourceName) {
    result_.encodedName.assign(job.baseName);
    result_.encodedName.append(job.codex ? kCodexExtension : kRadixExtension);
    result_.encodedPath.assign(job.scratchDir);
    result_.encodedPath.append(result_.encodedName);
  }

  /// Encodes into the encoded file, or straight into into when given.
  EncodeResult run(TextWriter* into) {
    env_.console().printf(kEncodingLine, name_.c_str(), result_.encodedName.c_str(),
                          kProgressRuler);
    if (into == nullptr && job_.scratchDir.empty()) {
      return stop("no scratch directory for", result_.encodedName);
    }
    uint32_t size = 0;
    if (!openSource(size)) return result_;
    if (into == nullptr) {
      encoded_ = env_.openTextWrite(result_.encodedPath);
      if (!encoded_) return stop("can't create", result_.encodedName);
      into = encoded_.get();
    }
    output_.emplace(*into);
    writeFirstFrame();
    if (!encodeBody(size)) return result_;
    writeEndFrame();
    if (frameLost_) return stop("can't write", result_.encodedName);
    // A stream that is not the encoded file's own is the caller's to close
    // and to answer for.
    const bool written = output_->flush();
    if (encoded_ && (!written || !encoded_->close())) {
      return stop("can't write", result_.encodedName);
    }
    result_.pieces = output_->pieces();
    result_.size = output_->size();
    result_.lines = output_->takeMap();
    env_.console().write(kEncodeFinished);
    return result_;
  }

 private:
  /// Finds and opens the source; its size as found goes into size.
  bool openSource(uint32_t& size) {
    if (job_.sourceSize) {
      size = *job_.sourceSize;
    } else {
      std::unique_ptr<DirSearch> search = env_.findFiles(job_.sourcePath, kAttrReadOnly);
      FindData entry;
      if (!search || !search->findNext(entry)) {
        stop("can't find", job_.sourcePath);
        return false;
      }
      size = entry.size;
    }
    source_ = env_.openBytes(job_.sourcePath);
    if (!source_) {
      stop("can't open", job_.sourcePath);
      return false;
    }
    return true;
  }

  /// Writes a frame line (or lines) into the encoded file and counts it.
  [[gnu::format(printf, 2, 3)]] void frame(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string large;
    std::string_view text;
    if (n < 0) {
      frameLost_ = true;  // a format the C library cannot render loses the file
    } else if (static_cast<std::size_t>(n) < sizeof small) {
      text = std::string_view(small, static_cast<std::size_t>(n));
    } else {
      large.resize(static_cast<std::size_t>(n) + 1);
      std::vsnprintf(large.data(), large.size(), format, again);
      large.resize(static_cast<std::size_t>(n));
      text = large;
    }
    va_end(again);
    output_->text(text);
  }

  void writeFirstFrame() {
    if (job_.codex) {
      frame(kCodexFirstFrame, name_.c_str(), date_.c_str());
    } else {
      frame(kRadixFirstFrame, name_.c_str(), date_.c_str());
    }
  }

  /// Encodes the source's size bytes; false (and no encoded file) when the
  /// source gives fewer.
  bool encodeBody(uint32_t size) {
    ProgressBar progress(env_.console(), size);
    std::vector<uint8_t> bytes(kReadChunk);
    std::vector<char> text(Radix95Encoder::maxEncodeOutput(kReadChunk));
    // A stream that failed (a full disk, a stop signal) takes nothing more:
    // the rest is not encoded.
    for (uint32_t left = size; left > 0 && output_->ok();) {
      const std::size_t want = left < kReadChunk ? left : kReadChunk;
      const std::size_t got = source_->read(bytes.data(), want);
      if (got < want) {
        // The source changed since it was found, or cannot be read: nothing
        // of it goes out rather than a body that is not the file.
        const bool failed = source_->failed();
        source_.reset();
        stop(failed ? "read error in" : "source shorter than found:", job_.sourcePath);
        return false;
      }
      left -= static_cast<uint32_t>(got);
      output_->body(std::string_view(text.data(), encoder_.encode(bytes.data(), got, text.data())),
                    fullLine_);
      progress.advance(static_cast<uint32_t>(got));
    }
    source_.reset();
    return true;
  }

  void writeEndFrame() {
    char tail[Radix95Encoder::kMaxFinishOutput];
    output_->text(std::string_view(tail, encoder_.finish(tail)));
    char bodyCount[24];
    std::snprintf(bodyCount, sizeof bodyCount, "%" PRIu64, encoder_.bodyCount());
    if (job_.codex) {
      frame(kCodexEndFrame, name_.c_str(), bodyCount);
    } else {
      frame(kRadixEndFrame, name_.c_str(), date_.c_str(), bodyCount);
    }
  }

  /// Ends an encoding that cannot be completed: removes the encoded file when
  /// one was begun, so no partial file is ever sent, and says why.
  EncodeResult stop(const char* reason, std::string_view subject) {
    if (encoded_) {
      (void)encoded_->close();
      encoded_.reset();
      (void)env_.removeFile(result_.encodedPath);  // one left goes with its scratch directory
    }
    env_.console().printf(kEncodeStopped, reason, consoleText(subject).c_str());
    result_.failure = reason;
    return result_;
  }

  Env& env_;
  const EncodeJob& job_;
  const FixedText<13> name_;  // the source's name
  const FrameDate date_ = formatFrameDate(env_.today());
  const unsigned lineSetting_ = job_.codex ? kCodexLineSetting : kRadixLineSetting;
  const unsigned fullLine_ = lineSetting_ + 1;  // characters of a full body line
  Radix95Encoder encoder_{lineSetting_};
  std::unique_ptr<ByteReader> source_;
  std::unique_ptr<TextWriter> encoded_;
  std::optional<EncodedOutput> output_;
  bool frameLost_ = false;
  EncodeResult result_;
};

}  // namespace

EncodeResult encodeBinaryFile(Env& env, const EncodeJob& job) {
  return Encoding(env, job).run(nullptr);
}

EncodeResult encodeBinaryInto(Env& env, const EncodeJob& job, TextWriter& out) {
  return Encoding(env, job).run(&out);
}

uint64_t encodedSizeBound(uint64_t sourceSize, std::size_t nameLength) {
  // A character for every six bits or more, the remainder and bit-count
  // characters; a line end of two bytes after every full line (of 71
  // characters at least) and the last; the two frame lines, whose fixed
  // text is under 40 characters each, hold the name, the date (8) and the
  // body count (20 digits at most).
  const uint64_t chars = (sourceSize * 8 + 5) / 6 + Radix95Encoder::kMaxFinishOutput;
  const uint64_t lineEnds = 2 * (chars / (kRadixLineSetting + 1) + 1);
  const uint64_t frames = 2 * (40 + nameLength + 8 + 20 + 2);
  return chars + lineEnds + frames;
}

}  // namespace tolbek
