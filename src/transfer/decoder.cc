#include "transfer/decoder.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <initializer_list>
#include <map>
#include <span>
#include <tuple>
#include <utility>

#include "core/text_rules.h"
#include "platform/env.h"
#include "transfer/frame_lines.h"

namespace tolbek {

namespace {

// The report lines and the faults they name.
constexpr const char* kReportRebuilt = "%s %zu OK";
constexpr const char* kReportAgain = "%s %zu OK (found again, same bytes)";
constexpr const char* kReportFault = "%s - %s";
constexpr const char* kReportRefused = "%s %zu not a plain file name, refused";
constexpr const char* kReportExists = "%s %zu exists already, not overwritten";
constexpr const char* kReportNotWritten = "%s %zu cannot be written";

constexpr const char* kMissingPart = "missing part %s of %u";
constexpr const char* kMissingParts = "missing parts %s of %u";
constexpr const char* kPartOutOfRange = "part %s beyond %u";
constexpr const char* kPartsOutOfRange = "parts %s beyond %u";
constexpr const char* kPartUnterminated = "part %u of %u has no end line";
constexpr const char* kPartCountWrong = "part %u of %u counts %llu, its end line says %u";
constexpr const char* kPartEndsEarly = "part %u of %u ends the file before its last part";
constexpr const char* kNoEndFrame = "no end frame line";
constexpr const char* kEndFrameMismatch = "its end frame line names another file";
constexpr const char* kBodyCountUnreadable = "its end frame line holds no body count";
constexpr const char* kBodyCountWrong = "body count %llu, its end frame line says %.*s";
constexpr const char* kBodyTooShort = "its body is too short";
constexpr const char* kBodyBadCharacter = "its body holds a character outside the code";
constexpr const char* kBadBitCount = "its bit-count character is out of range";
constexpr const char* kBadRemainder = "its remainder character is out of range";
constexpr const char* kBitsNotWhole = "its bits do not end on a whole byte";

// A longer line is never taken for a frame line; the sender's are below 80.
constexpr std::size_t kMaxFrameLine = 160;
// The sender reads a file in pieces of at most this many characters.
constexpr std::size_t kPieceRoom = Piece::kRoom;
constexpr std::size_t kMaxNameShown = 64;
constexpr std::size_t kMaxRangesShown = 8;
constexpr std::size_t kMaxPlainName = 64;

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

// The line part of one or more frame formats printed in a row: the text up
// to its first line end.
std::string linePart(std::initializer_list<const char*> formats) {
  std::string out;
  for (const char* f : formats) out += f;
  return out.substr(0, out.find('\n'));
}

struct FrameFormats {
  std::string splitFrame = linePart({kSplitFrameHead, kSplitFrameTotal});
  std::string splitEnd = linePart({kSplitEndHead, kSplitEndTotal, kSplitEndCount});
  std::string codexSeq = linePart({kCodexSeqHead, kCodexSeqTotal});
  std::string codexEos = linePart({kCodexEosHead, kCodexEosTotal, kCodexEosCount});
  std::string radixFirst = linePart({kRadixFirstFrame});
  std::string radixEnd = linePart({kRadixEndFrame});
  std::string codexFirst = linePart({kCodexFirstFrame});
  std::string codexEnd = linePart({kCodexEndFrame});
};

struct FrameFields {
  std::string_view text[3];
  uint32_t number[3] = {0, 0, 0};
  int texts = 0;
  int numbers = 0;
};

std::string_view withoutTrailingBlanks(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

// Matches a line against a frame format. A %s field is a run of one or more
// characters that are neither blanks nor the character that follows the
// field in the format; a %u or %03u field is one or more digits whose value
// fits 32 bits (any number of leading zeros).
bool matchFrame(std::string_view line, std::string_view format, FrameFields& out) {
  out = FrameFields();
  line = withoutTrailingBlanks(line);
  if (line.size() > kMaxFrameLine) return false;
  std::size_t i = 0;
  std::size_t j = 0;
  while (j < format.size()) {
    char f = format[j];
    if (f != '%') {
      if (i >= line.size() || line[i] != f) return false;
      ++i;
      ++j;
      continue;
    }
    if (j + 1 < format.size() && format[j + 1] == 's') {
      char stop = j + 2 < format.size() ? format[j + 2] : ' ';
      std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != stop) ++i;
      if (i == start || out.texts == 3) return false;
      out.text[out.texts++] = line.substr(start, i - start);
      j += 2;
      continue;
    }
    std::size_t k = j + 1;
    while (k < format.size() && format[k] != 'u') ++k;
    if (k == format.size() || out.numbers == 3) return false;
    j = k + 1;
    uint64_t value = 0;
    std::size_t start = i;
    while (i < line.size() && isDigit(line[i])) {
      value = value * 10 + static_cast<unsigned>(line[i] - '0');
      if (value > UINT32_MAX) return false;
      ++i;
    }
    if (i == start) return false;
    out.number[out.numbers++] = static_cast<uint32_t>(value);
  }
  return i == line.size();
}

// A decimal number of 1 to 18 digits.
bool parseDecimal(std::string_view text, uint64_t& value) {
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (!isDigit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

enum class PartKind { kSplit, kCodex };     // R95SPLIT or CODEX v1.12D SEQ/EOS
enum class EncodedKind { kRadix, kCodex };  // RADIX 95 or CODEX v1.12D

struct PartLine {
  PartKind kind = PartKind::kSplit;
  std::string_view name;
  std::string_view date;
  uint32_t n = 0;
  uint32_t m = 0;
  uint32_t count = 0;  // end lines only
};

bool parsePartFrame(const FrameFormats& f, std::string_view line, PartLine& out) {
  FrameFields fields;
  if (matchFrame(line, f.splitFrame, fields)) {
    out.kind = PartKind::kSplit;
  } else if (matchFrame(line, f.codexSeq, fields)) {
    out.kind = PartKind::kCodex;
  } else {
    return false;
  }
  out.name = fields.text[0];
  out.date = fields.text[1];
  out.n = fields.number[0];
  out.m = fields.number[1];
  return true;
}

bool parsePartEnd(const FrameFormats& f, PartKind kind, std::string_view line, PartLine& out) {
  FrameFields fields;
  if (!matchFrame(line, kind == PartKind::kSplit ? f.splitEnd : f.codexEos, fields)) return false;
  out.kind = kind;
  out.name = fields.text[0];
  out.date = fields.text[1];
  out.n = fields.number[0];
  out.m = fields.number[1];
  out.count = fields.number[2];
  return true;
}

bool samePart(const PartLine& a, const PartLine& b) {
  return a.kind == b.kind && a.name == b.name && a.date == b.date && a.n == b.n && a.m == b.m;
}

struct EncodedLine {
  EncodedKind kind = EncodedKind::kRadix;
  std::string_view name;
  std::string_view date;   // RADIX 95 end frame lines and every first frame line
  std::string_view count;  // end frame lines only
};

bool parseEncodedFirst(const FrameFormats& f, std::string_view line, EncodedLine& out) {
  FrameFields fields;
  if (matchFrame(line, f.radixFirst, fields)) {
    out.kind = EncodedKind::kRadix;
  } else if (matchFrame(line, f.codexFirst, fields)) {
    out.kind = EncodedKind::kCodex;
  } else {
    return false;
  }
  out.name = fields.text[0];
  out.date = fields.text[1];
  return true;
}

bool parseEncodedEnd(const FrameFormats& f, EncodedKind kind, std::string_view line,
                     EncodedLine& out) {
  FrameFields fields;
  out.kind = kind;
  if (kind == EncodedKind::kRadix) {
    if (!matchFrame(line, f.radixEnd, fields)) return false;
    out.name = fields.text[0];
    out.date = fields.text[1];
    out.count = fields.text[2];
  } else {
    if (!matchFrame(line, f.codexEnd, fields)) return false;
    out.name = fields.text[0];
    out.count = fields.text[1];
  }
  return true;
}

// Turns the characters of a body (the groups, then the remainder character
// and the bit-count character) back into bytes. Null when they decode, else
// what is wrong with them.
const char* decodeBody(std::string_view chars, std::string& out) {
  if (chars.size() < 2) return kBodyTooShort;
  out.reserve(chars.size() - chars.size() / 8);
  uint32_t accumulator = 0;  // never more than 14 bits
  unsigned bits = 0;
  std::size_t groups = chars.size() - 2;
  for (std::size_t i = 0; i < groups; ++i) {
    unsigned c = static_cast<unsigned char>(chars[i]);
    if (c < 32 || c > 126) return kBodyBadCharacter;
    unsigned code = c - 32;
    unsigned value;
    unsigned width;
    if (code > 30 && code < 64) {  // a 6-bit group: its leading six bits are above 30
      value = code;
      width = 6;
    } else if (code <= 30) {  // a 7-bit group whose seventh bit is 0
      value = code << 1;
      width = 7;
    } else {  // a 7-bit group whose seventh bit is 1
      value = ((code - 64) << 1) | 1;
      width = 7;
    }
    accumulator = (accumulator << width) | value;
    bits += width;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>(accumulator >> bits));
      accumulator &= (1u << bits) - 1;
    }
  }
  unsigned remainder = static_cast<unsigned char>(chars[groups]);
  unsigned bitCount = static_cast<unsigned char>(chars[groups + 1]);
  if (bitCount < 32 || bitCount > 38) return kBadBitCount;
  bitCount -= 32;
  if (remainder < 32 || remainder - 32 >= (1u << bitCount)) return kBadRemainder;
  accumulator = (accumulator << bitCount) | (remainder - 32);
  bits += bitCount;
  if (bits >= 8) {
    bits -= 8;
    out.push_back(static_cast<char>(accumulator >> bits));
  }
  if (bits != 0) return kBitsNotWhole;
  return nullptr;
}

// Decodes an encoded file: lines.front() is its first frame line and
// lines.back() its end frame line of the same kind.
DecodedFile decodeEncoded(const FrameFormats& f, std::span<const std::string_view> lines) {
  DecodedFile out;
  EncodedLine first;
  EncodedLine end;
  parseEncodedFirst(f, lines.front(), first);
  parseEncodedEnd(f, first.kind, lines.back(), end);
  out.name = std::string(first.name);
  if (end.name != first.name || (first.kind == EncodedKind::kRadix && end.date != first.date)) {
    out.problem = kEndFrameMismatch;
    return out;
  }
  std::span<const std::string_view> body = lines.subspan(1, lines.size() - 2);
  uint64_t bodyCount = 0;
  std::size_t characters = 0;
  for (std::string_view line : body) characters += line.size();
  std::string chars;
  chars.reserve(characters);
  for (std::string_view line : body) {
    chars.append(line);
    bodyCount += line.size() + 2;  // on disk every line end is CR LF
  }
  uint64_t stated = 0;
  if (!parseDecimal(end.count, stated)) {
    out.problem = kBodyCountUnreadable;
    return out;
  }
  if (stated != bodyCount) {
    out.problem = formatText(kBodyCountWrong, static_cast<unsigned long long>(bodyCount),
                             static_cast<int>(end.count.size()), end.count.data());
    return out;
  }
  if (const char* why = decodeBody(chars, out.data)) {
    out.data.clear();
    out.problem = why;
    return out;
  }
  out.complete = true;
  return out;
}

// A name that got a '.' for its transfer (README.) loses it again.
std::string withoutAddedDot(std::string_view name) {
  if (!name.empty() && name.back() == '.' && name.find('.') == name.size() - 1) {
    name.remove_suffix(1);
  }
  return std::string(name);
}

// "2, 4-6, 9" from ranges of part numbers, at most kMaxRangesShown of them.
std::string formatRanges(const std::vector<std::pair<uint32_t, uint32_t>>& ranges) {
  std::string out;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i == kMaxRangesShown) {
      out += ", ...";
      break;
    }
    if (i > 0) out += ", ";
    auto [from, to] = ranges[i];
    out += from == to ? formatText("%u", from) : formatText("%u-%u", from, to);
  }
  return out;
}

