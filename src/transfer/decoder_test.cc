#include "transfer/decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "support/station.h"
#include "support/transfer_fixture.h"

namespace tolbek {
namespace {

using testing::crlf;
using testing::encodedFile;
using testing::partMessages;
using testing::PartOptions;

std::vector<DecodedFile> decodeAll(const std::vector<std::string>& captures) {
  CaptureDecoder decoder;
  for (const std::string& c : captures) decoder.addCapture(c);
  return decoder.finish();
}

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

std::string allByteValues() {
  std::string out;
  for (int i = 0; i < 256; ++i) out += static_cast<char>(i);
  return out;
}

std::string join(const std::vector<std::string>& messages) {
  std::string out;
  for (const std::string& m : messages) out += m;
  return out;
}

// The three bytes "abc" encoded as a station sends them, written out by
// hand: alone in a message and as part 1 of 1 in both frame formats.
TEST(CaptureDecoderTest, HandWrittenFileDecodesInEveryForm) {
  const std::string radix =
      "(RADIX 95 - [PROG.BIN : 12/21/24])\n"
      "8L3#$\n"
      "(RADIX 95 - END [PROG.BIN : 12/21/24]) <7>\n";
  const std::string codex =
      "(CODEX v1.12D CDX : PROG.BIN 12/21/24)\n"
      "8L3#$\n"
      "(CODEX v1.12D END : PROG.BIN <7>)\n";
  const std::string cases[] = {
      "SP N0CALL < TOLBEK\nBIN XFR => PROG.BIN\n\nTOLBEK\n\n" + radix + "\n/EX\n",
      "SP N0CALL < TOLBEK\nBIN XFR => PROG.BIN\n\nTOLBEK\n\n" + codex + "\n/EX\n",
      "(R95SPLIT - [PROG.R95 : 12/21/24] 001 of 001)\n" + radix +
          "(R95SPLIT - END [PROG.R95 : 12/21/24] 001 of 001 <81>\n/EX\n",
      "(CODEX v1.12D SEQ : PROG.CDX 12/21/24 001 of 001)\n" + codex +
          "(CODEX v1.12D EOS : PROG.CDX 12/21/24 001 of 001 <7>\n/EX\n",
  };
  for (const std::string& text : cases) {
    for (const std::string& capture : {text, crlf(text)}) {
      std::vector<DecodedFile> files = decodeAll({capture});
      ASSERT_EQ(files.size(), 1u) << capture;
      EXPECT_TRUE(files[0].complete) << files[0].problem << "\n" << capture;
      EXPECT_EQ(files[0].name, "PROG.BIN");
      EXPECT_EQ(files[0].data, "abc");
    }
  }
}

// Encoded files of many sizes, sent whole and split with several part
// sizes, the parts shuffled over two captures, with LF and CR LF ends.
TEST(CaptureDecoderTest, RoundTripsEncodedFiles) {
  std::vector<std::string> sources = {"", "\x03", "\xff", "abc", allByteValues()};
  for (std::size_t n : {52u, 53u, 61u, 62u, 63u, 64u, 65u, 66u, 70u, 71u, 140u, 3000u, 20000u}) {
    sources.push_back(randomBytes(n, static_cast<unsigned>(n)));
  }
  sources.push_back(std::string(61, '\0'));
  std::mt19937 shuffle(7);
  for (const std::string& bytes : sources) {
    for (bool codex : {false, true}) {
      std::string encoded = encodedFile(bytes, codex, "DATA.BIN");
      std::string encodedName = codex ? "DATA.CDX" : "DATA.R95";
      std::vector<std::vector<std::string>> sendings = {{"Header\n" + encoded + "\n/EX\n"}};
      for (unsigned k : {1u, 2u, 5u}) {
        PartOptions options;
        options.codex = codex;
        options.k = k;
        sendings.push_back(partMessages(encoded, encodedName, options));
      }
      for (std::vector<std::string>& messages : sendings) {
        std::shuffle(messages.begin(), messages.end(), shuffle);
        std::string first = "BBS capture 1\n";
        std::string second = "BBS capture 2\n";
        for (std::size_t i = 0; i < messages.size(); ++i) {
          (i % 2 ? second : first) += messages[i] + "Msg# 1234 read.\n";
        }
        for (bool dos : {false, true}) {
          std::vector<DecodedFile> files =
              decodeAll({dos ? crlf(first) : first, dos ? crlf(second) : second});
          ASSERT_EQ(files.size(), 1u);
          EXPECT_TRUE(files[0].complete)
              << files[0].problem << " size " << bytes.size() << " codex " << codex;
          EXPECT_EQ(files[0].name, "DATA.BIN");
          EXPECT_TRUE(files[0].data == bytes) << "size " << bytes.size() << " codex " << codex;
        }
      }
    }
  }
}

// Captures are read in blocks and files rebuilt from ranges read again, so
// nothing of the captures' shape may matter: parts spread over three
// captures of CR LF lines with Ctrl-Z bytes anywhere (also between CR and
// LF), lines longer than a block, and frame lines with long runs of blanks.
TEST(CaptureDecoderTest, StreamsCapturesOfAnyShape) {
  std::string bytes = randomBytes(300000, 12);
  std::string encoded = encodedFile(bytes, false, "BIG.BIN");
  std::mt19937 random(13);
  for (unsigned k : {0u, 1u, 20u}) {
    std::vector<std::string> messages = {"Header\n" + encoded + "\n/EX\n"};
    if (k > 0) {
      PartOptions options;
      options.k = k;
      messages = partMessages(encoded, "BIG.R95", options);
    }
    std::shuffle(messages.begin(), messages.end(), random);
    std::vector<std::string> captures(3);
    for (std::size_t i = 0; i < messages.size(); ++i) captures[i % 3] += crlf(messages[i]);
    for (std::string& c : captures) {
      for (int hit = 0; hit < 2000 && !c.empty(); ++hit) {
        c.insert(random() % c.size(), std::string(1 + random() % 3, '\x1a'));
      }
    }
    std::vector<DecodedFile> files = decodeAll(captures);
    ASSERT_EQ(files.size(), 1u) << k;
    EXPECT_TRUE(files[0].complete) << files[0].problem << " k " << k;
    EXPECT_TRUE(files[0].data == bytes) << k;
  }

  // A text of lines longer than a block, split into parts whose ends fall
  // inside them.
  std::string text = std::string(600000, 'L') + "\n" + std::string(700001, 'M');
  for (bool codex : {false, true}) {
    PartOptions options;
    options.codex = codex;
    options.k = 300;
    std::vector<DecodedFile> files =
        decodeAll({crlf(join(partMessages(text, "LONG.TXT", options)))});
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(files[0].complete) << files[0].problem;
    EXPECT_TRUE(files[0].data == text);
  }

  // Trailing blanks after a frame line, however many, leave it a frame line.
  std::string blanks(300000, ' ');
  blanks += "\t";
  std::string abc = "(RADIX 95 - [A.BIN : 12/21/24])" + blanks + "\r\n8L3#$\r\n" +
                    "(RADIX 95 - END [A.BIN : 12/21/24]) <7>" + blanks + "\r\n";
  std::vector<DecodedFile> files = decodeAll({abc});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].complete) << files[0].problem;
  EXPECT_EQ(files[0].data, "abc");
}

