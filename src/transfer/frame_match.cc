/*
 * Reads frame lines by matching captured text against the same printf-style formats that write
 * them. FrameFormats joins the pieces of each format once; matchFrame then walks a format and a
 * line side by side and gathers the fields. The parse functions try both kinds for an opening line
 * but only the caller's kind for an end line, then give the fields their names. Text fields stay
 * views into the line, so the line must outlive the result.
 */
#include "transfer/frame_match.h"

#include <initializer_list>

#include "core/text_rules.h"
#include "transfer/frame_lines.h"

namespace tolbek {

namespace {

// The line part of one or more frame formats printed in a row: the text up
// to its first line end.
std::string linePart(std::initializer_list<const char*> formats) {
  std::string out;
  for (const char* f : formats) out += f;
  // The cut drops the "/EX" line that follows the part count in the end formats, so splitEnd stops
  // after "<%u>".
  return out.substr(0, out.find('\n'));
}

// Text and number fields are gathered apart, each in format order: a part end line gives name and
// date as texts, then n, m and the count as numbers.
struct FrameFields {
  std::string_view text[3];
  uint32_t number[3] = {0, 0, 0};
  int texts = 0;
  int numbers = 0;
};

// Matches a line against a frame format. A %s field is a run of one or more
// characters that are neither blanks nor the character that follows the
// field in the format; a %u or %03u field is one or more digits whose value
// fits 32 bits (any number of leading zeros).
bool matchFrame(std::string_view line, std::string_view format, FrameFields& out) {
  // Callers pass the same fields to a second format after a failed match, which may have filled
  // some of them already.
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
      // In "[%s : %s]" the date stops at ']' while the name stops at the blank, so a name may
      // itself contain ']'.
      char stop = j + 2 < format.size() ? format[j + 2] : ' ';
      std::size_t start = i;
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != stop) ++i;
      // An empty field is no match, and a fourth text would run past the array.
      if (i == start || out.texts == 3) return false;
      out.text[out.texts++] = line.substr(start, i - start);
      j += 2;
      continue;
    }
    // Skips the width, so %03u accepts "1" as well as "001".
    std::size_t k = j + 1;
    while (k < format.size() && format[k] != 'u') ++k;
    if (k == format.size() || out.numbers == 3) return false;
    j = k + 1;
    uint64_t value = 0;
    std::size_t start = i;
    while (i < line.size() && isDigit(line[i])) {
      value = value * 10 + static_cast<unsigned>(line[i] - '0');
      // Checked after every digit, so the 64-bit value cannot overflow however long the digits
      // run; 4294967296 is the first number refused.
      if (value > UINT32_MAX) return false;
      ++i;
    }
    if (i == start) return false;
    out.number[out.numbers++] = static_cast<uint32_t>(value);
  }
  // The format is used up here; characters left in the line mean it is no frame line.
  return i == line.size();
}

}  // namespace

FrameFormats::FrameFormats()
    : splitFrame(linePart({kSplitFrameHead, kSplitFrameTotal})),
      splitEnd(linePart({kSplitEndHead, kSplitEndTotal, kSplitEndCount})),
      codexSeq(linePart({kCodexSeqHead, kCodexSeqTotal})),
      codexEos(linePart({kCodexEosHead, kCodexEosTotal, kCodexEosCount})),
      radixFirst(linePart({kRadixFirstFrame})),
      radixEnd(linePart({kRadixEndFrame})),
      codexFirst(linePart({kCodexFirstFrame})),
      codexEnd(linePart({kCodexEndFrame})) {}

std::string_view FrameFormats::partEndHead(PartKind kind) const {
  // The view points into this object's own string and must not outlive it.
  const std::string& format = kind == PartKind::kR95Split ? splitEnd : codexEos;
  return std::string_view(format).substr(0, format.find('%'));
}

std::string_view withoutTrailingBlanks(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  return line;
}

// A decimal number of 1 to 18 digits.
bool parseDecimal(std::string_view text, uint64_t& value) {
  // Eighteen digits stay below 10^18, which fits 64 bits, so the loop needs no overflow check.
  if (text.empty() || text.size() > 18) return false;
  value = 0;
  for (char c : text) {
    if (!isDigit(c)) return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  return true;
}

bool parsePartFrame(const FrameFormats& f, std::string_view line, PartLine& out) {
  FrameFields fields;
  if (matchFrame(line, f.splitFrame, fields)) {
    out.kind = PartKind::kR95Split;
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
  if (!matchFrame(line, kind == PartKind::kR95Split ? f.splitEnd : f.codexEos, fields))
    return false;
  out.kind = kind;
  out.name = fields.text[0];
  out.date = fields.text[1];
  out.n = fields.number[0];
  out.m = fields.number[1];
  out.count = fields.number[2];
  return true;
}

// The count is left out, since only end lines carry one and a frame line must equal its end line.
bool samePart(const PartLine& a, const PartLine& b) {
  return a.kind == b.kind && a.name == b.name && a.date == b.date && a.n == b.n && a.m == b.m;
}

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
  // Set before the match, so kind changes even when the result is false.
  out.kind = kind;
  if (kind == EncodedKind::kRadix) {
    if (!matchFrame(line, f.radixEnd, fields)) return false;
    out.name = fields.text[0];
    out.date = fields.text[1];
    out.count = fields.text[2];
  } else {
    if (!matchFrame(line, f.codexEnd, fields)) return false;
    out.name = fields.text[0];
    // This format has no date, so out.date keeps whatever the caller had in it.
    out.count = fields.text[1];
  }
  return true;
}

}  // namespace tolbek
