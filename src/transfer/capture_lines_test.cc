/*
 * Checks a reader that works in blocks against a simple one that has the whole string before it.
 * linesOf splits a string byte by byte and notes the raw offset of every character it keeps;
 * expectSameLines then runs CaptureLines over the same string and compares each line it gives with
 * that list. The first test builds the awkward texts and sends them through this pair. The second
 * leaves the reader out and feeds LineSummary alone, cutting the same line into pieces of
 * different sizes.
 */
#include "transfer/capture_lines.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tolbek {
namespace {

struct Expected {
  uint64_t start;
  uint64_t next;
  std::string text;               // the line, CR of CR LF and Ctrl-Z left out
  std::vector<uint64_t> offsets;  // where each of its characters lies
};

// The lines as the whole text read at once gives them.
std::vector<Expected> linesOf(const std::string& raw) {
  std::vector<Expected> lines;
  Expected line{0, 0, "", {}};
  for (uint64_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    // Skipped before anything is stored, while i still counts it, so the offsets stay raw
    // positions: in "\x1a" "a" the 'a' lies at 1.
    if (c == '\x1a') continue;
    if (c == '\n') {
      // Looks at the last character kept, not the last raw byte, so a Ctrl-Z between CR and LF
      // does not hide the CR: "a\r\x1a\n" gives "a" with next 4. Only one CR goes; "b\r\r\n" keeps
      // "b\r".
      if (!line.text.empty() && line.text.back() == '\r') {
        line.text.pop_back();
        line.offsets.pop_back();
      }
      line.next = i + 1;
      lines.push_back(line);
      line = Expected{i + 1, 0, "", {}};
      continue;
    }
    line.text += c;
    line.offsets.push_back(i);
  }
  // Text after the last LF is a line only when a character was kept, so a final LF, or Ctrl-Z
  // alone behind it, adds none. A CR here has no LF and stays in the text.
  if (!line.text.empty()) {
    line.next = raw.size();
    lines.push_back(line);
  }
  return lines;
}

void expectSameLines(const std::string& raw, const char* what) {
  std::vector<Expected> expected = linesOf(raw);
  StringCapture capture(raw);
  CaptureLines lines(capture);
  CaptureLine got;
  std::size_t n = 0;
  while (lines.next(got)) {
    // Must stop the function here, since a line too many would index past the end of expected.
    ASSERT_LT(n, expected.size()) << what;
    const Expected& e = expected[n];
    std::string_view text = e.text;
    std::string_view trimmed = withoutTrailingBlanks(text);
    EXPECT_EQ(got.start, e.start) << what << " line " << n;
    EXPECT_EQ(got.next, e.next) << what << " line " << n;
    EXPECT_EQ(got.length, text.size()) << what << " line " << n;
    EXPECT_EQ(got.trimmedLength, trimmed.size()) << what << " line " << n;
    EXPECT_EQ(got.frameText, trimmed.size() <= kMaxFrameLine ? trimmed : std::string_view())
        << what << " line " << n;
    // The count of leading characters that lastChars leaves out, so its character i is character
    // cut + i of the line. The raw offset has to come from the list, as Ctrl-Z bytes make it
    // differ from start + cut + i.
    std::size_t cut = trimmed.size() > kMaxFrameLine ? trimmed.size() - kMaxFrameLine : 0;
    ASSERT_EQ(got.lastChars, trimmed.substr(cut)) << what << " line " << n;
    for (std::size_t i = 0; i < got.lastChars.size(); ++i) {
      ASSERT_EQ(lines.lastCharOffset(i), e.offsets[cut + i]) << what << " line " << n << " " << i;
    }
    ++n;
  }
  EXPECT_FALSE(lines.failed());
  EXPECT_EQ(n, expected.size()) << what;
}

// Lines of every shape read in blocks give what the whole text gives: line
// ends and CR LF pairs on and around the block edges, Ctrl-Z anywhere (also
// between CR and LF), lines longer than a block, long runs of trailing
// blanks, and no line end at the end.
TEST(CaptureLinesTest, GivesEveryLineAsTheWholeTextDoes) {
  // Written out here and not taken from the reader, so the edge cases meet its block edges only
  // while the two sizes agree.
  const std::size_t block = 256 * 1024;
  std::vector<std::pair<std::string, std::string>> texts;
  // The CR lies at edge itself. With block - 1 it is the last byte of the first block and its LF
  // the first of the second; in the Ctrl-Z text, block - 2 puts CR and Ctrl-Z before the edge and
  // LF behind it.
  for (std::size_t edge : {block - 3, block - 2, block - 1, block, block + 1}) {
    std::string a(edge, 'a');
    texts.push_back({"CR LF at " + std::to_string(edge), a + "\r\n(R95SPLIT x)\r\nlast"});
    texts.push_back({"lone CR at " + std::to_string(edge), a + "\rb\r\r\n\r"});
    texts.push_back({"Ctrl-Z at " + std::to_string(edge), a + "\r\x1a\n\x1a\x1a(frame)\x1a\r\n"});
  }
  std::string frame = "(R95SPLIT - END [A : 1] 001 of 002 <12>";
  texts.push_back({"long line with a frame at its end",
                   "head\n" + std::string(3 * block + 17, 'x') + frame + "\r\nnext\n"});
  // In the second line the x makes two blocks of tabs inner characters, though they looked like
  // trailing blanks until it came.
  texts.push_back({"long run of blanks", frame + std::string(block + 99, ' ') + "\t \r\n" + frame +
                                             std::string(2 * block, '\t') + "x  \n"});
  // The last space and the 'c' are neighbours in the line but block + 1 bytes apart in the text,
  // so the offsets must jump.
  texts.push_back({"long line of Ctrl-Z and blanks",
                   std::string(block / 2, '\x1a') + "ab" + std::string(block, ' ') +
                       std::string(block, '\x1a') + "cd \x1a\r\x1a"});
  texts.push_back({"long line ending in CR at a block edge",
                   std::string(block, 'y') + "  \r" + std::string(block - 3, ' ') + "\r\n"});
  // A fixed seed gives the same text on every run, so a failure can be repeated.
  std::mt19937 random(3);
  std::string mixed;
  const char alphabet[] = "ab (\r\n\x1a\t<>";
  for (int i = 0; i < 600000; ++i) mixed += alphabet[random() % (sizeof alphabet - 1)];
  texts.push_back({"random", mixed});
  texts.push_back({"empty", ""});
  texts.push_back({"only line ends", "\n\r\n\n"});
  for (const auto& [what, text] : texts) expectSameLines(text, what.c_str());
}

// A summary put together piece by piece knows the same as the whole line.
TEST(CaptureLinesTest, SummarizesLinesPieceByPiece) {
  const std::string lines[] = {
      "(RADIX 95 - [A : 1])",
      "(RADIX 95 - [A : 1])" + std::string(500, ' ') + "\t",
      std::string(400, ' ') + "(x)",
      "x" + std::string(170, '-') + "  ",
      "",
      "   ",
  };
  for (const std::string& line : lines) {
    // One character at a time, uneven pieces, and the whole line at once, as the longest line here
    // has 521 characters. The empty line never reaches add, so a fresh summary must already be
    // right for it.
    for (std::size_t step : {std::size_t{1}, std::size_t{7}, std::size_t{1000}}) {
      LineSummary summary;
      for (std::size_t at = 0; at < line.size(); at += step) {
        summary.add(std::string_view(line).substr(at, step), at);
      }
      std::string_view trimmed = withoutTrailingBlanks(line);
      EXPECT_EQ(summary.length(), line.size());
      EXPECT_EQ(summary.trimmedLength(), trimmed.size());
      EXPECT_EQ(summary.frameText(),
                trimmed.size() <= kMaxFrameLine ? trimmed : std::string_view());
      std::size_t cut = trimmed.size() > kMaxFrameLine ? trimmed.size() - kMaxFrameLine : 0;
      EXPECT_EQ(summary.lastChars(), trimmed.substr(cut));
      for (std::size_t i = 0; i < summary.lastChars().size(); ++i) {
        EXPECT_EQ(summary.lastCharOffset(i), cut + i);
      }
    }
  }
}

}  // namespace
}  // namespace tolbek
