// The host mapping of the DOS services, seen through build/tolbek: names
// matched without regard to case, the 8.3 wildcard rules, hidden and system
// entries never shown or sent, entries in byte order.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "e2e_util.h"

namespace tolbek::testing {
namespace {

// The closing line break and /EX are added here, so body holds only the rows. The pattern is given
// as the reply shows it: a request for a?.t* is checked against A?.T*.
std::string listing(const std::string& pattern, const std::string& body) {
  return head("N0CALL", "TXT DIR => " + pattern) + crlf(body + "\n/EX\n");
}

// One listed entry: the name filled to 12 characters, the six-character
// size field and the blank after it.
std::string entry(const std::string& name, const std::string& size) {
  // The size is set right in five columns: "4" becomes four blanks, the digit and a blank. The min
  // keeps a longer size from wrapping the unsigned subtraction.
  std::string field = std::string(5 - std::min<std::size_t>(5, size.size()), ' ') + size + " ";
  if (size == "<DIR>") field = "<DIR> ";
  // Needs a name of at most 12 characters, as 12 - name.size() is unsigned and would wrap to a
  // huge fill length.
  return name + std::string(12 - name.size(), ' ') + field + " ";
}

class HostMapping : public ::testing::Test {
 protected:
  void SetUp() override {
    writeConfig({});
    writeFile("TEXT/readme.txt", "123");
    writeFile("TEXT/Notes.TXT", "12");
    writeFile("TEXT/B.TXT", "1");
    writeFile("TEXT/b.txt", "lower");
    writeFile("TEXT/README", "1234");
    writeFile("TEXT/longname.text", "not an 8.3 name");
    writeFile("TEXT/.hidden", "dot name");
    writeFile("TEXT/sp ace.txt", "blank in the name");
    makeDir("TEXT/sub");
    // Opening a FIFO for reading waits for a writer, so a server that opened this entry would hang
    // the run.
    ASSERT_EQ(mkfifo("TEXT/fifo.txt", 0644), 0);
    ASSERT_EQ(symlink("nowhere.txt", "TEXT/broken.txt"), 0);
  }
  RunResult serve(const std::string& title) {
    writeFile("EXPORT.REQ", crlf(requestMessage("N0CALL", title)));
    return runTolbek(dir_.path());
  }
  ScopedTempDir dir_;
};

// B.TXT and b.txt fold to one name and give one entry, with the size 1 of the upper-case file.
// README.TXT is written by hand because it is fourth in its row: a line break stands where entry
// would leave two blanks.
TEST_F(HostMapping, ListingShowsOnlyVisible83NamesInByteOrder) {
  serve("*.*|W");
  EXPECT_EQ(
      readFile("IMPORT.MSG"),
      listing("*.*", " " + entry("B.TXT", "1") + entry("NOTES.TXT", "2") + entry("README", "4") +
                         "README.TXT      3\n " + entry("SUB", "<DIR>")));
}

TEST_F(HostMapping, StarWithoutExtensionMatchesOnlyNamesWithoutOne) {
  serve("*|W");
  EXPECT_EQ(readFile("IMPORT.MSG"),
            listing("*", " " + entry("README", "4") + entry("SUB", "<DIR>")));
}

// The ? may stand for no character, so A.TXT matches as well as AB.TXT, while ABC.TXT is one
// character too long.
TEST_F(HostMapping, QuestionMarksMatchBlanksToo) {
  writeFile("TEXT/AB.TXT", "ab");
  writeFile("TEXT/A.T", "a");
  writeFile("TEXT/A.TXT", "at");
  writeFile("TEXT/ABC.TXT", "abc");
  serve("a?.t*|W");
  EXPECT_EQ(readFile("IMPORT.MSG"),
            listing("A?.T*", " " + entry("A.T", "1") + entry("A.TXT", "2") + entry("AB.TXT", "2")));
}

// The contents tell the two files apart: B.TXT holds 1, b.txt holds lower.
TEST_F(HostMapping, ExactSpellingWinsOverOtherCases) {
  serve("B.TXT|D");
  EXPECT_EQ(readFile("IMPORT.MSG"), head("N0CALL", "TXT XFR => B.TXT") + "1" + crlf("\n/EX\n"));
}

TEST_F(HostMapping, SystemEntriesAreNeverSentAndNeverBlock) {
  writeFile("EXPORT.REQ",
            crlf(requestMessage("N0CALL", "FIFO.TXT|D") + requestMessage("N0CALL", "BROKEN.TXT|D") +
                 requestMessage("N0CALL", "LONGNAME.TEXT|D") + requestMessage("N0CALL", "SUB|D")));
  RunResult r = runTolbek(dir_.path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(readFile("IMPORT.MSG"), noneFound("N0CALL", "TXT XFR => FIFO.TXT") +
                                        noneFound("N0CALL", "TXT XFR => BROKEN.TXT") +
                                        noneFound("N0CALL", "TXT XFR => LONGNAME.TEXT") +
                                        noneFound("N0CALL", "TXT XFR => SUB"));
}

}  // namespace
}  // namespace tolbek::testing
