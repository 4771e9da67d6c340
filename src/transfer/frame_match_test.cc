/*
 * Checks the frame line parsers with literal lines, accepted ones for their fields and near misses
 * for their refusal. The part line test runs a table through parsePartFrame, then tries end lines
 * of both kinds; the other tests cover encoded files and decimal numbers. Each frame test builds
 * its own FrameFormats, so the expected texts also pin down the formats of frame_lines.h.
 */
#include "transfer/frame_match.h"

#include <gtest/gtest.h>

#include <string>

namespace tolbek {
namespace {

// Which lines are frame lines, and the fields read from them.
TEST(FrameMatchTest, ReadsPartLinesOfBothKinds) {
  FrameFormats f;
  struct Case {
    std::string line;
    bool frame;  // a part frame line
    PartKind kind;
    const char* name;
    const char* date;
    uint32_t n;
    uint32_t m;
  };
  // The refused rows each break one rule: a number above 32 bits, a missing number, a blank inside
  // the name, an empty name, a leading blank, text after the end, and excess length. The last two
  // rows straddle the limit of 160: 150 letters make a line of 176 characters, while 130 make 156
  // once the 500 blanks are trimmed.
  const Case cases[] = {
      {"(R95SPLIT - [PROG.R95 : 12/21/24] 001 of 003)", true, PartKind::kR95Split, "PROG.R95",
       "12/21/24", 1, 3},
      {"(CODEX v1.12D SEQ : PROG.CDX 12/21/24 002 of 003)", true, PartKind::kCodex, "PROG.CDX",
       "12/21/24", 2, 3},
      {"(R95SPLIT - [A : 1] 1 of 1)  \t ", true, PartKind::kR95Split, "A", "1", 1, 1},
      {"(R95SPLIT - [A : 1] 0000000000007 of 4294967295)", true, PartKind::kR95Split, "A", "1", 7,
       4294967295u},
      {"(R95SPLIT - [A : 1] 1 of 4294967296)", false, PartKind::kR95Split, "", "", 0, 0},
      {"(R95SPLIT - [A : 1] 1 of )", false, PartKind::kR95Split, "", "", 0, 0},
      {"(R95SPLIT - [A B : 1] 1 of 2)", false, PartKind::kR95Split, "", "", 0, 0},
      {"(R95SPLIT - [ : 1] 1 of 2)", false, PartKind::kR95Split, "", "", 0, 0},
      {" (R95SPLIT - [A : 1] 1 of 2)", false, PartKind::kR95Split, "", "", 0, 0},
      {"(R95SPLIT - [A : 1] 1 of 2) x", false, PartKind::kR95Split, "", "", 0, 0},
      {"(R95SPLIT - [" + std::string(150, 'A') + " : 1] 1 of 2)", false, PartKind::kR95Split, "",
       "", 0, 0},
      {"(R95SPLIT - [" + std::string(130, 'A') + " : 1] 1 of 2)" + std::string(500, ' '), true,
       PartKind::kR95Split, "", "1", 1, 2},
  };
  for (const Case& c : cases) {
    PartLine got;
    ASSERT_EQ(parsePartFrame(f, c.line, got), c.frame) << c.line;
    // A refused line leaves no fields to compare.
    if (!c.frame) continue;
    EXPECT_EQ(got.kind, c.kind) << c.line;
    // An empty name in an accepted row skips this comparison; the row with the 130-letter name
    // uses it.
    if (*c.name) {
      EXPECT_EQ(got.name, c.name) << c.line;
    }
    EXPECT_EQ(got.date, c.date) << c.line;
    EXPECT_EQ(got.n, c.n) << c.line;
    EXPECT_EQ(got.m, c.m) << c.line;
  }

  PartLine end;
  // The end format closes with the count in angle brackets and has no final parenthesis.
  ASSERT_TRUE(
      parsePartEnd(f, PartKind::kR95Split, "(R95SPLIT - END [A.R95 : 1] 002 of 003 <81>", end));
  EXPECT_EQ(end.count, 81u);
  // The same line fails under the other kind, because the caller's kind alone selects the format.
  EXPECT_FALSE(
      parsePartEnd(f, PartKind::kCodex, "(R95SPLIT - END [A.R95 : 1] 002 of 003 <81>", end));
  ASSERT_TRUE(parsePartEnd(f, PartKind::kCodex, "(CODEX v1.12D EOS : A.CDX 1 002 of 003 <7>", end));
  EXPECT_EQ(end.count, 7u);
  EXPECT_EQ(end.n, 2u);
  // One parenthesis too many is enough to refuse the line.
  EXPECT_FALSE(
      parsePartEnd(f, PartKind::kCodex, "(CODEX v1.12D EOS : A.CDX 1 002 of 003 <7>)", end));
  EXPECT_EQ(f.partEndHead(PartKind::kR95Split), "(R95SPLIT - END [");
  EXPECT_EQ(f.partEndHead(PartKind::kCodex), "(CODEX v1.12D EOS : ");
}

TEST(FrameMatchTest, ReadsEncodedFrameLines) {
  FrameFormats f;
  EncodedLine line;
  ASSERT_TRUE(parseEncodedFirst(f, "(RADIX 95 - [PROG.BIN : 12/21/24])", line));
  EXPECT_EQ(line.kind, EncodedKind::kRadix);
  EXPECT_EQ(line.name, "PROG.BIN");
  EXPECT_EQ(line.date, "12/21/24");
  ASSERT_TRUE(parseEncodedFirst(f, "(CODEX v1.12D CDX : PROG.BIN 12/21/24)", line));
  EXPECT_EQ(line.kind, EncodedKind::kCodex);
  // The count of an encoded file is matched as text, so "7x" passes here; parseDecimal is what
  // would refuse it.
  ASSERT_TRUE(parseEncodedEnd(f, EncodedKind::kRadix, "(RADIX 95 - END [P : 1]) <7x>", line));
  EXPECT_EQ(line.count, "7x");
  EXPECT_EQ(line.date, "1");
  ASSERT_TRUE(parseEncodedEnd(f, EncodedKind::kCodex, "(CODEX v1.12D END : P <12>)", line));
  EXPECT_EQ(line.name, "P");
  EXPECT_EQ(line.count, "12");
  EXPECT_FALSE(parseEncodedEnd(f, EncodedKind::kRadix, "(CODEX v1.12D END : P <12>)", line));
  EXPECT_FALSE(parseEncodedEnd(f, EncodedKind::kRadix, "(RADIX 95 - END [P : 1]) <7> more", line));
  // Trailing blanks are trimmed before matching, unlike the extra word in the line above.
  EXPECT_TRUE(parseEncodedFirst(f, "(RADIX 95 - [P : 1]) ", line));
}

TEST(FrameMatchTest, ReadsDecimalNumbers) {
  uint64_t value = 0;
  EXPECT_TRUE(parseDecimal("0", value));
  EXPECT_EQ(value, 0u);
  // Eighteen nines are the largest number accepted; the last bad text below has nineteen digits.
  EXPECT_TRUE(parseDecimal("999999999999999999", value));
  EXPECT_EQ(value, 999999999999999999u);
  for (const char* bad : {"", "1x", "-1", " 1", "1000000000000000000"}) {
    EXPECT_FALSE(parseDecimal(bad, value)) << bad;
  }
}

}  // namespace
}  // namespace tolbek
