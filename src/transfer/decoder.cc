#include "transfer/decoder.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <map>
#include <span>
#include <tuple>
#include <utility>

#include "transfer/body_decoder.h"
#include "transfer/format_text.h"
#include "transfer/frame_match.h"
#include "transfer/transfer_check.h"

namespace tolbek {

namespace {

constexpr const char* kNoEndFrame = "no end frame line";
constexpr const char* kEndFrameMismatch = "its end frame line names another file";
constexpr const char* kBodyCountUnreadable = "its end frame line holds no body count";
constexpr const char* kBodyCountWrong = "body count %llu, its end frame line says %.*s";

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
  uint64_t characters = 0;
  for (std::string_view line : body) {
    characters += line.size();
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
  BodyDecoder decoder(characters);
  for (std::string_view line : body) {
    std::size_t at = out.data.size();
    out.data.resize(at + BodyDecoder::maxOutput(line.size()));
    out.data.resize(at + decoder.decode(line.data(), line.size(), out.data.data() + at));
  }
  char last = 0;
  std::size_t written = 0;
  if (const char* why = decoder.finish(&last, written)) {
    out.data.clear();
    out.problem = why;
    return out;
  }
  out.data.append(&last, written);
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

// The file's text: the lines of the parts in a row, each with its line end,
// and each tail joined to what follows it.
std::string joinParts(const std::vector<ChosenPart>& chosen) {
  std::size_t size = 0;
  for (const ChosenPart& c : chosen) {
    for (std::string_view line : c.copy->lines) size += line.size() + 1;
    size += c.copy->tail.size();
  }
  std::string text;
  text.reserve(size);
  for (const ChosenPart& c : chosen) {
    for (std::string_view line : c.copy->lines) {
      text.append(line);
      text.push_back('\n');
    }
    text.append(c.copy->tail);
  }
  return text;
}

std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t lf = std::min(text.find('\n', pos), text.size());
    lines.push_back(text.substr(pos, lf - pos));
    pos = lf + 1;
  }
  return lines;
}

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
  DecodedFile finishStandalone(const Standalone& e) const;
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
  std::string_view head = formats.partEndHead(partHead.kind);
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
  CheckedTransfer checked = checkTransfer(t);
  DecodedFile out;
  out.name = withoutAddedDot(t.name);
  if (!checked.problems.empty()) {
    for (std::size_t i = 0; i < checked.problems.size(); ++i) {
      if (i > 0) out.problem += "; ";
      out.problem += checked.problems[i];
    }
    return out;
  }
  // Every part is there and checks: an encoded file is decoded, anything
  // else is a text file with host line ends.
  out.data = joinParts(checked.chosen);
  std::vector<std::string_view> lines = splitLines(out.data);
  EncodedLine first;
  EncodedLine end;
  if (lines.size() >= 2 && parseEncodedFirst(formats, lines.front(), first) &&
      parseEncodedEnd(formats, first.kind, lines.back(), end)) {
    return decodeEncoded(formats, lines);
  }
  out.complete = true;
  return out;
}

DecodedFile CaptureDecoder::State::finishStandalone(const Standalone& e) const {
  if (e.terminated) return decodeEncoded(formats, e.lines);
  EncodedLine first;
  parseEncodedFirst(formats, e.lines.front(), first);
  DecodedFile cut;
  cut.name = std::string(first.name);
  cut.problem = kNoEndFrame;
  return cut;
}

std::vector<DecodedFile> CaptureDecoder::finish() {
  State& s = *state_;
  s.endCapture();
  std::vector<DecodedFile> files;
  files.reserve(s.items.size());
  for (const State::Item& item : s.items) {
    files.push_back(item.isTransfer ? s.finishTransfer(s.transfers[item.index])
                                    : s.finishStandalone(s.standalones[item.index]));
  }
  return files;
}

}  // namespace tolbek
