/*
 * Checks how DOS paths are split and mapped onto host paths, against real files in a temporary
 * directory. Tests that touch the disk declare the ScopedTempDir first, because the relative names
 * they then write and resolve must lie in the same directory. Resolving takes each component from
 * the disk in its host spelling, so expected values follow the files written, not the case asked
 * for.
 */
#include "platform/dos_path.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/station.h"

namespace tolbek {
namespace {

using testing::makeDir;
using testing::ScopedTempDir;
using testing::writeFile;

// A failed resolve is recorded without stopping the test, so the caller's own comparison still
// runs on whatever host holds.
std::string resolved(std::string_view dos) {
  std::string host;
  EXPECT_TRUE(resolveDosPath(dos, host)) << dos;
  return host;
}

TEST(DosPath, SplitsBeforeTheLastComponent) {
  struct Case {
    const char* path;
    const char* dir;
    const char* last;
  };
  // In each row dir and last joined give back the path unchanged. A letter before the colon stays
  // with dir, while the digit in "1:X" makes no drive and the whole text is the last component.
  const std::vector<Case> cases = {
      {"TEXT\\*.*", "TEXT\\", "*.*"},
      {"A/B\\C.TXT", "A/B\\", "C.TXT"},
      {"C:*.*", "C:", "*.*"},
      {"C:\\X", "C:\\", "X"},
      {"NAME", "", "NAME"},
      {"\\", "\\", ""},
      {"DIR\\", "DIR\\", ""},
      {"", "", ""},
      {"1:X", "", "1:X"},
  };
  for (const Case& c : cases) {
    DosPathSplit s = splitDosPath(c.path);
    EXPECT_EQ(s.dir, c.dir) << c.path;
    EXPECT_EQ(s.last, c.last) << c.path;
  }
}

TEST(DosPath, ResolvesComponentsIgnoringCase) {
  ScopedTempDir dir;
  writeFile("text/sub/notes.txt", "n");
  writeFile("bin/Prog.Zip", "p");
  struct Case {
    const char* dos;
    const char* host;
  };
  const std::vector<Case> cases = {
      {"TEXT\\SUB\\NOTES.TXT", "text/sub/notes.txt"},
      {"text/sub/notes.txt", "text/sub/notes.txt"},
      {"Text\\Sub/Notes.Txt", "text/sub/notes.txt"},
      {"BIN\\PROG.ZIP", "bin/Prog.Zip"},
      {"TEXT\\", "text/"},
      {"TEXT\\\\SUB\\", "text/sub/"},
      // What matches nothing stays as written, below it too.
      {"TEXT\\NEW.TXT", "text/NEW.TXT"},
      {"MISSING\\TEXT\\NOTES.TXT", "MISSING/TEXT/NOTES.TXT"},
      {"TEXT\\SUB\\..\\SUB\\NOTES.TXT", "text/sub/../sub/notes.txt"},
      {".\\BIN\\PROG.ZIP", "./bin/Prog.Zip"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(resolved(c.dos), c.host) << c.dos;
}

TEST(DosPath, ExactNameWinsElseTheFirstInByteOrder) {
  ScopedTempDir dir;
  // These three names need a case-sensitive file system; elsewhere they would be one file.
  writeFile("read.me", "1");
  writeFile("Read.me", "2");
  writeFile("rEAD.ME", "3");
  EXPECT_EQ(resolved("read.me"), "read.me");
  EXPECT_EQ(resolved("rEAD.ME"), "rEAD.ME");
  // No exact match: "Read.me" < "rEAD.ME" < "read.me" in byte order.
  EXPECT_EQ(resolved("READ.ME"), "Read.me");
  // Being one letter away from "read.me" earns nothing: 'R' (0x52) sorts before 'r' (0x72), so
  // "Read.me" is taken.
  EXPECT_EQ(resolved("reaD.me"), "Read.me");
}

TEST(DosPath, DriveAndLeadingSeparatorMeanTheRoot) {
  ScopedTempDir dir;
  writeFile("Area/File.Txt", "x");
  // Upper-cased, the temporary directory's own path must still resolve.
  std::string upper = dir.path();
  // The cast to unsigned char matters because toupper is undefined for negative values other than
  // EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (char& c : upper)
    if (c == '/') c = '\\';
  const std::string expect = dir.path() + "/Area/File.Txt";
  EXPECT_EQ(resolved(upper + "\\AREA\\FILE.TXT"), expect);
  EXPECT_EQ(resolved("C:" + upper + "\\AREA\\FILE.TXT"), expect);
  EXPECT_EQ(resolved("d:" + upper + "/area/file.txt"), expect);
  EXPECT_EQ(resolved("C:"), "/");
  EXPECT_EQ(resolved("C:\\"), "/");
  EXPECT_EQ(resolved("\\"), "/");
}

TEST(DosPath, ControlBytesNameNoFile) {
  ScopedTempDir dir;
  writeFile("a", "x");
  // The explicit length 2 keeps the NUL; without it the string would be "a", which exists.
  for (std::string bad : {std::string("a\n"), std::string("a\r"), std::string("\ta"),
                          std::string("a\x1f"), std::string("a\0", 2)}) {
    // Starts non-empty to prove that a refusal clears the output.
    std::string host = "left";
    EXPECT_FALSE(resolveDosPath(bad, host));
    EXPECT_TRUE(host.empty());
  }
  std::string host;
  EXPECT_TRUE(resolveDosPath("a\x7f", host));  // DEL is not below 32
}

TEST(DosPath, FindsEntryIgnoringCaseInADirectory) {
  ScopedTempDir dir;
  writeFile("d/xY", "1");
  writeFile("d/XY", "2");
  std::string found;
  EXPECT_TRUE(findEntryIgnoringCase("d/", "xy", found));
  EXPECT_EQ(found, "XY");
  EXPECT_FALSE(findEntryIgnoringCase("d/", "xyz", found));
  EXPECT_FALSE(findEntryIgnoringCase("nodir/", "xy", found));
  // An empty directory text searches the working directory, and a subdirectory counts as an entry.
  EXPECT_TRUE(findEntryIgnoringCase("", "D", found));
  EXPECT_EQ(found, "d");
}

}  // namespace
}  // namespace tolbek