struct PartCopy {
  std::vector<std::string_view> lines;
  // The part's last characters when they have no line end: the file's last
  // ones, or full pieces of a line that goes on in the next part. The sender
  // writes the part end line right behind them, on the same line.
  std::string_view tail;
  bool terminated = false;
  uint32_t statedCount = 0;
};

// What the sender counts for one part, and the share of its last piece.
struct PartTally {
  uint64_t all = 0;
  uint64_t last = 0;
  uint64_t pieces = 0;
};

PartTally tallyPart(PartKind kind, const PartCopy& part, bool firstPart) {
  PartTally t;
  bool skipFirst = kind == PartKind::kCodex && firstPart;
  auto share = [kind](uint64_t length) {
    return kind == PartKind::kSplit ? length - 1 : length + 1;
  };
  // A line of total characters (with its line end, when it has one) is read
  // as pieces of kPieceRoom characters and a shorter last one.
  auto addLine = [&](uint64_t total) {
    if (total == 0) return;
    uint64_t pieces = (total + kPieceRoom - 1) / kPieceRoom;
    uint64_t lastLength = total - (pieces - 1) * kPieceRoom;
    uint64_t sum = kind == PartKind::kSplit ? total - pieces : total + pieces;
    bool firstOfPart = t.pieces == 0;
    if (skipFirst && firstOfPart) sum -= share(std::min<uint64_t>(total, kPieceRoom));
    t.all += sum;
    t.last = (skipFirst && firstOfPart && pieces == 1) ? 0 : share(lastLength);
    t.pieces += pieces;
  };
  for (std::string_view line : part.lines) addLine(line.size() + 1);
  addLine(part.tail.size());
  return t;
}

