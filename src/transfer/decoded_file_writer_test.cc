#include "transfer/decoded_file_writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/posix_env.h"
#include "support/station.h"

namespace tolbek {
namespace {

TEST(DecoderNamesTest, TakesOnlyPlainFileNames) {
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

DecodedFile good(const std::string& name, const std::string& data) {
  DecodedFile f;
  f.name = name;
  f.complete = true;
  f.data = data;
  return f;
}

// Rebuilt files go into the directory under their own name, never over an
// existing file and never elsewhere, with one report line each.
TEST(WriteDecodedFilesTest, WritesOnlyNewPlainFiles) {
  testing::ScopedTempDir dir;
  testing::makeDir("out");
  testing::writeFile("out/OLD.BIN", "keep me");
  PosixEnv env;
  HostDirectorySink sink(env, "out");
  DecodedFile broken;
  broken.name = "LOST.BIN";
  broken.problem = "missing part 2 of 3";
  DecodedFile control = good("BAD\x1b[2J.BIN", "x");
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
  const std::vector<std::string> expected = {
      "NEW.BIN 3 OK",
      "OLD.BIN 11 exists already, not overwritten",
      "../ESCAPE.BIN 1 not a plain file name, refused",
      "LOST.BIN - missing part 2 of 3",
      "NEW.BIN 3 OK (found again, same bytes)",
      "NEW.BIN 11 exists already, not overwritten",
      "BAD+[2J.BIN 1 not a plain file name, refused",
      "EMPTY 0 OK",
  };
  EXPECT_EQ(summary.lines, expected);
  EXPECT_FALSE(summary.allRebuilt);
  EXPECT_EQ(testing::readFile("out/NEW.BIN"), std::string("\0\1\2", 3));
  EXPECT_EQ(testing::readFile("out/OLD.BIN"), "keep me");
  EXPECT_TRUE(testing::fileExists("out/EMPTY"));
  EXPECT_FALSE(testing::fileExists("ESCAPE.BIN"));
  EXPECT_FALSE(testing::fileExists("out/LOST.BIN"));

  WriteSummary fine = writeDecodedFiles({good("ONE", "1"), good("TWO", "2")}, sink);
  EXPECT_TRUE(fine.allRebuilt);
  EXPECT_EQ(fine.lines, (std::vector<std::string>{"ONE 1 OK", "TWO 1 OK"}));
}

// A name that stands for a directory, a link or a device is not written
// through, and a missing output directory makes nothing.
TEST(WriteDecodedFilesTest, NeverWritesThroughOtherEntries) {
  testing::ScopedTempDir dir;
  testing::makeDir("out/SUB.BIN");
  testing::writeFile("target", "old");
  ASSERT_EQ(symlink("../target", "out/LINK.BIN"), 0);
  ASSERT_EQ(symlink("../nowhere", "out/DANGLE.BIN"), 0);
  PosixEnv env;
  HostDirectorySink sink(env, "out");
  EXPECT_EQ(sink.create("SUB.BIN", "x"), CreateResult::kFailed);
  EXPECT_NE(sink.create("LINK.BIN", "x"), CreateResult::kWritten);
  EXPECT_NE(sink.create("DANGLE.BIN", "x"), CreateResult::kWritten);
  EXPECT_EQ(testing::readFile("target"), "old");
  EXPECT_FALSE(testing::fileExists("nowhere"));
  HostDirectorySink missing(env, "no/such/dir");
  EXPECT_EQ(missing.create("A.BIN", "x"), CreateResult::kFailed);
}

}  // namespace
}  // namespace tolbek
