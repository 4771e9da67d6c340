/*
 * Each test writes host entries under the working directory, searches them by DOS pattern and
 * compares the names or fields reported. Names and single entries go through two fixture helpers,
 * both of which start their search the same way: afresh, or through the fixture's cache after the
 * directories' times were put back. A test has to make its entries before it starts a search,
 * because the cached run settles the tree at that moment. Expected lists are compared in order, so
 * they check sorting as well as matching.
 */
#include "platform/dir_search.h"

#include <fcntl.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dir_index.h"
#include "support/station.h"

namespace tolbek {
namespace {

using testing::makeDir;
using testing::ScopedTempDir;
using testing::setFileDate;
using testing::writeFile;

using Names = std::vector<std::string>;

// Every search test runs twice: reading the directory afresh, and through a
// DirCache after the directories were made to look settled (their change
// times put back), so that both ways of listing give the same answers.
class DirSearchTest : public ::testing::TestWithParam<bool> {
 protected:
  bool cached() const { return GetParam(); }

  // Puts the modification time of every directory below the working
  // directory (and of itself) years back, a different second each time so
  // that the cache sees each settling as a change.
  void settle() {
    // Counting up first makes the first settling 1000000001 and the next 1000000002, so a
    // directory changed between two searches of one test never returns to a time it had before.
    ++settled_;
    struct timespec when[2];
    when[0].tv_sec = when[1].tv_sec = 1000000000 + settled_;
    when[0].tv_nsec = when[1].tv_nsec = 0;
    std::error_code ec;
    ::utimensat(AT_FDCWD, ".", when, 0);
    // The iterator does not descend into links to directories. Errors go to ec instead of being
    // thrown, and a failed increment ends the walk.
    for (auto it = std::filesystem::recursive_directory_iterator(".", ec);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
      // is_directory follows links, so the second check is what keeps a link to a directory out.
      if (it->is_directory(ec) && !it->is_symlink(ec)) {
        ::utimensat(AT_FDCWD, it->path().c_str(), when, AT_SYMLINK_NOFOLLOW);
      }
    }
  }

  // Settling comes before every cached search, not once per test, since writing, removing or
  // renaming entries in between gives their directory a fresh time again.
  std::unique_ptr<DirSearch> search(std::string_view pattern, uint8_t attributes) {
    if (!cached()) return startDirSearch(pattern, attributes);
    settle();
    return startDirSearch(pattern, attributes, &cache_);
  }

  // Drains the search and keeps the order in which the names came.
  Names found(std::string_view pattern, uint8_t attributes = 0) {
    Names names;
    auto s = search(pattern, attributes);
    EXPECT_NE(s, nullptr);
    FindData d;
    while (s->findNext(d)) names.push_back(d.name.str());
    // A caller may ask again after the end, and the answer has to remain false.
    EXPECT_FALSE(s->findNext(d));  // stays ended
    return names;
  }

  // For patterns that must match exactly one entry: a second match fails the test just as none
  // does.
  FindData only(std::string_view pattern, uint8_t attributes = 0) {
    auto s = search(pattern, attributes);
    FindData d;
    EXPECT_TRUE(s->findNext(d)) << pattern;
    FindData extra;
    EXPECT_FALSE(s->findNext(extra)) << pattern;
    return d;
  }