std::string lineOf(std::size_t n, char c) { return std::string(n, c) + "\n"; }

// Split text files come back as text under their name without the added
// '.', whatever their lines: long ones read in several pieces, also across
// part boundaries, empty ones, no final line end, and ends that exactly fill
// a part.
TEST(CaptureDecoderTest, RebuildsSplitTextFiles) {
  std::string manyLines;
  for (int i = 0; i < 40; ++i) manyLines += "line " + std::to_string(i) + "\n";
  std::string fourteen;
  for (int i = 0; i < 14; ++i) fourteen += "row " + std::to_string(i) + "\n";
  std::string fourteenOpen = fourteen.substr(0, fourteen.size() - 1);
  // Lines of three pieces: part boundaries fall inside them.
  std::string longLines;
  for (int i = 0; i < 20; ++i) longLines += lineOf(200, static_cast<char>('a' + i));
  const std::string contents[] = {
      "",
      "a\n",
      "no line end",
      "\n\n\n",
      lineOf(77, 'x') + lineOf(78, 'y') + lineOf(79, 'z') + lineOf(80, 'w'),
      lineOf(100, 'q') + lineOf(158, 'r') + lineOf(237, 's') + std::string(200, 't'),
      manyLines,
      manyLines + "the end without a line end",
      fourteen,
      fourteenOpen,
      fourteen + fourteen,
      "tab\there, a lone \r carriage return\n",
      longLines,
      std::string(3000, 'L') + "\n",
      std::string(3000, 'L'),
      std::string(14 * 79, 'F') + "\n",
      std::string(14 * 79, 'F'),
  };
  for (const std::string& content : contents) {
    for (bool codex : {false, true}) {
      for (bool filling : {false, true}) {
        PartOptions options;
        options.codex = codex;
        options.countFillingLastPiece = filling;
        std::vector<DecodedFile> files =
            decodeAll({join(partMessages(content, "README.", options))});
        ASSERT_EQ(files.size(), 1u);
        EXPECT_TRUE(files[0].complete) << files[0].problem << "\n" << content;
        EXPECT_EQ(files[0].name, "README");
        EXPECT_EQ(files[0].data, content) << "codex " << codex;
      }
    }
  }
  std::vector<DecodedFile> files =
      decodeAll({crlf(join(partMessages(manyLines, "NOTES.TXT", PartOptions())))});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].name, "NOTES.TXT");
  EXPECT_EQ(files[0].data, manyLines);
}

