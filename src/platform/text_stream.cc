// The DOS text streams: TextReader turns CR LF into LF and stops at the first
// Ctrl-Z; TextWriter turns every LF into CR LF and keeps the first failure.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/env.h"
#include "platform/host_file.h"

namespace tolbek {

namespace {

constexpr char kCtrlZ = 0x1A;

bool isPieceMark(char c) { return c == '\r' || c == '\n' || c == kCtrlZ; }

// The length of the run of bytes at p that are neither CR, LF nor Ctrl-Z,
// at most n. Reads only the n bytes at p.
std::size_t plainRun(const char* p, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i ctrlZ = _mm_set1_epi8(kCtrlZ);
  for (; i + 16 <= n; i += 16) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
    __m128i marks = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                                 _mm_cmpeq_epi8(v, ctrlZ));
    int found = _mm_movemask_epi8(marks);
    if (found != 0)
      return i + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found)));
  }
#endif
  while (i < n && !isPieceMark(p[i])) ++i;
  return i;
}

}  // namespace

TextReader::TextReader(int fd) : TextReader(fd, FdSource::regularLength(fd)) {}

TextReader::TextReader(int fd, long long lengthAtOpen) : source_(fd, lengthAtOpen) {}

TextReader::TextReader(std::shared_ptr<const int> kept, long long length)
    : source_(std::move(kept), length) {}

bool TextReader::fill() {
  if (ended_) return false;
  if (source_.fill()) return true;
  ended_ = true;
  return false;
}

bool TextReader::readPiece(Piece& out) {
  char piece[Piece::kRoom];
  std::size_t n = 0;
  while (n < Piece::kRoom) {
    if (source_.available() == 0 && !fill()) break;
    // Bytes that are no line end and no end mark go over as one run.
    const char* at = source_.data();
    std::size_t room = Piece::kRoom - n;
    std::size_t avail = source_.available() < room ? source_.available() : room;
    std::size_t run = plainRun(at, avail);
    std::memcpy(piece + n, at, run);
    n += run;
    source_.take(run);
    if (run == avail) continue;  // the piece is full, or the buffer needs a fill
    char c = at[run];
    if (c == kCtrlZ) {
      // The end mark: nothing after it is text, not even on a later call.
      // The position stays on it, so a reader resumed there ends there too.
      ended_ = true;
      source_.dropAvailable();
      break;
    }
    source_.take(1);
    if (c == '\r') {
      // A CR before an LF is dropped; the LF may lie in the next fill.
      if (source_.available() == 0) fill();
      if (source_.available() > 0 && *source_.data() == '\n') {
        source_.take(1);
        c = '\n';
      }
    }
    piece[n++] = c;
    if (c == '\n') break;
  }
  if (n == 0) return false;
  out.assign(std::string_view(piece, n));
  return true;
}

void TextReader::copyTextTo(TextWriter& out) {
  static constexpr char kCrLf[2] = {'\r', '\n'};
  // Read as text, a CR LF gives an LF and a lone LF stays one; written, both
  // give CR LF. So the bytes go out as they are, but for a CR put in front
  // of each lone LF. A readPiece before has taken the LF of a CR it ended on.
  bool afterCr = false;
  while (source_.available() > 0 || fill()) {
    const char* at = source_.data();
    std::size_t n = source_.available();
    const void* mark = std::memchr(at, kCtrlZ, n);
    const std::size_t text =
        mark != nullptr ? static_cast<std::size_t>(static_cast<const char*>(mark) - at) : n;
    std::size_t start = 0;
    for (const char* lf = static_cast<const char*>(std::memchr(at, '\n', text)); lf != nullptr;
         lf = static_cast<const char*>(std::memchr(lf + 1, '\n', text - (lf + 1 - at)))) {
      const std::size_t i = static_cast<std::size_t>(lf - at);
      if (i > 0 ? at[i - 1] == '\r' : afterCr) continue;
      out.writeBytes(at + start, i - start);
      out.writeBytes(kCrLf, 2);
      start = i + 1;
    }
    out.writeBytes(at + start, text - start);
    if (text > 0) afterCr = at[text - 1] == '\r';
    source_.take(text);
    if (mark != nullptr) {
      // The end mark ends the text, as it does for readPiece.
      ended_ = true;
      source_.dropAvailable();
      return;
    }
  }
}

bool TextReader::resumeAt(uint64_t offset) {
  if (source_.seekTo(offset)) return true;
  ended_ = true;
  return false;
}

TextWriter::TextWriter(int fd, long long startLength, bool ownsFd)
    : startLength_(startLength), ownsFd_(ownsFd), sink_(fd, ownsFd) {}