  ScopedTempDir dir_;
  // The test framework builds a new fixture for each test, so the cache starts empty and is shared
  // only by the searches of that test.
  DirCache cache_;
  long settled_ = 0;
};

// Bool() yields false and then true, and cached() hands that value to the fixture.
INSTANTIATE_TEST_SUITE_P(ReadAfreshOrCached, DirSearchTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Cached" : "Afresh";
                         });

TEST_P(DirSearchTest, AppliesTheWildcardRulesAndReportsUpperCase) {
  for (const char* n : {"ab.txt", "A.T", "a.txt", "abc.txt", "README", "read.me", "Prog.Zip"}) {
    writeFile(std::string("area/") + n, "x");
  }
  struct Case {
    const char* pattern;
    Names names;
  };
  // '?' also matches where no character is left, so A?.T* takes A.T and AB.TXT but not ABC.TXT. A
  // pattern without an extension takes only names without one, hence README alone for "*". Spaces
  // at the end are ignored, and an empty last component finds nothing.
  const std::vector<Case> cases = {
      {"AREA\\A?.T*", {"A.T", "A.TXT", "AB.TXT"}},
      {"area/*", {"README"}},
      {"AREA\\*.*", {"A.T", "A.TXT", "AB.TXT", "ABC.TXT", "PROG.ZIP", "READ.ME", "README"}},
      {"AREA\\*.TXT   ", {"A.TXT", "AB.TXT", "ABC.TXT"}},
      {"AREA\\prog.zip", {"PROG.ZIP"}},
      {"AREA\\PROG.ZIP  ", {"PROG.ZIP"}},
      {"AREA\\NOTHERE.TXT", {}},
      {"AREA\\", {}},
      {"NOAREA\\*.*", {}},
      {"AREA\\*.*\n", {}},  // a control byte names nothing
  };
  for (const Case& c : cases) EXPECT_EQ(found(c.pattern), c.names) << c.pattern;
}

TEST_P(DirSearchTest, PatternsThatBeginWithLettersTakeEveryNameBeginningSo) {
  for (const char* n : {"a", "ab", "AB.TXT", "abc.d", "Abd", "ab_", "ab~.x", "a_b", "a`b", "ac",
                        "b", "_ab", "abcdefgh.ijk", "ABCDEFGHI", "x.ab"}) {
    writeFile(std::string("area/") + n, "x");
  }
  struct Case {
    const char* pattern;
    Names names;
  };
  // '_' (95), '`' (96) and '~' (126) sort after the capital letters, so AB_ follows ABD, and a
  // range of names starting with AB must reach past ABZ to hold them all. ABCDEFGHI has nine
  // letters, is no 8.3 name and never comes, while the ninth letter of a pattern is dropped.
  const std::vector<Case> cases = {
      {"AREA\\AB*.*", {"AB", "AB.TXT", "ABC.D", "ABCDEFGH.IJK", "ABD", "AB_", "AB~.X"}},
      {"AREA\\AB?.*", {"AB", "AB.TXT", "ABC.D", "ABD", "AB_", "AB~.X"}},
      {"AREA\\AB*", {"AB", "ABD", "AB_"}},
      {"AREA\\AB.T?T", {"AB.TXT"}},
      {"AREA\\A*.*",
       {"A", "AB", "AB.TXT", "ABC.D", "ABCDEFGH.IJK", "ABD", "AB_", "AB~.X", "AC", "A_B", "A`B"}},
      {"AREA\\A_*.*", {"A_B"}},
      {"AREA\\ABCDEFGH.*", {"ABCDEFGH.IJK"}},
      {"AREA\\ABCDEFGHI*.*", {"ABCDEFGH.IJK"}},  // the name field holds eight
      {"AREA\\?B*.*", {"AB", "AB.TXT", "ABC.D", "ABCDEFGH.IJK", "ABD", "AB_", "AB~.X"}},
      {"AREA\\*.AB", {"X.AB"}},
      {"AREA\\Z*.*", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(found(c.pattern), c.names) << c.pattern;
}

TEST_P(DirSearchTest, ShowsOnlyValidDosNamesAndHidesDotNames) {
  // Each hidden name breaks one rule: too long a name or extension, two dots, a space, a plus
  // sign, a leading dot, or bytes outside ASCII.
  for (const char* n : {"ok.txt", "toolongname.txt", "two.dots.txt", "has space", "plus+.txt",
                        ".hidden", ".profile.txt", "ext.long", "UPPER.TXT", "caf\xc3\xa9"}) {
    writeFile(std::string("a/") + n, "x");
  }
  // Asking for directories must not bring back one whose name starts with a dot.
  makeDir("a/.git");
  EXPECT_EQ(found("A\\*.*", kAttrReadOnly | kAttrDirectory),
            (Names{".", "..", "OK.TXT", "UPPER.TXT"}));
}

TEST_P(DirSearchTest, DirectoriesComeOnlyWhenAsked) {
  writeFile("a/file.txt", "x");
  makeDir("a/Sub");
  makeDir("a/sub.d");
  EXPECT_EQ(found("A\\*.*", 0), (Names{"FILE.TXT"}));
  // Asking with kAttrReadOnly does not filter: the writable file comes just as it does with 0.
  EXPECT_EQ(found("A\\*.*", kAttrReadOnly), (Names{"FILE.TXT"}));
  EXPECT_EQ(found("A\\*.*", kAttrReadOnly | kAttrDirectory),
            (Names{".", "..", "FILE.TXT", "SUB", "SUB.D"}));
  // "." and ".." match like names without an extension.
  EXPECT_EQ(found("A\\*", kAttrReadOnly | kAttrDirectory), (Names{".", "..", "SUB"}));
  EXPECT_EQ(found("A\\*.TXT", kAttrReadOnly | kAttrDirectory), (Names{"FILE.TXT"}));
  EXPECT_EQ(found("A\\S*.*", kAttrReadOnly | kAttrDirectory), (Names{"SUB", "SUB.D"}));

  FindData sub = only("A\\SUB", kAttrDirectory);
  EXPECT_EQ(sub.attribute, kAttrDirectory);
  // The size is 0 whatever the host reports for the directory itself.
  EXPECT_EQ(sub.size, 0u);
}

// Opening a FIFO for reading waits for a writer, so a search that opened entries to test them
// would hang here instead of failing.
TEST_P(DirSearchTest, NeverReturnsSystemEntriesAndNeverBlocksOnThem) {
  writeFile("a/real.txt", "x");
  ASSERT_EQ(::mkfifo("a/pipe.txt", 0644), 0);
  ASSERT_EQ(::symlink("nowhere", "a/broken.txt"), 0);
  ASSERT_EQ(::symlink("/dev/null", "a/device.txt"), 0);
  ASSERT_EQ(::symlink("real.txt", "a/link.txt"), 0);
  ASSERT_EQ(::symlink("pipe.txt", "a/pipelink.txt"), 0);
  int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(s, 0);
  struct sockaddr_un addr = {};
  addr.sun_family = AF_UNIX;
  // The relative path keeps the name well inside the short sun_path field, however long the
  // temporary directory's own path is. The bind below creates the directory entry.
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "a/sock.txt");
  ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A link to a regular file is that file.
  EXPECT_EQ(found("A\\*.*", kAttrDirectory), (Names{".", "..", "LINK.TXT", "REAL.TXT"}));
  for (const char* n :
       {"A\\PIPE.TXT", "A\\BROKEN.TXT", "A\\DEVICE.TXT", "A\\SOCK.TXT", "A\\PIPELINK.TXT"}) {
    EXPECT_EQ(found(n), Names{}) << n;
  }
  ::close(s);
}

TEST_P(DirSearchTest, HidesRegularFilesTheServerCannotRead) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  writeFile("a/open.txt", "x");
  writeFile("a/closed.txt", "x");
  // Mode 0200 lets the owner write but not read, so the file exists and still must not come, even
  // when asked for by its full name.
  ASSERT_EQ(::chmod("a/closed.txt", 0200), 0);
  EXPECT_EQ(found("A\\*.*"), (Names{"OPEN.TXT"}));
  EXPECT_EQ(found("A\\CLOSED.TXT"), Names{});
}

// The files differ in size, so the size tells which host file was picked. 'R' (82) sorts before
// 'r' (114), so "Read.me" with 2 bytes wins over both other spellings.
TEST_P(DirSearchTest, NamesEqualButForCaseComeOnceAsResolutionPicks) {
  // No upper-case spelling: resolution picks the first in byte order.
  writeFile("a/read.me", "1");
  writeFile("a/Read.me", "22");
  writeFile("a/rEAD.ME", "333");
  // An exact upper-case spelling wins.
  writeFile("a/x.txt", "1");
  writeFile("a/X.TXT", "22");
  EXPECT_EQ(found("A\\*.*"), (Names{"READ.ME", "X.TXT"}));
  EXPECT_EQ(only("A\\R*.*").size, 2u);
  EXPECT_EQ(only("A\\READ.ME").size, 2u);
  EXPECT_EQ(only("A\\read.me").size, 2u);  // the name as reported decides, not as asked
  EXPECT_EQ(only("A\\X.TXT").size, 2u);
  EXPECT_EQ(only("A\\?.TXT").size, 2u);
}

TEST_P(DirSearchTest, PicksResolutionsChoiceEvenWhenItIsNotAFile) {
  // Resolution of READ.ME picks "Read.me", a FIFO: opening READ.ME would
  // fail, so the search does not offer the regular "read.me" in its place.
  ASSERT_EQ(::mkfifo("Read.me", 0644), 0);
  writeFile("read.me", "x");
  EXPECT_EQ(found("*.*"), Names{});
}

// The order is that of the upper-case names: "zz" comes as ZZ, before '`' (96), although a
// lower-case 'z' (122) would follow it. A-B.C precedes A.TXT because '-' is 45 and '.' is 46.
TEST_P(DirSearchTest, EntriesComeInByteOrderOfTheirReportedNames) {
  const Names names = {"~A", "zz", "B-1", "b_1", "B!", "A.TXT", "a", "9", "#", "`", "{}", "A-B.c"};
  for (const std::string& n : names) writeFile("d/" + n, "x");
  EXPECT_EQ(found("D\\*.*"),
            (Names{"#", "9", "A", "A-B.C", "A.TXT", "B!", "B-1", "B_1", "ZZ", "`", "{}", "~A"}));
}

TEST_P(DirSearchTest, ResolvesTheDirectoryPartIgnoringCase) {
  writeFile("Files/Text/notes.txt", "x");
  EXPECT_EQ(found("FILES\\TEXT\\*.*"), Names{"NOTES.TXT"});
  EXPECT_EQ(found("files/text/NOTES.TXT"), Names{"NOTES.TXT"});
  EXPECT_EQ(found(dir_.path() + "/FILES/TEXT/*.TXT"), Names{"NOTES.TXT"});
  // The directory resolves, but "n*" has no extension and so does not match NOTES.TXT.
  EXPECT_EQ(found("C:" + dir_.path() + "\\files\\text\\n*"), Names{});
  EXPECT_EQ(found("*.*", kAttrDirectory), (Names{".", "..", "FILES"}));
}

TEST_P(DirSearchTest, ReportsSizeDateTimeAndReadOnly) {
  writeFile("f.txt", std::string(1234, 'x'));
  setFileDate("f.txt", 1993, 1, 15, 13);
  ASSERT_EQ(::chmod("f.txt", 0444), 0);
  FindData d = only("F.TXT");
  EXPECT_EQ(d.name, "F.TXT");
  EXPECT_EQ(d.size, 1234u);
  EXPECT_EQ(d.attribute, kAttrReadOnly);
  // The date packs years since 1980, month and day: 13 * 512 + 1 * 32 + 15 = 6703. The hour sits
  // in the time from bit 11 up.
  EXPECT_EQ(d.date, ((1993 - 1980) << 9) | (1 << 5) | 15);
  EXPECT_EQ(d.time, 13 << 11);

  ASSERT_EQ(::chmod("f.txt", 0644), 0);
  EXPECT_EQ(only("F.TXT").attribute, 0);

  makeDir("ro");
  ASSERT_EQ(::chmod("ro", 0555), 0);
  EXPECT_EQ(only("RO", kAttrDirectory).attribute, kAttrDirectory | kAttrReadOnly);
}

TEST_P(DirSearchTest, LeavesOutDatesWhenAskedAndNothingElse) {
  writeFile("a.txt", std::string(700, 'x'));
  setFileDate("a.txt", 1993, 1, 15, 13);
  ASSERT_EQ(::chmod("a.txt", 0444), 0);
  makeDir("sub");
  setFileDate("sub", 2001, 2, 3);
  writeFile("b.txt", "x");
  // Both searches are open at once and advance in step, so each entry can be compared with its
  // dated twin.
  auto plain = search("*.*", kAttrDirectory);
  auto dateless = search("*.*", kAttrDirectory);
  FindData first;
  ASSERT_TRUE(dateless->findNext(first));  // ".", which keeps its date
  dateless->leaveOutDates();
  FindData p;
  FindData d;
  ASSERT_TRUE(plain->findNext(p));
  EXPECT_EQ(first.name, p.name.view());
  // Only the date is compared: in the cached run, starting the second search moves the directory's
  // time on by a second.
  EXPECT_EQ(first.date, p.date);
  int dated = 0;
  while (plain->findNext(p)) {
    ASSERT_TRUE(dateless->findNext(d));
    EXPECT_EQ(d.name, p.name.view());
    EXPECT_EQ(d.size, p.size);
    EXPECT_EQ(d.attribute, p.attribute);
    EXPECT_EQ(d.date, 0);
    EXPECT_EQ(d.time, 0);
    // Counting the dated twins shows that the zeros on the other side were left out and not merely
    // absent.
    if (p.date != 0) ++dated;
  }
  EXPECT_FALSE(dateless->findNext(d));
  EXPECT_EQ(dated, 4);  // "..", A.TXT, B.TXT and SUB had dates to leave out
}

TEST_P(DirSearchTest, ClampsDatesToTheDosRange) {
  writeFile("old", "x");
  setFileDate("old", 1975, 6, 1);
  writeFile("new", "x");
  setFileDate("new", 2150, 6, 1);
  FindData old = only("OLD");
  // Times before 1980 become its first midnight, since the year field cannot go below 0.
  EXPECT_EQ(old.date, (0 << 9) | (1 << 5) | 1);
  EXPECT_EQ(old.time, 0);
  FindData fresh = only("NEW");
  // The seven-bit year field ends at 127, the year 2107. Later times become its last moment,
  // 23:59:58, as seconds are stored in steps of two.
  EXPECT_EQ(fresh.date, (127 << 9) | (12 << 5) | 31);
  EXPECT_EQ(fresh.time, (23 << 11) | (59 << 5) | 29);
}

TEST_P(DirSearchTest, SizeBeyond32BitsIsReportedAsTheLargest) {
  writeFile("big.dat", "");
  writeFile("edge.dat", "");
  // This size is 4294967301, which would come out as 5 if its upper bits were simply cut off. The
  // other file has exactly the largest size that fits.
  ASSERT_EQ(::truncate("big.dat", (1LL << 32) + 5), 0);  // sparse: no real space
  ASSERT_EQ(::truncate("edge.dat", (1LL << 32) - 1), 0);
  EXPECT_EQ(only("BIG.DAT").size, 4294967295u);
  EXPECT_EQ(only("EDGE.DAT").size, 4294967295u);
}

}  // namespace
}  // namespace tolbek