struct Transfer {
  PartKind kind = PartKind::kSplit;
  std::string name;
  std::string date;
  uint32_t m = 0;
  std::map<uint32_t, std::vector<PartCopy>> parts;
};

struct Standalone {
  std::vector<std::string_view> lines;  // first frame line to end frame line
  bool terminated = false;
};

using TransferKey = std::tuple<PartKind, std::string, std::string, uint32_t>;

}  // namespace

struct CaptureDecoder::State {
  FrameFormats formats;
  std::deque<std::string> captures;  // the texts the lines point into
  std::vector<Transfer> transfers;
  std::map<TransferKey, std::size_t> transferIndex;
  std::deque<Standalone> standalones;
  struct Item {
    bool isTransfer;
    std::size_t index;
  };
  std::vector<Item> items;

  // Scanner of one capture.
  enum class Mode { kOutside, kInPart, kInEncoded };
  Mode mode = Mode::kOutside;
  PartLine partHead;
  std::size_t partTransfer = 0;
  PartCopy part;
  EncodedKind encodedKind = EncodedKind::kRadix;

  void scanLine(std::string_view line);
  void openPart(const PartLine& head);
  void closePart(bool terminated, uint32_t count);
  void closeEncoded(bool terminated);
  bool partEndWithTail(std::string_view line, uint32_t& count, std::string_view& tail) const;
  void endCapture();
  DecodedFile finishTransfer(const Transfer& t) const;
};

