// Tests of the field formats: every format the listings render, over the
// edges of each field, gives the bytes that std::snprintf gives for the same
// format and arguments.
#include "listing/field_format.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace tolbek {
namespace {

struct StringOut {
  std::string text;
  void append(std::string_view piece) { text.append(piece); }
};

const char* cArgument(const std::string& text) { return text.c_str(); }
unsigned cArgument(unsigned number) { return number; }

/// What formatFields makes of Format and args, beside what snprintf makes.
template <field_format::Text Format, class... Args>
void expectAsSnprintf(const Args&... args) {
  StringOut ours;
  formatFields<Format>(ours, args...);
  char theirs[256];
  int n = std::snprintf(theirs, sizeof theirs, Format.chars, cArgument(args)...);
  ASSERT_GE(n, 0);
  ASSERT_LT(static_cast<std::size_t>(n), sizeof theirs);
  EXPECT_EQ(ours.text, std::string(theirs, static_cast<std::size_t>(n))) << Format.chars;
}

/// Numbers at the edges of every width: each power of ten and its
/// neighbours, the largest of 16 and 32 bits, and random ones.
std::vector<unsigned> edgeNumbers() {
  std::vector<unsigned> numbers = {0u, 65535u, 65536u, 4294967294u, 4294967295u};
  for (unsigned long long p = 1; p <= 4294967295ull; p *= 10) {
    for (unsigned long long n : {p - 1, p, p + 1}) numbers.push_back(static_cast<unsigned>(n));
  }
  std::mt19937 random(20241221);
  for (int i = 0; i < 300; ++i) numbers.push_back(static_cast<unsigned>(random()));
  for (int i = 0; i < 300; ++i) numbers.push_back(static_cast<unsigned>(random() % 100000));
  return numbers;
}

TEST(FieldFormat, SizeFieldsAsSnprintf) {
  for (unsigned n : edgeNumbers()) {
    expectAsSnprintf<"%5u ">(n);
    expectAsSnprintf<"%4uK ">(n);
    expectAsSnprintf<"%4uM ">(n);
    expectAsSnprintf<"%u">(n);
    expectAsSnprintf<"%16u|%016u">(n, n);
  }
}

TEST(FieldFormat, DatedEntriesAsSnprintf) {
  // Names and size fields as the listing shows them, a cut one and an
  // empty one; the two-digit fields beyond two digits too.
  const std::string names[] = {"T00000.TXT  ", "GAMES       ", "A           ", ""};
  const std::string sizes[] = {"    0 ", "10000 ", " 1234K", "<DIR> ", "4294M "};
  const unsigned twoDigit[] = {0, 1, 9, 10, 12, 15, 31, 43, 79, 99, 100, 127, 4294967295u};
  for (const std::string& name : names) {
    for (const std::string& size : sizes) {
      for (unsigned year : twoDigit) {
        for (unsigned day : twoDigit) {
          expectAsSnprintf<"%s%s%02u%02u%02u | ">(name, size, year, 12u, day);
          expectAsSnprintf<"%s%s%02u%02u%02u\n ">(name, size, year, day, 1u);
        }
      }
      expectAsSnprintf<"%s%s ">(name, size);
      expectAsSnprintf<"%s%s\n ">(name, size);
    }
  }
}

TEST(FieldFormat, LiteralsPercentSignsAndTextsAsSnprintf) {
  expectAsSnprintf<" ">();
  expectAsSnprintf<"">();
  expectAsSnprintf<"100%% done\n">();
  expectAsSnprintf<"%%%s%%%u%%">(std::string("x"), 7u);
  expectAsSnprintf<"[%s][%s]">(std::string(), std::string("\t\r\n|"));
  expectAsSnprintf<"%s">(std::string(150, 'n'));
}

TEST(FieldFormat, TextEndsAtItsFirstNulAsACStringWould) {
  StringOut out;
  formatFields<"<%s>">(out, std::string_view("AB\0CD", 5));
  EXPECT_EQ(out.text, "<AB>");
}

TEST(FieldFormat, EachPieceGoesToTheOutput) {
  // The output takes the literal runs and the rendered fields one by one.
  struct Pieces {
    std::vector<std::string> got;
    void append(std::string_view piece) { got.emplace_back(piece); }
  } pieces;
  formatFields<"ab%scd%05u">(pieces, std::string_view("XY"), 42u);
  EXPECT_EQ(pieces.got, (std::vector<std::string>{"ab", "XY", "cd", "00042"}));
}

}  // namespace
}  // namespace tolbek
