/*
 * Builds the text of encoded files and split transfers from the frame-line formats. encodedFile
 * puts an encoder body between its first and end frame lines; partMessages cuts a text with
 * piecesOf and deals the pieces into numbered messages, each with its own count. bytesEncodedAs
 * works backwards, from wanted body characters to the bytes that produce them.
 */
#include "transfer_fixture.h"

#include <cstdio>
#include <string_view>

#include "support/pieces.h"
#include "transfer/frame_lines.h"
#include "transfer/radix95.h"

namespace tolbek::testing {

namespace {

std::string format(const char* f, const std::string& a, const std::string& b,
                   const std::string& c = "") {
  char line[512];
  std::snprintf(line, sizeof line, f, a.c_str(), b.c_str(), c.c_str());
  return line;
}

std::string formatPart(const char* f, const std::string& name, const std::string& date,
                       unsigned n) {
  char line[512];
  std::snprintf(line, sizeof line, f, name.c_str(), date.c_str(), n);
  return line;
}

std::string formatNumber(const char* f, unsigned n) {
  char line[64];
  std::snprintf(line, sizeof line, f, n);
  return line;
}

/// The bits that make one character of a radix-95 body: a code above 30 and
/// below 64 is a 6-bit group, any other a 7-bit group of the code's low six
/// bits and its bit 6 (the character is the code + 32).
std::string groupBits(char c) {
  unsigned code = static_cast<unsigned char>(c) - 32;
  std::string bits;
  unsigned value = code;
  unsigned width = 6;
  if (code <= 30 || code >= 64) {
    // Code 64 gives 0000001, while code 33 stays at the six bits 100001. The first six bits of a
    // 7-bit group are at most 30, so they cannot be taken for a 6-bit group.
    value = (code % 64) * 2 + code / 64;
    width = 7;
  }
  for (unsigned i = width; i-- > 0;) bits += ((value >> i) & 1) ? '1' : '0';
  return bits;
}

}  // namespace

std::string bytesEncodedAs(const std::string& chars) {
  // "AB" gives 100001 and 100010, padded to 10000110 00100000: the bytes 0x86 and 0x20.
  std::string bits;
  for (char c : chars) bits += groupBits(c);
  while (bits.size() % 8 != 0) bits += '0';
  std::string bytes;
  for (std::size_t i = 0; i < bits.size(); i += 8) {
    bytes += static_cast<char>(std::stoi(bits.substr(i, 8), nullptr, 2));
  }
  return bytes;
}

std::string encodedFile(const std::string& bytes, bool codex, const std::string& name,
                        const std::string& date) {
  Radix95Encoder encoder(codex ? kCodexLineSetting : kRadixLineSetting);
  // Sized for the most that encode and finish may write, then cut to the n bytes written.
  std::string body(Radix95Encoder::maxEncodeOutput(bytes.size()) + Radix95Encoder::kMaxFinishOutput,
                   '\0');
  std::size_t n =
      encoder.encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), body.data());
  n += encoder.finish(body.data() + n);
  body.resize(n);
  std::string count = std::to_string(encoder.bodyCount());
  if (codex) {
    return format(kCodexFirstFrame, name, date) + body + format(kCodexEndFrame, name, count);
  }
  return format(kRadixFirstFrame, name, date) + body + format(kRadixEndFrame, name, date, count);
}

std::vector<std::string> partMessages(const std::string& content, const std::string& name,
                                      const PartOptions& options, const std::string& date) {
  std::vector<std::string> pieces = piecesOf(content);
  unsigned limit = kPiecesPerK * options.k;
  // A text that exactly fills its parts gets one more without pieces: at 14 pieces a part, 27 make
  // 2 parts and 28 make 3. An empty text makes 1.
  unsigned m = static_cast<unsigned>(pieces.size()) / limit + 1;
  std::vector<std::string> messages;
  std::size_t next = 0;
  for (unsigned n = 1; n <= m; ++n) {
    std::string text = "SP N0CALL < TOLBEK\nBIN XFR => " + name + " <" + std::to_string(n) + "/" +
                       std::to_string(m) + ">\n\nTOLBEK test station\n\n";
    text += formatPart(options.codex ? kCodexSeqHead : kSplitFrameHead, name, date, n);
    text += formatNumber(options.codex ? kCodexSeqTotal : kSplitFrameTotal, m);
    unsigned count = 0;
    unsigned taken = 0;
    // This piece stays out of count but uses one of the part's places, so the loop below takes one
    // fewer.
    if (options.codex && n == 1 && next < pieces.size()) text += pieces[next++];
    bool countedLast = false;
    bool metEnd = false;
    while (taken < limit - (options.codex && n == 1 ? 1 : 0)) {
      if (next == pieces.size()) {
        metEnd = true;
        break;
      }
      const std::string& piece = pieces[next++];
      text += piece;
      // "abc\n" has size 4 and adds 5 for CODEX, 3 for R95SPLIT.
      count += options.codex ? piece.size() + 1 : piece.size() - 1;
      ++taken;
      if (next == pieces.size()) {
        countedLast = true;
        if (piece.back() != '\n') metEnd = true;
      }
    }
    // With 14 pieces, the last ending in a line feed, and k = 1, part 1 takes the last piece
    // without meeting the end, and part 2 meets it with nothing left to take. In that case
    // countFillingLastPiece decides whether part 1 keeps the piece in its count.
    if (options.codex && countedLast && (metEnd || !options.countFillingLastPiece)) {
      count -= pieces.back().size() + 1;
    }
    text += formatPart(options.codex ? kCodexEosHead : kSplitEndHead, name, date, n);
    text += formatNumber(options.codex ? kCodexEosTotal : kSplitEndTotal, m);
    text += formatNumber(options.codex ? kCodexEosCount : kSplitEndCount, count);
    messages.push_back(text);
  }
  return messages;
}

}  // namespace tolbek::testing