CaptureDecoder::CaptureDecoder() : state_(std::make_unique<State>()) {}
CaptureDecoder::~CaptureDecoder() = default;

void CaptureDecoder::addCapture(std::string text) {
  // No piece that the sender reads holds a Ctrl-Z; one in a capture (DOS
  // end-of-file marks, padding) is no part of any line.
  text.erase(std::remove(text.begin(), text.end(), '\x1a'), text.end());
  State& s = *state_;
  s.captures.push_back(std::move(text));
  std::string_view all = s.captures.back();
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t lf = all.find('\n', pos);
    std::size_t end = lf == std::string_view::npos ? all.size() : lf;
    std::string_view line = all.substr(pos, end - pos);
    if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    s.scanLine(line);
    pos = end + 1;
  }
  s.endCapture();
}

void CaptureDecoder::State::openPart(const PartLine& head) {
  TransferKey key{head.kind, std::string(head.name), std::string(head.date), head.m};
  auto found = transferIndex.find(key);
  if (found == transferIndex.end()) {
    Transfer t;
    t.kind = head.kind;
    t.name = std::string(head.name);
    t.date = std::string(head.date);
    t.m = head.m;
    transfers.push_back(std::move(t));
    found = transferIndex.emplace(std::move(key), transfers.size() - 1).first;
    items.push_back({true, transfers.size() - 1});
  }
  partTransfer = found->second;
  partHead = head;
  part = PartCopy();
  mode = Mode::kInPart;
}