std::string replaceFirst(std::string text, const std::string& from, const std::string& to) {
  std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::string withoutLine(std::string text, const std::string& start) {
  std::size_t at = text.find(start);
  EXPECT_NE(at, std::string::npos) << start;
  if (at == std::string::npos) return text;
  return text.erase(at, text.find('\n', at) + 1 - at);
}

// The whole line after the line that holds marker.
std::string lineAfter(const std::string& text, const std::string& marker) {
  std::size_t start = text.find('\n', text.find(marker)) + 1;
  return text.substr(start, text.find('\n', start) + 1 - start);
}

// Every fault is named, and nothing of a faulty file is handed on.
TEST(CaptureDecoderTest, NamesWhatIsMissingOrWrong) {
  std::string bytes = randomBytes(1500, 3);  // 29 lines: 3 parts of K = 1
  std::string radix = encodedFile(bytes, false, "PROG.EXE");
  std::vector<std::string> parts = partMessages(radix, "PROG.R95", PartOptions());
  ASSERT_EQ(parts.size(), 3u);
  std::vector<std::string> six =
      partMessages(encodedFile(randomBytes(4000, 4), false, "B.EXE"), "B.R95", PartOptions());
  ASSERT_EQ(six.size(), 6u);
  std::string alone = "Msg\n" + radix + "/EX\n";
  std::string abc =
      "(RADIX 95 - [A.BIN : 12/21/24])\n8L3#$\n(RADIX 95 - END [A.BIN : 12/21/24]) <7>\n";
  std::string part2Count = parts[1].substr(parts[1].rfind('<'));
  part2Count = part2Count.substr(0, part2Count.find('>') + 1);
  std::string part2Body = lineAfter(parts[1], "(R95SPLIT - [");

  struct Case {
    const char* what;
    std::vector<std::string> captures;
    std::string name;
    std::string problem;
  };
  const Case cases[] = {
      {"part 2 missing", {parts[0] + parts[2]}, "PROG.R95", "missing part 2 of 3"},
      {"parts missing", {six[0] + six[3] + six[5]}, "B.R95", "missing parts 2-3, 5 of 6"},
      {"count changed",
       {parts[0] + replaceFirst(parts[1], part2Count, "<1>") + parts[2]},
       "PROG.R95",
       "part 2 of 3 counts "},
      {"frame line lost",
       {parts[0] + withoutLine(parts[1], "(R95SPLIT - [") + parts[2]},
       "PROG.R95",
       "missing part 2 of 3"},
      {"body line lost",
       {parts[0] + withoutLine(parts[1], part2Body) + parts[2]},
       "PROG.R95",
       "part 2 of 3 counts "},
      {"body character lost",
       {parts[0] + replaceFirst(parts[1], part2Body, part2Body.substr(1)) + parts[2]},
       "PROG.R95",
       "part 2 of 3 counts "},
      {"last end line lost",
       {parts[0] + parts[1] + withoutLine(parts[2], "(R95SPLIT - END")},
       "PROG.R95",
       "part 3 of 3 has no end line"},
      {"first end line lost",
       {withoutLine(parts[0], "(R95SPLIT - END") + parts[1] + parts[2]},
       "PROG.R95",
       "part 1 of 3 has no end line"},
      {"beyond m",
       {parts[0] + parts[1] + parts[2] +
        replaceFirst(replaceFirst(parts[2], "003 of", "004 of"), "003 of", "004 of")},
       "PROG.R95",
       "part 4 beyond 3"},
      {"no end frame", {withoutLine(alone, "(RADIX 95 - END")}, "PROG.EXE", "no end frame line"},
      {"body count",
       {replaceFirst(abc, "<7>", "<9>")},
       "A.BIN",
       "body count 7, its end frame line says 9"},
      {"body count not a number",
       {replaceFirst(abc, "<7>", "<7x>")},
       "A.BIN",
       "its end frame line holds no body count"},
      {"character dropped", {replaceFirst(abc, "8L3", "83")}, "A.BIN", "body count 6, its"},
      {"character outside the code",
       {replaceFirst(abc, "8L3",
                     "8\x7f"
                     "3")},
       "A.BIN",
       "outside the code"},
      {"bit count", {replaceFirst(abc, "#$", "#'")}, "A.BIN", "bit-count character"},
      {"remainder", {replaceFirst(abc, "#$", "0$")}, "A.BIN", "remainder character"},
      {"bits not whole", {replaceFirst(abc, "#$", "#%")}, "A.BIN", "whole byte"},
      {"too short",
       {replaceFirst(replaceFirst(abc, "8L3#$", "$"), "<7>", "<3>")},
       "A.BIN",
       "too short"},
      {"end frame with text behind it",
       {replaceFirst(abc, "<7>", "<7> and more")},
       "A.BIN",
       "no end frame line"},
      {"file ends before the last part",
       {"(R95SPLIT - [T.TXT : 1] 001 of 002)\nab(R95SPLIT - END [T.TXT : 1] 001 of 002 <1>\n"
        "(R95SPLIT - [T.TXT : 1] 002 of 002)\ncd\n(R95SPLIT - END [T.TXT : 1] 002 of 002 <2>\n"},
       "T.TXT",
       "part 1 of 2 ends the file before its last part"},
      {"end frame names another file",
       {replaceFirst(abc, "END [A.BIN", "END [B.BIN")},
       "A.BIN",
       "another file"},
      {"end frame of another date",
       {replaceFirst(abc, "END [A.BIN : 12/21/24]", "END [A.BIN : 12/22/24]")},
       "A.BIN",
       "another file"},
  };
  for (const Case& c : cases) {
    std::vector<DecodedFile> files = decodeAll(c.captures);
    ASSERT_EQ(files.size(), 1u) << c.what;
    EXPECT_FALSE(files[0].complete) << c.what;
    EXPECT_EQ(files[0].name, c.name) << c.what;
    EXPECT_NE(files[0].problem.find(c.problem), std::string::npos)
        << c.what << ": " << files[0].problem;
    EXPECT_TRUE(files[0].data.empty()) << c.what;
  }
}

// A part that is missing, has no end line or counts other lines than it
// holds may have been cut or dropped by a BBS at a line that begins /EX or
// /AB: the problem says so, and for an encoded file that the other format
// gives other lines. Damage of another kind gets no such word.
TEST(CaptureDecoderTest, SaysWhenABbsMayHaveCutAPart) {
  const std::string encodedHint =
      "; a BBS may have cut or dropped a message at an encoded line that begins /EX or /AB: "
      "asking again with the other format (/C or without) gives other lines";
  const std::string textHint =
      "; a BBS may have cut or dropped a message at a line that begins /EX or /AB";
  std::string radix = encodedFile(randomBytes(1500, 14), false, "PROG.EXE");
  std::vector<std::string> parts = partMessages(radix, "PROG.R95", PartOptions());
  ASSERT_EQ(parts.size(), 3u);
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\n";
  std::vector<std::string> textParts = partMessages(text, "NOTES.TXT", PartOptions());
  ASSERT_EQ(textParts.size(), 3u);
  // Part 2 cut after its third line, its rest captured as a message apart.
  std::size_t third = 0;
  for (int i = 0; i < 9; ++i) third = parts[1].find('\n', third) + 1;
  std::string cutApart =
      parts[1].substr(0, third) + "/EX\nSP N0CALL < BBS\nrest\n\n" + parts[1].substr(third);
  std::string abc =
      "(RADIX 95 - [A.BIN : 12/21/24])\n8L3#$\n(RADIX 95 - END [A.BIN : 12/21/24]) <7>\n";
  struct Case {
    const char* what;
    std::string capture;
    std::string hint;  // empty: none
  };
  const Case cases[] = {
      {"missing", parts[0] + parts[2], encodedHint},
      {"no end line", withoutLine(parts[0], "(R95SPLIT - END") + parts[1] + parts[2], encodedHint},
      {"cut apart", parts[0] + cutApart + parts[2], encodedHint},
      {"text part missing", textParts[0] + textParts[1], textHint},
      {"one message without its end", withoutLine(abc, "(RADIX 95 - END"), encodedHint},
      {"one message of other lines", replaceFirst(abc, "8L3#$", "8L3#$\nxx"), encodedHint},
      {"count not a number", replaceFirst(abc, "<7>", "<7x>"), ""},
      {"bits not whole", replaceFirst(abc, "#$", "#%"), ""},
      {"end frame of another file", replaceFirst(abc, "END [A.BIN", "END [B.BIN"), ""},
  };
  for (const Case& c : cases) {
    std::vector<DecodedFile> files = decodeAll({c.capture});
    ASSERT_EQ(files.size(), 1u) << c.what;
    ASSERT_FALSE(files[0].complete) << c.what;
    const std::string& problem = files[0].problem;
    bool hinted = problem.size() > c.hint.size() &&
                  problem.compare(problem.size() - c.hint.size(), c.hint.size(), c.hint) == 0;
    if (c.hint.empty()) {
      EXPECT_EQ(problem.find("a BBS may"), std::string::npos) << c.what << ": " << problem;
    } else {
      EXPECT_TRUE(hinted) << c.what << ": " << problem;
    }
  }
}

// A CODEX v1.12D part count is checked as exactly as a R95SPLIT one: the
// first piece of part 1 and the file's last piece are not counted.
TEST(CaptureDecoderTest, ChecksCodexCountsExactly) {
  std::string encoded = encodedFile(randomBytes(1700, 5), true, "PROG.EXE");
  PartOptions options;
  options.codex = true;
  std::vector<std::string> parts = partMessages(encoded, "PROG.CDX", options);
  ASSERT_EQ(parts.size(), 3u);
  ASSERT_NE(parts[2].find("(CODEX v1.12D END"), std::string::npos);  // part 3 holds pieces
  // One more or less than the sender counts, in each part.
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::size_t open = parts[i].rfind('<');
    std::size_t close = parts[i].find('>', open);
    unsigned count = std::stoul(parts[i].substr(open + 1, close - open - 1));
    for (unsigned wrong : {count - 1, count + 1, count + static_cast<unsigned>(encoded.size())}) {
      std::vector<std::string> damaged = parts;
      damaged[i].replace(open + 1, close - open - 1, std::to_string(wrong));
      std::vector<DecodedFile> files = decodeAll({join(damaged)});
      ASSERT_EQ(files.size(), 1u);
      EXPECT_FALSE(files[0].complete) << "part " << i + 1 << " count " << wrong;
    }
  }
  // The last part with its last piece counted after all.
  std::string last = parts[2];
  std::size_t open = last.rfind('<');
  std::size_t close = last.find('>', open);
  unsigned count = std::stoul(last.substr(open + 1, close - open - 1));
  std::size_t endFrame = encoded.rfind("(CODEX v1.12D END");
  unsigned share = static_cast<unsigned>(encoded.size() - endFrame) + 1;
  last.replace(open + 1, close - open - 1, std::to_string(count + share));
  std::vector<DecodedFile> files = decodeAll({parts[0] + parts[1] + last});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_FALSE(files[0].complete);
  EXPECT_NE(files[0].problem.find("part 3 of 3 counts"), std::string::npos) << files[0].problem;
}

