/*
 * Tests the rule for names on a table, and the writing on real files in a temporary directory. The
 * writing tests first lay out what is in the way (an old file, a directory, links), then write
 * through a HostDirectorySink. They look at both sides of the result: the report lines or
 * CreateResult, and what the directory holds afterwards. Paths are relative, so each test needs
 * its ScopedTempDir before it touches a file.
 */
#include "transfer/decoded_file_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include <string>
#include <utility>
#include <vector>

#include "support/station.h"

namespace tolbek {
namespace {

TEST(DecoderNamesTest, TakesOnlyPlainFileNames) {
  // Most of the refused names break one rule each, so a rule that is dropped shows up by name. The
  // last two stand on either side of the length limit, 64 and 65.
  const std::pair<std::string, bool> cases[] = {
      {"PROG.EXE", true},
      {"README", true},
      {"A", true},
      {"a-b_c~1.{}!", true},
      {"", false},
      {".PROFILE", false},
      {".", false},
      {"..", false},
      {"A..B", false},
      {"../PROG.EXE", false},
      {"SUB/PROG.EXE", false},
      {"SUB\\PROG.EXE", false},
      {"C:PROG.EXE", false},
      {"/etc/passwd", false},
      {"PROG\x01.EXE", false},
      {"PROG\x7f", false},
      {"A B", false},
      {"A*", false},
      {"A?", false},
      {"A\"B", false},
      {"A<B", false},
      {"A>B", false},
      {"A|B", false},
      {"\xc3\xa9.TXT", false},
      {std::string(64, 'A'), true},
      {std::string(65, 'A'), false},
  };
  for (const auto& [name, plain] : cases) EXPECT_EQ(isPlainFileName(name), plain) << name;
}

// A file as a full rebuild leaves it: complete, so its problem text is not used.
DecodedFile good(const std::string& name, const std::string& data) {
  DecodedFile f;
  f.name = name;
  f.complete = true;
  f.data = data;
  return f;
}

std::vector<std::string> textsOf(const WriteSummary& summary) {
  std::vector<std::string> texts;
  for (const ReportLine& line : summary.lines) texts.push_back(line.text);
  return texts;
}

// Rebuilt files go into the directory under their own name, never over an
// existing file and never elsewhere, with one report line each; only the
// rebuilt ones are not problems.
TEST(WriteDecodedFilesTest, WritesOnlyNewPlainFiles) {
  testing::ScopedTempDir dir;
  testing::makeDir("out");
  // Here before any sink is made, so the writer learns of it only when it tries to give the name.
  testing::writeFile("out/OLD.BIN", "keep me");
  HostDirectorySink sink("out");
  DecodedFile broken;
  broken.name = "LOST.BIN";
  broken.problem = "missing part 2 of 3";
  // Only the ESC byte is a control byte and shows as '+'; the "[2J" behind it is printable and
  // stays in the report.
  DecodedFile control = good("BAD\x1b[2J.BIN", "x");
  // NEW.BIN comes three times: the first is written, the second has the same bytes and is no
  // problem, the third differs and is refused. The length 3 is given because the data begins with
  // a zero byte, where a plain literal would end.
  std::vector<DecodedFile> files = {
      good("NEW.BIN", std::string("\0\1\2", 3)),
      good("OLD.BIN", "replacement"),
      good("../ESCAPE.BIN", "x"),
      broken,
      good("NEW.BIN", std::string("\0\1\2", 3)),
      good("NEW.BIN", "other bytes"),
      control,
      good("EMPTY", ""),
  };
  WriteSummary summary = writeDecodedFiles(files, sink);
  // The size is that of the bytes rebuilt, not of the file on disk: OLD.BIN holds 7 bytes, yet its
  // line says 11.
  const std::vector<std::string> expected = {
      "NEW.BIN 3 rebuilt, counts match",
      "OLD.BIN 11 exists already, not overwritten",
      "../ESCAPE.BIN 1 not a plain file name, refused",
      "LOST.BIN - missing part 2 of 3",
      "NEW.BIN 3 rebuilt, counts match (found again, same bytes)",
      "NEW.BIN 11 exists already, not overwritten",
      "BAD+[2J.BIN 1 not a plain file name, refused",
      "EMPTY 0 rebuilt, counts match",
  };
  EXPECT_EQ(textsOf(summary), expected);
  const bool problems[] = {false, true, true, true, false, true, true, false};
  for (std::size_t i = 0; i < summary.lines.size(); ++i) {
    EXPECT_EQ(summary.lines[i].problem, problems[i]) << summary.lines[i].text;
  }
  EXPECT_FALSE(summary.allRebuilt);
  EXPECT_EQ(testing::readFile("out/NEW.BIN"), std::string("\0\1\2", 3));
  EXPECT_EQ(testing::readFile("out/OLD.BIN"), "keep me");
  EXPECT_TRUE(testing::fileExists("out/EMPTY"));
  // Seen from out, "../ESCAPE.BIN" would have landed here in the working directory.
  EXPECT_FALSE(testing::fileExists("ESCAPE.BIN"));
  EXPECT_FALSE(testing::fileExists("out/LOST.BIN"));

  // The names written are remembered for one call only, so this call starts afresh on the same
  // sink and the earlier problems do not touch its allRebuilt.
  WriteSummary fine = writeDecodedFiles({good("ONE", "1"), good("TWO", "2")}, sink);
  EXPECT_TRUE(fine.allRebuilt);
  EXPECT_EQ(textsOf(fine), (std::vector<std::string>{"ONE 1 rebuilt, counts match",
                                                     "TWO 1 rebuilt, counts match"}));

  // Told to replace, the sink replaces a file, but a second file of the same
  // name in one run still does not replace the first.
  HostDirectorySink replacing("out", true);
  // The second OLD.BIN is compared with the first and differs, so it is reported without ever
  // reaching the sink's replace setting.
  WriteSummary replaced =
      writeDecodedFiles({good("OLD.BIN", "replacement"), good("OLD.BIN", "third")}, replacing);
  EXPECT_EQ(textsOf(replaced),
            (std::vector<std::string>{"OLD.BIN 11 rebuilt, counts match",
                                      "OLD.BIN 5 exists already, not overwritten"}));
  EXPECT_EQ(testing::readFile("out/OLD.BIN"), "replacement");
  // Nothing else is left in the directory: no temporary file.
  EXPECT_EQ(testing::entriesOf("out"),
            (std::vector<std::string>{"EMPTY", "NEW.BIN", "OLD.BIN", "ONE", "TWO"}));
}

// A name that stands for a directory, a link or a device is not written
// through, also when replacing; a missing output directory makes nothing,
// and says why.
TEST(WriteDecodedFilesTest, NeverWritesThroughOtherEntries) {
  testing::ScopedTempDir dir;
  testing::makeDir("out/SUB.BIN");
  testing::writeFile("target", "old");
  // A link's target is looked up from the directory of the link, so this one leads to the file
  // beside out, and the next to a name that does not exist.
  ASSERT_EQ(symlink("../target", "out/LINK.BIN"), 0);
  ASSERT_EQ(symlink("../nowhere", "out/DANGLE.BIN"), 0);
  std::string error;
  for (bool replace : {false, true}) {
    HostDirectorySink sink("out", replace);
    // A directory of that name gives kFailed and not kExists, with replace or without it.
    EXPECT_EQ(sink.create("SUB.BIN", "x", error), CreateResult::kFailed);
    EXPECT_EQ(error, "Is a directory");
    // Only "not written" is asked for, so kExists and kFailed both pass. The replacing case for
    // the link comes below, because it changes the directory.
    if (!replace) {
      EXPECT_NE(sink.create("LINK.BIN", "x", error), CreateResult::kWritten);
      EXPECT_NE(sink.create("DANGLE.BIN", "x", error), CreateResult::kWritten);
    }
  }
  EXPECT_EQ(testing::readFile("target"), "old");
  // Writing through the dangling link would have made this file.
  EXPECT_FALSE(testing::fileExists("nowhere"));
  HostDirectorySink replacing("out", true);
  EXPECT_EQ(replacing.create("LINK.BIN", "new", error), CreateResult::kWritten);
  // The old text here and the new one under LINK.BIN show together that the link itself was
  // replaced by a file and its target left alone.
  EXPECT_EQ(testing::readFile("target"), "old");
  EXPECT_EQ(testing::readFile("out/LINK.BIN"), "new");
  // Making the sink asks nothing of the directory; the failure comes from begin(), and create
  // passes its reason on.
  HostDirectorySink missing("no/such/dir");
  EXPECT_EQ(missing.create("A.BIN", "x", error), CreateResult::kFailed);
  EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace tolbek