void CaptureDecoder::State::closePart(bool terminated, uint32_t count) {
  part.terminated = terminated;
  part.statedCount = count;
  transfers[partTransfer].parts[partHead.n].push_back(std::move(part));
  part = PartCopy();
  mode = Mode::kOutside;
}

void CaptureDecoder::State::closeEncoded(bool terminated) {
  standalones.back().terminated = terminated;
  mode = Mode::kOutside;
}

// A part end line of the current part right behind the file's last
// characters on the same line. The sender's head has blanks and a name has
// none, so the last place where the head begins is the only candidate.
bool CaptureDecoder::State::partEndWithTail(std::string_view line, uint32_t& count,
                                            std::string_view& tail) const {
  std::string_view trimmed = withoutTrailingBlanks(line);
  if (trimmed.size() < 2 || trimmed.back() != '>') return false;
  const std::string& format =
      partHead.kind == PartKind::kSplit ? formats.splitEnd : formats.codexEos;
  std::string_view head = std::string_view(format).substr(0, format.find('%'));
  std::size_t at = trimmed.rfind(head);
  if (at == std::string_view::npos || at == 0 || trimmed.size() - at > kMaxFrameLine) return false;
  PartLine end;
  if (!parsePartEnd(formats, partHead.kind, line.substr(at), end) || !samePart(end, partHead)) {
    return false;
  }
  count = end.count;
  tail = line.substr(0, at);
  return true;
}

void CaptureDecoder::State::scanLine(std::string_view line) {
  if (mode == Mode::kInPart) {
    PartLine found;
    uint32_t count = 0;
    std::string_view tail;
    if (parsePartEnd(formats, partHead.kind, line, found) && samePart(found, partHead)) {
      closePart(true, found.count);
    } else if (partEndWithTail(line, count, tail)) {
      part.tail = tail;
      closePart(true, count);
    } else if (parsePartFrame(formats, line, found) && found.kind == partHead.kind &&
               found.name == partHead.name && found.date == partHead.date &&
               found.m == partHead.m) {
      // The next part of the same transfer begins: this one lost its end.
      closePart(false, 0);
      openPart(found);
    } else {
      part.lines.push_back(line);
    }
    return;
  }
  if (mode == Mode::kInEncoded) {
    EncodedLine end;
    PartLine partLine;
    EncodedLine first;
    if (parseEncodedEnd(formats, encodedKind, line, end)) {
      standalones.back().lines.push_back(line);
      closeEncoded(true);
      return;
    }
    if (!parsePartFrame(formats, line, partLine) && !parseEncodedFirst(formats, line, first)) {
      standalones.back().lines.push_back(line);
      return;
    }
    // Another frame begins before the end frame line: this file is cut.
    closeEncoded(false);
  }
  PartLine head;
  EncodedLine first;
  if (parsePartFrame(formats, line, head)) {
    openPart(head);
  } else if (parseEncodedFirst(formats, line, first)) {
    standalones.emplace_back();
    standalones.back().lines.push_back(line);
    items.push_back({false, standalones.size() - 1});
    encodedKind = first.kind;
    mode = Mode::kInEncoded;
  }
}

void CaptureDecoder::State::endCapture() {
  if (mode == Mode::kInPart) closePart(false, 0);
  if (mode == Mode::kInEncoded) closeEncoded(false);
  mode = Mode::kOutside;
}