// A part found twice is taken once; a damaged copy gives way to a good one;
// other text between and around the parts does not matter.
TEST(CaptureDecoderTest, TakesOneGoodCopyOfEveryPart) {
  std::string bytes = randomBytes(1500, 6);
  std::vector<std::string> parts =
      partMessages(encodedFile(bytes, false, "PROG.EXE"), "PROG.R95", PartOptions());
  std::string damaged = parts[1];
  damaged.erase(damaged.find('\n', damaged.find("(R95SPLIT - [")) + 3, 1);
  std::string capture = "From the BBS\n" + parts[0] + "SP ALL @ WW < N0CALL\nHello\n/EX\n" +
                        damaged + parts[2] + parts[0] + "(R95SPLIT - [PROG.R95 : 12/21/24] 0" +
                        "\n" + parts[1] + "Bye\n";
  std::vector<DecodedFile> files = decodeAll({capture});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].complete) << files[0].problem;
  EXPECT_TRUE(files[0].data == bytes);
}

// Two transfers of the same name on different days, and several files in
// one capture, are told apart and reported in the order they come.
TEST(CaptureDecoderTest, KeepsTransfersApart) {
  std::string a = encodedFile("first", false, "A.BIN", "12/20/24");
  std::string b = encodedFile("second", false, "A.BIN", "12/21/24");
  std::vector<std::string> pa = partMessages(a, "A.R95", PartOptions(), "12/20/24");
  std::vector<std::string> pb = partMessages(b, "A.R95", PartOptions(), "12/21/24");
  std::string c = encodedFile("third", true, "C.BIN");
  std::vector<DecodedFile> files = decodeAll({pb[0] + "\n" + c + pa[0]});
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0].data, "second");
  EXPECT_EQ(files[1].name, "C.BIN");
  EXPECT_EQ(files[1].data, "third");
  EXPECT_EQ(files[2].data, "first");
  EXPECT_TRUE(files[0].complete && files[1].complete && files[2].complete);
}