TextWriter::TextWriter(int fd, long long startLength, bool ownsFd, bool stopsOnSignal)
    : startLength_(startLength), ownsFd_(ownsFd), sink_(fd, stopsOnSignal) {}

TextWriter::~TextWriter() {
  (void)close();  // the owner that cared has closed it already
  if (sink_.fd() >= 0 && ownsFd_) ::close(sink_.fd());
}

void TextWriter::setFlushEachWrite(bool on) { flushEachWrite_ = on; }

void TextWriter::flushIfEager() {
  const bool held = holdNext_;
  holdNext_ = false;
  if (flushEachWrite_ && !held) (void)flush();  // a failure stays in the stream
}

void TextWriter::write(std::string_view text) {
  if (closed_) sink_.fail();  // text written after close() is lost
  if (sink_.failed()) return;
  static constexpr char kCrLf[2] = {'\r', '\n'};
  std::size_t start = 0;
  for (;;) {
    std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      sink_.write(text.data() + start, text.size() - start);
      break;
    }
    sink_.write(text.data() + start, lf - start);
    sink_.write(kCrLf, 2);
    start = lf + 1;
  }
  flushIfEager();
}

void TextWriter::writeBytes(const char* data, std::size_t n) {
  if (closed_) sink_.fail();
  if (sink_.failed()) return;
  sink_.write(data, n);
  flushIfEager();
}

bool TextWriter::copyFrom(const TextReader& source, uint64_t offset, uint64_t n, CopyWay way) {
  return copyFromDescriptor(source.source_.fd(), offset, n, way);
}

bool TextWriter::copyFromDescriptor(int fd, uint64_t offset, uint64_t n, CopyWay way) {
  if (closed_) sink_.fail();
  if (sink_.failed()) return false;
  if (fd < 0) {
    sink_.fail();
    return false;
  }
  return sink_.copyFrom(fd, offset, n, way);
}

bool TextWriter::cutBackTo(uint64_t mark) {
  if (closed_) sink_.fail();
  return !sink_.failed() && sink_.takeBackTo(mark);
}

void TextWriter::moveOnAfter(uint64_t limit, std::function<TextWriter*(uint64_t)> next) {
  sink_.moveOnAfter(limit, [next = std::move(next)](uint64_t sent) {
    TextWriter* to = next(sent);
    return to == nullptr || to->closed_ || !to->ok() ? -1 : to->sink_.fd();
  });
}

std::optional<FileIdentity> TextWriter::identity() const {
  if (sink_.fd() < 0 || closed_) return std::nullopt;
  return identifyOpenFile(sink_.fd());
}

void TextWriter::put(char c) { write(std::string_view(&c, 1)); }

void TextWriter::printf(const char* format, ...) {
  if (closed_) sink_.fail();
  if (sink_.failed()) return;
  char small[1024];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n < 0) {
    // A format the C library cannot render loses output: count it as a failure.
    va_end(again);
    sink_.fail();
    return;
  }
  if (static_cast<std::size_t>(n) < sizeof small) {
    va_end(again);
    write(std::string_view(small, static_cast<std::size_t>(n)));
    return;
  }
  std::string large(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(large.data(), large.size(), format, again);
  va_end(again);
  write(std::string_view(large.data(), static_cast<std::size_t>(n)));
}

// After a stop signal no file takes another byte; the console still does.
bool TextWriter::flush() { return sink_.flush(); }

bool TextWriter::close() {
  if (closed_) return ok();
  if (!sink_.flush()) {
    // Keep the descriptor so that rollback() can still cut the file back;
    // the destructor closes it.
    return false;
  }
  if (!ownsFd_) return true;  // the console stays usable
  // A file that lost its last name while it was written (its directory or
  // the file itself was removed) took the bytes where nobody can read them.
  const int fd = sink_.fd();
  struct stat st;
  if (nameNeeded_ && fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 0) {
    sink_.fail();
    return false;
  }
  closed_ = true;
  if (fd >= 0) {
    if (::close(fd) != 0) sink_.fail();
    sink_.detach();
  }
  return ok();
}

bool TextWriter::rollback() {
  sink_.drop();
  const int fd = sink_.fd();
  bool cut = false;
  if (!closed_ && fd >= 0 && ownsFd_ && startLength_ >= 0) {
    cut = ::ftruncate(fd, static_cast<off_t>(startLength_)) == 0;
  }
  closed_ = true;
  sink_.fail();  // nothing more is written after a rollback
  if (fd >= 0 && ownsFd_) {
    if (::close(fd) != 0) cut = false;
    sink_.detach();
  }
  return cut;
}

}  // namespace tolbek