DecodedFile CaptureDecoder::State::finishTransfer(const Transfer& t) const {
  DecodedFile out;
  out.name = withoutAddedDot(t.name);
  std::vector<std::string> problems;

  // Numbers outside 1 to m, and the gaps within.
  std::vector<std::pair<uint32_t, uint32_t>> beyond;
  std::vector<std::pair<uint32_t, uint32_t>> missing;
  uint64_t missingCount = 0;
  uint32_t previous = 0;
  for (const auto& [n, copies] : t.parts) {
    if (n == 0 || n > t.m) {
      if (!beyond.empty() && uint64_t{beyond.back().second} + 1 == n) {
        beyond.back().second = n;
      } else {
        beyond.push_back({n, n});
      }
      continue;
    }
    if (n > previous + 1) {
      missing.push_back({previous + 1, n - 1});
      missingCount += n - 1 - previous;
    }
    previous = n;
  }
  if (previous < t.m) {
    missing.push_back({previous + 1, t.m});
    missingCount += t.m - previous;
  }
  if (!missing.empty()) {
    problems.push_back(formatText(missingCount == 1 ? kMissingPart : kMissingParts,
                                  formatRanges(missing).c_str(), t.m));
  }
  if (!beyond.empty()) {
    bool one = beyond.size() == 1 && beyond[0].first == beyond[0].second;
    problems.push_back(
        formatText(one ? kPartOutOfRange : kPartsOutOfRange, formatRanges(beyond).c_str(), t.m));
  }

  // One copy of every part: the first whose count checks, else the first
  // with an end line, else the first.
  struct Chosen {
    uint32_t n;
    const PartCopy* copy;
    PartTally tally;
  };
  std::vector<Chosen> chosen;
  for (const auto& [n, copies] : t.parts) {
    if (n == 0 || n > t.m) continue;
    const PartCopy* pick = nullptr;
    PartTally pickTally;
    for (const PartCopy& copy : copies) {
      PartTally tally = tallyPart(t.kind, copy, n == 1);
      bool fits =
          copy.terminated && (copy.statedCount == static_cast<uint32_t>(tally.all) ||
                              (t.kind == PartKind::kCodex &&
                               copy.statedCount == static_cast<uint32_t>(tally.all - tally.last)));
      if (fits || pick == nullptr || (!pick->terminated && copy.terminated)) {
        pick = &copy;
        pickTally = tally;
      }
      if (fits) break;
    }
    chosen.push_back({n, pick, pickTally});
  }

  // The part with the file's last piece: with CODEX v1.12D its share is not
  // counted. When that piece exactly fills a part before part m, the end of
  // the file is met only in the next part, and its share stays counted.
  std::size_t holder = chosen.size();
  for (std::size_t i = chosen.size(); i-- > 0;) {
    if (chosen[i].tally.pieces > 0) {
      holder = i;
      break;
    }
  }
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const Chosen& c = chosen[i];
    if (!c.copy->terminated) {
      problems.push_back(formatText(kPartUnterminated, c.n, t.m));
      continue;
    }
    uint32_t all = static_cast<uint32_t>(c.tally.all);
    uint32_t withoutLast = static_cast<uint32_t>(c.tally.all - c.tally.last);
    bool ok;
    uint64_t shown = c.tally.all;
    if (t.kind == PartKind::kSplit) {
      ok = c.copy->statedCount == all;
    } else if (!missing.empty()) {
      ok = c.copy->statedCount == all || c.copy->statedCount == withoutLast;
    } else if (i == holder) {
      ok = c.copy->statedCount == withoutLast || (c.n < t.m && c.copy->statedCount == all);
      shown = c.tally.all - c.tally.last;
    } else {
      ok = c.copy->statedCount == all;
    }
    if (!ok) {
      problems.push_back(formatText(kPartCountWrong, c.n, t.m,
                                    static_cast<unsigned long long>(shown % (uint64_t{1} << 32)),
                                    c.copy->statedCount));
    }
    // Only the file's last piece can be shorter than a full piece without a
    // line end.
    if (i != holder && c.copy->tail.size() % kPieceRoom != 0) {
      problems.push_back(formatText(kPartEndsEarly, c.n, t.m));
    }
  }
  if (!problems.empty()) {
    for (std::size_t i = 0; i < problems.size(); ++i) {
      if (i > 0) out.problem += "; ";
      out.problem += problems[i];
    }
    return out;
  }

  // Every part is there and checks: the file's text is their lines in a row,
  // each with its line end, and each tail joined to what follows it.
  std::size_t size = 0;
  for (const Chosen& c : chosen) {
    for (std::string_view line : c.copy->lines) size += line.size() + 1;
    size += c.copy->tail.size();
  }
  out.data.reserve(size);
  for (const Chosen& c : chosen) {
    for (std::string_view line : c.copy->lines) {
      out.data.append(line);
      out.data.push_back('\n');
    }
    out.data.append(c.copy->tail);
  }
  std::vector<std::string_view> lines;
  std::string_view text = out.data;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t lf = std::min(text.find('\n', pos), text.size());
    lines.push_back(text.substr(pos, lf - pos));
    pos = lf + 1;
  }
  EncodedLine first;
  EncodedLine end;
  if (lines.size() >= 2 && parseEncodedFirst(formats, lines.front(), first) &&
      parseEncodedEnd(formats, first.kind, lines.back(), end)) {
    return decodeEncoded(formats, lines);
  }
  out.complete = true;  // a text file, with host line ends
  return out;
}

