// tolbek-decode run as a process on captured files in a temporary directory:
// what it writes, what it prints and its exit status.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/station.h"
#include "support/transfer_fixture.h"

namespace tolbek::testing {
namespace {

RunResult decode(const std::string& dir, const std::vector<std::string>& args) {
  return runProgram(TOLBEK_DECODE_BINARY, dir, args);
}

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string out(n, '\0');
  for (char& c : out) c = static_cast<char>(random() & 0xFF);
  return out;
}

std::string join(const std::vector<std::string>& messages, std::size_t from, std::size_t step) {
  std::string out;
  for (std::size_t i = from; i < messages.size(); i += step) out += messages[i];
  return out;
}

// The parts of a binary file, every other one in each of two captures and
// the second capture first, rebuild it in the working directory.
TEST(DecodeE2eTest, RebuildsPartsSpreadOverTwoCaptures) {
  ScopedTempDir dir;
  std::string bytes = randomBytes(5000, 1);
  PartOptions options;
  options.codex = true;
  std::vector<std::string> parts =
      partMessages(encodedFile(bytes, true, "PROG.EXE"), "PROG.CDX", options);
  ASSERT_GT(parts.size(), 3u);
  writeFile("ONE.TXT", crlf("Messages of the day\n" + join(parts, 1, 2)));
  writeFile("TWO.TXT", "More\n" + join(parts, 0, 2) + "End of capture\n");
  RunResult run = decode(dir.path(), {"TWO.TXT", "ONE.TXT"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.console, "PROG.EXE 5000 OK\n");
  EXPECT_TRUE(readFile("PROG.EXE") == bytes);
}

// With -o the files go into that directory, a split text file comes back
// as text under its name without the added '.', and a small encoded file
// sent as one message is found as well.
TEST(DecodeE2eTest, WritesIntoTheOutputDirectory) {
  ScopedTempDir dir;
  makeDir("got");
  std::string text;
  for (int i = 0; i < 50; ++i) text += "Line " + std::to_string(i) + " of the read-me file\n";
  std::string capture = crlf(join(partMessages(text, "README.", PartOptions()), 0, 1) +
                             "SP N0CALL < TOLBEK\nBIN XFR => TINY.BIN\n\n" +
                             encodedFile("tiny", false, "TINY.BIN") + "\n/EX\n");
  writeFile("CAPTURE.TXT", capture);
  RunResult run = decode(dir.path(), {"-o", "got", "CAPTURE.TXT"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(run.console, "README " + std::to_string(text.size()) + " OK\nTINY.BIN 4 OK\n");
  EXPECT_EQ(readFile("got/README"), text);
  EXPECT_EQ(readFile("got/TINY.BIN"), "tiny");
  EXPECT_FALSE(fileExists("README"));
  EXPECT_FALSE(fileExists("TINY.BIN"));
}

// A missing part, a damaged count, an existing file and a name with a path
// each make the status 1 and write nothing for that file; the good files of
// the same run are still written.
TEST(DecodeE2eTest, WritesNothingForABadFile) {
  ScopedTempDir dir;
  std::vector<std::string> parts =
      partMessages(encodedFile(randomBytes(1500, 2), false, "PART.EXE"), "PART.R95", PartOptions());
  ASSERT_EQ(parts.size(), 3u);
  std::vector<std::string> counted = partMessages(
      encodedFile(randomBytes(1500, 3), false, "COUNT.EXE"), "COUNT.R95", PartOptions());
  std::size_t open = counted[0].rfind('<');
  counted[0].replace(open, counted[0].find('>', open) + 1 - open, "<12>");
  makeDir("out");
  writeFile("out/OLD.BIN", "the operator's own");
  writeFile("A.TXT", parts[0] + parts[2] + join(counted, 0, 1));
  writeFile("B.TXT", encodedFile("new", false, "OLD.BIN") + encodedFile("x", false, "../UP.BIN") +
                         encodedFile("x", false, "SUB/IN.BIN") + encodedFile("x", true, ".HIDE") +
                         encodedFile("fine", true, "FINE.BIN"));
  RunResult run = decode(dir.path(), {"-o", "out", "A.TXT", "B.TXT"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.console.substr(0, run.console.find('\n') + 1), "PART.R95 - missing part 2 of 3\n");
  EXPECT_NE(run.console.find("COUNT.R95 - part 1 of 3 counts "), std::string::npos) << run.console;
  EXPECT_NE(run.console.find(", its end line says 12\n"), std::string::npos) << run.console;
  EXPECT_NE(run.console.find("OLD.BIN 3 exists already, not overwritten\n"), std::string::npos);
  EXPECT_NE(run.console.find("../UP.BIN 1 not a plain file name, refused\n"), std::string::npos);
  EXPECT_NE(run.console.find("SUB/IN.BIN 1 not a plain file name, refused\n"), std::string::npos);
  EXPECT_NE(run.console.find(".HIDE 1 not a plain file name, refused\n"), std::string::npos);
  EXPECT_NE(run.console.find("FINE.BIN 4 OK\n"), std::string::npos) << run.console;
  EXPECT_EQ(readFile("out/OLD.BIN"), "the operator's own");
  EXPECT_EQ(readFile("out/FINE.BIN"), "fine");
  for (const char* never : {"out/PART.EXE", "out/PART.R95", "out/COUNT.EXE", "UP.BIN",
                            "out/SUB/IN.BIN", "out/.HIDE", "../UP.BIN"}) {
    EXPECT_FALSE(fileExists(never)) << never;
  }
}

TEST(DecodeE2eTest, RefusesBadUse) {
  ScopedTempDir dir;
  writeFile("CAPTURE.TXT", encodedFile("abc", false, "ABC.BIN"));
  const std::vector<std::vector<std::string>> usage = {
      {}, {"-o"}, {"-o", "out"}, {"-x", "CAPTURE.TXT"}, {"-o", "", "CAPTURE.TXT"}};
  for (const std::vector<std::string>& args : usage) {
    RunResult run = decode(dir.path(), args);
    EXPECT_EQ(run.exitStatus, 2) << (args.empty() ? "" : args[0]);
    EXPECT_EQ(run.console, "");
  }
  EXPECT_FALSE(fileExists("ABC.BIN"));

  // An input that cannot be read, or that holds nothing to rebuild, is a
  // failure; the other inputs are still rebuilt.
  writeFile("EMPTY.TXT", "Nothing here\n/EX\n");
  RunResult run = decode(dir.path(), {"NO-SUCH.TXT", "CAPTURE.TXT"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.console, "ABC.BIN 3 OK\n");
  EXPECT_EQ(readFile("ABC.BIN"), "abc");
  run = decode(dir.path(), {"EMPTY.TXT"});
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.console, "No split transfer or encoded file found\n");

  // After "--" a name that begins with '-' is an input.
  writeFile("-DASH.TXT", encodedFile("dash", true, "DASH.BIN"));
  run = decode(dir.path(), {"--", "-DASH.TXT"});
  EXPECT_EQ(run.exitStatus, 0);
  EXPECT_EQ(readFile("DASH.BIN"), "dash");
}

}  // namespace
}  // namespace tolbek::testing
