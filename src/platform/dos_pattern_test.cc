#include "platform/dos_pattern.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tolbek {
namespace {

TEST(DosName, ValidityOfHostNames) {
  struct Case {
    const char* name;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"A", true},         {"ABCDEFGH", true},   {"ABCDEFGH.TXT", true}, {"a.b", true},
      {"prog.Zip", true},  {"!#$%&'()", true},   {"-@^_`{}~.!#$", true}, {"1.2", true},
      {"", false},         {"ABCDEFGHI", false}, {"A.TEXT", false},      {"A.", false},
      {".A", false},       {"A.B.C", false},     {"A B", false},         {"A+B", false},
      {"A*", false},       {"A?", false},        {"a,b", false},         {"x\x7f", false},
      {"\xc3\xa9", false}, {"A[1]", false},      {"A\\B", false},        {".", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isValidDosName(c.name), c.valid) << c.name;
}

TEST(DosName, NameCharactersAmongAllBytes) {
  // Letters and digits of ASCII and sixteen marks; no other byte, none above 0x7F.
  const std::string marks = "!#$%&'()-@^_`{}~";
  int allowed = 0;
  for (int b = 0; b < 256; ++b) {
    const char c = static_cast<char>(b);
    const bool expected = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') ||
                          (b >= 'a' && b <= 'z') || marks.find(c) != std::string::npos;
    EXPECT_EQ(isDosNameChar(c), expected) << b;
    allowed += isDosNameChar(c) ? 1 : 0;
  }
  EXPECT_EQ(allowed, 10 + 26 + 26 + 16);
}

TEST(DosPattern, MatchesByTheFieldRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const std::vector<Case> cases = {
      // "*" takes only names without an extension, "*.*" every name.
      {"*", "README", true},
      {"*", "READ.ME", false},
      {"*.*", "READ.ME", true},
      {"*.*", "README", true},
      // '?' matches a character or a blank.
      {"A?.T*", "AB.TXT", true},
      {"A?.T*", "A.T", true},
      {"A?.T*", "A.TXT", true},
      {"A?.T*", "ABC.TXT", false},
      {"A?.T*", "AB.XT", false},
      {"????????.???", "X", true},
      // Case does not matter on either side.
      {"prog.zip", "PROG.ZIP", true},
      {"PROG.ZIP", "prog.zip", true},
      {"Pr*.z?P", "pRoG.ZiP", true},
      // Parts are cut to 8 and 3 characters.
      {"LONGFILENAME.TEXT", "LONGFILE.TEX", true},
      {"LONGFILENAME.TEXT", "LONGFILE.TXT", false},
      // '*' ends its part: what follows it in the part counts for nothing.
      {"A*B.TXT", "AXYZ.TXT", true},
      {"*X.*", "ABC.DEF", true},
      {"A.*Q", "A.ZIP", true},
      // Trailing blanks of the pattern are dropped.
      {"PROG.ZIP   ", "PROG.ZIP", true},
      {"*   ", "README", true},
      // A literal part has to match exactly.
      {"README", "README.TXT", false},
      {"READ", "README", false},
      {".TXT", "A.TXT", false},
      {"", "A", false},
      {"A B", "A", false},
      // The directory entries "." and "..".
      {"*", ".", true},
      {"*.*", "..", true},
      {"?", ".", true},
      {"?", "..", false},
      {"*.TXT", ".", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(matchesDosPattern(layDosPattern(c.pattern), layDosName(c.name)), c.match)
        << c.pattern << " vs " << c.name;
  }
}

TEST(DosPattern, KnowsWhenItHoldsWildcards) {
  EXPECT_FALSE(layDosPattern("PROG.ZIP").wild);
  EXPECT_TRUE(layDosPattern("PROG.*").wild);
  EXPECT_TRUE(layDosPattern("P?OG").wild);
  // A wildcard cut off with the rest of a long part does not count.
  EXPECT_FALSE(layDosPattern("ABCDEFGHI*.TXT").wild);
}

TEST(DosPattern, PlainPatternNamesTheOneNameItMatches) {
  struct Case {
    const char* pattern;
    const char* name;
  };
  const std::vector<Case> cases = {
      {"prog.zip", "PROG.ZIP"},
      {"README  ", "README"},
      {"LONGFILENAME.TEXT", "LONGFILE.TEX"},
      {"A.", "A"},
      {"A B.TXT", ""},
      {".TXT", ""},
      {"", ""},
      {"A+B", ""},
      {"ABCDEFGH.ABC", "ABCDEFGH.ABC"},
  };
  for (const Case& c : cases) {
    char buf[13];
    EXPECT_EQ(patternName(layDosPattern(c.pattern), buf), c.name) << c.pattern;
  }
}

}  // namespace
}  // namespace tolbek