std::vector<DecodedFile> CaptureDecoder::finish() {
  State& s = *state_;
  s.endCapture();
  std::vector<DecodedFile> files;
  files.reserve(s.items.size());
  for (const State::Item& item : s.items) {
    if (item.isTransfer) {
      files.push_back(s.finishTransfer(s.transfers[item.index]));
      continue;
    }
    const Standalone& e = s.standalones[item.index];
    if (e.terminated) {
      files.push_back(decodeEncoded(s.formats, e.lines));
    } else {
      EncodedLine first;
      parseEncodedFirst(s.formats, e.lines.front(), first);
      DecodedFile cut;
      cut.name = std::string(first.name);
      cut.problem = kNoEndFrame;
      files.push_back(std::move(cut));
    }
  }
  return files;
}

bool isPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > kMaxPlainName || name[0] == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    unsigned u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127) return false;
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

HostDirectorySink::HostDirectorySink(Env& env, std::string directory)
    : env_(env), directory_(std::move(directory)) {}

CreateResult HostDirectorySink::create(const std::string& name, std::string_view data) {
  std::string path = directory_;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  if (env_.openHostBytes(path)) return CreateResult::kExists;
  std::unique_ptr<ByteWriter> file = env_.createHostFile(path);
  if (!file) return CreateResult::kFailed;
  file->write(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  bool written = file->ok();
  written = file->close() && written;
  if (!written) {
    env_.removeHostFile(path);
    return CreateResult::kFailed;
  }
  return CreateResult::kWritten;
}

WriteSummary writeDecodedFiles(const std::vector<DecodedFile>& files, FileSink& sink) {
  WriteSummary summary;
  std::vector<const DecodedFile*> written;
  for (const DecodedFile& f : files) {
    // The name as the console may show it: no control bytes, a bounded length.
    FixedText<kMaxNameShown> shown;
    bool whole = shown.assign(f.name);
    replaceControlBytes(shown);
    std::string name = shown.str() + (whole ? "" : "...");
    if (!f.complete) {
      summary.lines.push_back(formatText(kReportFault, name.c_str(), f.problem.c_str()));
      summary.allRebuilt = false;
      continue;
    }
    std::size_t size = f.data.size();
    if (!isPlainFileName(f.name)) {
      summary.lines.push_back(formatText(kReportRefused, name.c_str(), size));
      summary.allRebuilt = false;
      continue;
    }
    auto earlier = std::find_if(written.begin(), written.end(),
                                [&](const DecodedFile* w) { return w->name == f.name; });
    if (earlier != written.end()) {
      bool same = (*earlier)->data == f.data;
      summary.lines.push_back(formatText(same ? kReportAgain : kReportExists, name.c_str(), size));
      if (!same) summary.allRebuilt = false;
      continue;
    }
    switch (sink.create(f.name, f.data)) {
      case CreateResult::kWritten:
        summary.lines.push_back(formatText(kReportRebuilt, name.c_str(), size));
        written.push_back(&f);
        break;
      case CreateResult::kExists:
        summary.lines.push_back(formatText(kReportExists, name.c_str(), size));
        summary.allRebuilt = false;
        break;
      case CreateResult::kFailed:
        summary.lines.push_back(formatText(kReportNotWritten, name.c_str(), size));
        summary.allRebuilt = false;
        break;
    }
  }
  return summary;
}

}  // namespace tolbek