// Outside input at its worst: huge and overlong numbers, m of zero, long
// lines, frame lines without their ends, and random damage. Nothing breaks,
// and nothing is allocated for part numbers that never came.
TEST(CaptureDecoderTest, SurvivesHostileText) {
  const std::string hostile[] = {
      "(R95SPLIT - [X.R95 : 12/21/24] 4294967295 of 4294967295)\nabc\n"
      "(R95SPLIT - END [X.R95 : 12/21/24] 4294967295 of 4294967295 <2>\n",
      "(R95SPLIT - [X.R95 : 12/21/24] 001 of 4294967295)\nabc\n"
      "(R95SPLIT - END [X.R95 : 12/21/24] 001 of 4294967295 <2>\n",
      "(R95SPLIT - [X.R95 : 12/21/24] 000 of 000)\n(R95SPLIT - END [X.R95 : 12/21/24] 000 of 000 "
      "<0>\n",
      "(CODEX v1.12D SEQ : X 1 99999999999999999999 of 002)\n",
      "(CODEX v1.12D SEQ : X 1 00000000000000000000000000001 of 1)\nx\n",
      "(RADIX 95 - [X : 1])\n" + std::string(100000, '~') + "\n",
      "(RADIX 95 - [X : 1])\n(RADIX 95 - END [X : 1]) <0>\n",
      "(RADIX 95 - [X : 1])\n(RADIX 95 - END [X : 1]) <99999999999999999999999>\n",
      "(CODEX v1.12D CDX : X 1)\n\n\n(CODEX v1.12D END : X <4>)\n",
      std::string(300, '(') + "(R95SPLIT - [" + std::string(1000, 'A') + " : 1] 001 of 001)\n",
      "(R95SPLIT - [X : 1] 001 of 001)\n" + std::string(5000, 'x') +
          "(R95SPLIT - END [X : 1] 001 of 001 <1>\n",
      "(R95SPLIT - [X : 1] 001 of 001)\nab(R95SPLIT - END [X : 1] 001 of 001 <1>   \n",
      std::string("\0\r\n\r\r\n\x1a\x1a(", 10),
  };
  for (const std::string& text : hostile) {
    std::vector<DecodedFile> files = decodeAll({text, crlf(text)});
    for (const DecodedFile& f : files) {
      EXPECT_TRUE(f.complete || !f.problem.empty()) << f.name;
    }
  }
  std::vector<DecodedFile> files = decodeAll({hostile[1]});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].problem.find("missing parts 2-4294967295 of 4294967295"), std::string::npos)
      << files[0].problem;
  files = decodeAll({hostile[0]});
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0].problem.find("missing parts 1-4294967294"), std::string::npos)
      << files[0].problem;

  // Random damage to a real transfer: every byte may change, go or double.
  std::string clean = join(partMessages(encodedFile(randomBytes(700, 8), true, "P.EXE"), "P.CDX",
                                        PartOptions{true, 1, false}));
  std::mt19937 random(9);
  for (int round = 0; round < 400; ++round) {
    std::string text = clean;
    for (int hit = 0; hit < 3; ++hit) {
      std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text[at] = static_cast<char>(random() & 0xFF);
          break;
        case 1:
          text.erase(at, 1);
          break;
        default:
          text.insert(at, 1, text[at]);
      }
    }
    decodeAll({text});
  }
}

}  // namespace
}  // namespace tolbek
