#include "transfer/encoder.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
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

/// One encoding in progress.
class Encoding {
 public:
  Encoding(Env& env, const EncodeJob& job) : env_(env), job_(job), name_(job.sourceName) {
    result_.encodedName.assign(job.baseName);
    result_.encodedName.append(job.codex ? kCodexExtension : kRadixExtension);
    result_.encodedPath.assign(job.scratchDir);
    result_.encodedPath.append(result_.encodedName);
  }

  EncodeResult run() {
    env_.console().printf(kEncodingLine, name_.c_str(), result_.encodedName.c_str(),
                          kProgressRuler);
    if (job_.scratchDir.empty()) return stop("no scratch directory for", result_.encodedName);
    uint32_t size = 0;
    if (!openSource(size)) return result_;
    encoded_ = env_.openTextWrite(result_.encodedPath);
    if (!encoded_) return stop("can't create", result_.encodedName);
    writeFirstFrame();
    if (!encodeBody(size)) return result_;
    writeEndFrame();
    if (!encoded_->close()) return stop("can't write", result_.encodedName);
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

  void writeFirstFrame() {
    if (job_.codex) {
      encoded_->printf(kCodexFirstFrame, name_.c_str(), date_.c_str());
    } else {
      encoded_->printf(kRadixFirstFrame, name_.c_str(), date_.c_str());
    }
  }

  /// Encodes the source's size bytes; false (and no encoded file) when the
  /// source gives fewer.
  bool encodeBody(uint32_t size) {
    ProgressBar progress(env_.console(), size);
    std::vector<uint8_t> bytes(kReadChunk);
    std::vector<char> text(Radix95Encoder::maxEncodeOutput(kReadChunk));
    for (uint32_t left = size; left > 0;) {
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
      encoded_->write(
          std::string_view(text.data(), encoder_.encode(bytes.data(), got, text.data())));
      progress.advance(static_cast<uint32_t>(got));
    }
    source_.reset();
    return true;
  }

  void writeEndFrame() {
    char tail[Radix95Encoder::kMaxFinishOutput];
    encoded_->write(std::string_view(tail, encoder_.finish(tail)));
    char bodyCount[24];
    std::snprintf(bodyCount, sizeof bodyCount, "%" PRIu64, encoder_.bodyCount());
    if (job_.codex) {
      encoded_->printf(kCodexEndFrame, name_.c_str(), bodyCount);
    } else {
      encoded_->printf(kRadixEndFrame, name_.c_str(), date_.c_str(), bodyCount);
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
  Radix95Encoder encoder_{job_.codex ? kCodexLineSetting : kRadixLineSetting};
  std::unique_ptr<ByteReader> source_;
  std::unique_ptr<TextWriter> encoded_;
  EncodeResult result_;
};

}  // namespace

EncodeResult encodeBinaryFile(Env& env, const EncodeJob& job) { return Encoding(env, job).run(); }

}  // namespace tolbek
