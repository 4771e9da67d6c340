#include "transfer/decoder.h"

#include <utility>

#include "transfer/format_text.h"
#include "transfer/frame_lines.h"
#include "transfer/frame_match.h"
#include "transfer/transfer_check.h"

namespace tolbek {

namespace {

constexpr const char* kNoEndFrame = "no end frame line";
constexpr const char* kEndFrameMismatch = "its end frame line names another file";
constexpr const char* kBodyCountUnreadable = "its end frame line holds no body count";
constexpr const char* kBodyCountWrong = "body count %llu, its end frame line says %.*s";
// What a part that is missing or ends early may mean. A BBS ends a message
// at a line that begins /EX and drops one with a line that begins /AB (in
// any case); the encoded text can hold such a line, and the other format
// puts the characters on other lines.
constexpr const char* kMayBeCutEncoded =
    "a BBS may have cut or dropped a message at an encoded line that begins /EX or /AB: "
    "asking again with the other format (/C or without) gives other lines";
constexpr const char* kMayBeCutText =
    "a BBS may have cut or dropped a message at a line that begins /EX or /AB";

// A name that got a '.' for its transfer (README.) loses it again.
std::string withoutAddedDot(std::string_view name) {
  if (!name.empty() && name.back() == '.' && name.find('.') == name.size() - 1) {
    name.remove_suffix(1);
  }
  return std::string(name);
}

bool endsWith(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// The frame lines' checks of an encoded file and its body count; on
// success the plan's body characters are set.
std::string checkEncoded(std::string_view firstName, std::string_view firstDate, EncodedKind kind,
                         std::string_view endName, std::string_view endDate,
                         std::string_view endCount, uint64_t bodyChars, uint64_t bodyLines,
                         RebuildPlan& plan, bool& countWrong) {
  countWrong = false;
  if (endName != firstName || (kind == EncodedKind::kRadix && endDate != firstDate)) {
    return kEndFrameMismatch;
  }
  uint64_t bodyCount = bodyChars + 2 * bodyLines;  // on disk every line end is CR LF
  uint64_t stated = 0;
  if (!parseDecimal(endCount, stated)) return kBodyCountUnreadable;
  if (stated != bodyCount) {
    countWrong = true;
    return formatText(kBodyCountWrong, static_cast<unsigned long long>(bodyCount),
                      static_cast<int>(endCount.size()), endCount.data());
  }
  plan.encoded = true;
  plan.bodyChars = bodyChars;
  return {};
}

TextRange tailOf(const PartCopy& c) { return {c.capture, c.tailStart, c.tailEnd, false}; }
TextRange lineOf(const PartCopy& c, const LineSpan& line) {
  return {c.capture, line.start, line.next, true};
}

// The problems of a transfer in one line, with what a cut part may mean.
std::string problemsOf(const Transfer& t, const CheckedTransfer& checked) {
  std::string text;
  for (std::size_t i = 0; i < checked.problems.size(); ++i) {
    if (i > 0) text += "; ";
    text += checked.problems[i];
  }
  if (checked.cut) {
    bool encoded = endsWith(t.name, kRadixExtension) || endsWith(t.name, kCodexExtension);
    text += "; ";
    text += encoded ? kMayBeCutEncoded : kMayBeCutText;
  }
  return text;
}

// A transfer's text: the lines of the parts in a row, each with its line
// end, and each tail joined to what follows it.
struct JoinedText {
  std::vector<TextRange> ranges;
  std::vector<TextRange> lastLine;  // where its last line lies
  uint64_t size = 0;
  uint64_t lineEnds = 0;
  uint64_t lines = 0;  // as it splits at its line ends
  bool endsWithLineEnd = false;
};

// Where the last line of the text lies: what follows the last line end,
// else the line before it (with the tails in front of it when it is its
// part's only line).
std::vector<TextRange> lastLineOf(const std::vector<ChosenPart>& chosen, uint64_t& trailing) {
  std::size_t k = chosen.size();  // the last part with lines
  for (std::size_t i = chosen.size(); i-- > 0;) {
    if (chosen[i].copy->lines > 0) {
      k = i;
      break;
    }
  }
  std::vector<TextRange> ranges;
  trailing = 0;
  for (std::size_t i = k == chosen.size() ? 0 : k; i < chosen.size(); ++i) {
    trailing += chosen[i].copy->tailLength;
    if (chosen[i].copy->tailLength > 0) ranges.push_back(tailOf(*chosen[i].copy));
  }
  if (trailing > 0 || k == chosen.size()) return ranges;
  ranges.clear();
  const PartCopy& last = *chosen[k].copy;
  if (last.lines == 1) {
    // Everything since the line end before it: the tail of the part that
    // has it, and the tails of the parts between, which have no lines.
    std::size_t from = 0;
    for (std::size_t i = k; i-- > 0;) {
      if (chosen[i].copy->lines > 0) {
        from = i;
        break;
      }
    }
    for (std::size_t i = from; i < k; ++i) {
      if (chosen[i].copy->tailLength > 0) ranges.push_back(tailOf(*chosen[i].copy));
    }
  }
  ranges.push_back(lineOf(last, last.lastLine));
  return ranges;
}

JoinedText joinParts(const std::vector<ChosenPart>& chosen) {
  JoinedText text;
  for (const ChosenPart& c : chosen) {
    text.ranges.push_back({c.copy->capture, c.copy->linesStart, c.copy->linesEnd, true});
    if (c.copy->tailLength > 0) text.ranges.push_back(tailOf(*c.copy));
    text.size += c.copy->lineChars + c.copy->lines + c.copy->tailLength;
    text.lineEnds += c.copy->lines;
  }
  uint64_t trailing = 0;
  text.lastLine = lastLineOf(chosen, trailing);
  text.lines = text.lineEnds + (trailing > 0 ? 1 : 0);
  text.endsWithLineEnd = trailing == 0 && text.lineEnds > 0;
  return text;
}

}  // namespace

CaptureDecoder::CaptureDecoder() = default;
CaptureDecoder::~CaptureDecoder() = default;

bool CaptureDecoder::addCapture(std::unique_ptr<CaptureText> text, std::string& error) {
  if (!index_.add(*text, captures_.size(), error)) return false;
  views_.push_back(text.get());
  captures_.push_back(std::move(text));
  return true;
}

void CaptureDecoder::addCapture(std::string text) {
  std::string error;
  // A capture in memory is always read.
  (void)addCapture(std::make_unique<StringCapture>(std::move(text)), error);
}

FoundFile CaptureDecoder::findStandalone(const StandaloneFile& s) {
  FoundFile out;
  out.name = s.name;
  if (!s.terminated) {
    out.problem = std::string(kNoEndFrame) + "; " + kMayBeCutEncoded;
    return out;
  }
  out.plan.ranges.push_back({s.capture, s.bodyStart, s.bodyEnd, true});
  out.plan.bodyFrom = 0;
  out.plan.bodyTo = s.bodyChars + s.bodyLines;
  bool countWrong = false;
  out.problem = checkEncoded(s.name, s.date, s.kind, s.endName, s.endDate, s.endCount, s.bodyChars,
                             s.bodyLines, out.plan, countWrong);
  // Lines lost or added: the message may have been cut short, its rest
  // captured apart.
  if (countWrong) out.problem = out.problem + "; " + kMayBeCutEncoded;
  return out;
}

FoundFile CaptureDecoder::findTransfer(const Transfer& t) {
  FoundFile out;
  out.name = withoutAddedDot(t.name);
  CheckedTransfer checked = checkTransfer(t);
  if (!checked.problems.empty()) {
    out.problem = problemsOf(t, checked);
    return out;
  }
  // Every part is there and checks: an encoded file is decoded, anything
  // else is a text file with host line ends.
  JoinedText text = joinParts(checked.chosen);
  out.plan.ranges = text.ranges;
  if (text.lines < 2) return out;
  LineSummary first;
  LineSummary last;
  std::string error;
  if (!summarizeFirstLine(text.ranges, views_, first, error) ||
      !summarizeFirstLine(text.lastLine, views_, last, error)) {
    out.problem = error;
    return out;
  }
  EncodedLine firstFrame;
  EncodedLine endFrame;
  if (!parseEncodedFirst(index_.formats(), first.frameText(), firstFrame) ||
      !parseEncodedEnd(index_.formats(), firstFrame.kind, last.frameText(), endFrame)) {
    return out;
  }
  // The body: the lines between the first and the last.
  out.name = std::string(firstFrame.name);
  uint64_t bodyLines = text.lines - 2;
  uint64_t bodyChars = text.size - text.lineEnds - first.length() - last.length();
  out.plan.bodyFrom = first.length() + 1;
  out.plan.bodyTo = text.size - last.length() - (text.endsWithLineEnd ? 1 : 0) - 1;
  bool countWrong = false;
  out.problem =
      checkEncoded(firstFrame.name, firstFrame.date, firstFrame.kind, endFrame.name, endFrame.date,
                   endFrame.count, bodyChars, bodyLines, out.plan, countWrong);
  return out;
}

std::vector<FoundFile> CaptureDecoder::files() {
  std::vector<FoundFile> found;
  found.reserve(index_.items().size());
  for (const CaptureIndex::Item& item : index_.items()) {
    found.push_back(item.isTransfer ? findTransfer(index_.transfer(item.index))
                                    : findStandalone(index_.standalone(item.index)));
  }
  return found;
}

std::string CaptureDecoder::rebuild(const FoundFile& file, ByteSink& out, bool& sinkFault) {
  return rebuildFile(file.plan, views_, out, sinkFault);
}

std::vector<DecodedFile> CaptureDecoder::finish() {
  std::vector<DecodedFile> decoded;
  for (const FoundFile& f : files()) {
    DecodedFile d;
    d.name = f.name;
    d.problem = f.problem;
    if (d.problem.empty()) {
      StringSink sink;
      bool sinkFault = false;
      d.problem = rebuild(f, sink, sinkFault);
      if (d.problem.empty()) d.data = std::move(sink.bytes);
    }
    d.complete = d.problem.empty();
    decoded.push_back(std::move(d));
  }
  return decoded;
}

}  // namespace tolbek
