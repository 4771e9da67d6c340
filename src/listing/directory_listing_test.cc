// Tests of the directory listing on real stations: the body layout with and
// without dates, the size and date fields, the date filter, the entries that
// are left out, and the life of "ZIPLZH.LST".
#include "listing/directory_listing.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/listing_fixture.h"

namespace tolbek::testing {
namespace {

// Directories need a date of their own because writeDatedEntry filters and prints them just as it
// does files. makeDir comes first so that there is a path for setFileDate to date.
void makeDirWithDate(const std::string& path, int year, int month, int day) {
  makeDir(path);
  setFileDate(path, year, month, day);
}

// The rows sit on both sides of each change of unit. 10000 is the last size shown in bytes and
// fills all five places; 10001 / 1000 gives 10K. 9999999 / 1000 is 9999, the largest value four
// places hold before K, and one byte more turns to M. The divisions cut rather than round, so
// 12999999 still shows 12M.
TEST(FormatSizeText, BuildsTheSixCharacterField) {
  struct Case {
    uint32_t size;
    const char* field;
  };
  const Case cases[] = {
      {0, "    0 "},        {812, "  812 "},      {9999, " 9999 "},     {10000, "10000 "},
      {10001, "  10K "},    {35210, "  35K "},    {1234567, "1234K "},  {9999999, "9999K "},
      {10000000, "  10M "}, {12000000, "  12M "}, {12999999, "  12M "}, {4294967295u, "4294M "},
  };
  // Each row's size is added to the failure message, as the loop would otherwise not tell which
  // row failed.
  for (const Case& c : cases) EXPECT_EQ(formatSizeText(c.size).view(), c.field) << c.size;
}

// The year is taken modulo 100, so 2000 becomes 0 and 2107 becomes 7; the leading zero is left to
// the %02u of the print. The word counts years from 1980, so 2044 is year 64, the first to need
// bit 15. A word of 0 is no real date and yields 80, 0, 0 rather than an error.
TEST(SplitDosDate, SplitsYearMonthAndDay) {
  struct Case {
    uint16_t date;
    unsigned year, month, day;
  };
  const Case cases[] = {
      {dosDate(1993, 1, 15), 93, 1, 15},   {dosDate(1980, 1, 1), 80, 1, 1},
      {dosDate(1999, 12, 31), 99, 12, 31}, {dosDate(2000, 1, 1), 0, 1, 1},
      {dosDate(2001, 2, 3), 1, 2, 3},  // prints as 010203
      {dosDate(2026, 12, 23), 26, 12, 23}, {dosDate(2043, 12, 31), 43, 12, 31},
      {dosDate(2044, 1, 1), 44, 1, 1},  // the top bit of the word set
      {dosDate(2107, 12, 31), 7, 12, 31},  {0, 80, 0, 0},
  };
  for (const Case& c : cases) {
    ListingDate split = splitDosDate(c.date);
    EXPECT_EQ(split.year, c.year) << c.date;
    EXPECT_EQ(split.month, c.month) << c.date;
    EXPECT_EQ(split.day, c.day) << c.date;
  }
}

class DirectoryListingTest : public ::testing::Test {
 protected:
  /// A directory, a small file, a large one and two archives, handed out in this order.
  void makeMixedArea() {
    makeDirWithDate("AREA/GAMES", 1994, 12, 3);
    makeSizedFile("AREA/NOTE.TXT", 812, 1993, 1, 15);
    makeSizedFile("AREA/BIG.DAT", 1234567, 1994, 12, 3);
    makeSizedFile("AREA/PACK.ZIP", 35210, 1992, 7, 9);
    makeSizedFile("AREA/SRC.LZH", 620, 1993, 1, 2);
    // The order is fixed here because the line layout depends on it: which entry lands in the last
    // slot decides whose field loses its blank and where the line breaks.
    station.env.order = {"GAMES", "NOTE.TXT", "BIG.DAT", "PACK.ZIP", "SRC.LZH"};
  }

  ListingStation station;
};

// The first blank comes from listEntries, before any entry. PACK.ZIP takes slot 4, so its "  35K "
// is cut to five characters and followed by a line break and the blank that opens the next line.
// SRC.LZH then starts again at slot 1 and keeps both its size's blank and the separator. Without
// /V the two archives are ordinary entries.
TEST_F(DirectoryListingTest, MixedEntriesFourToALine) {
  makeMixedArea();
  EXPECT_EQ(station.list("AREA\\", {}),
            crlf(" GAMES       <DIR>  NOTE.TXT      812  BIG.DAT     1234K  PACK.ZIP      35K\n"
                 " SRC.LZH       620  \n"
                 "/EX\n"));
  EXPECT_FALSE(station.noneFound);
}

// The third entry written ends its line without " | ". BIG.DAT is third here, and SRC.LZH, dated
// one day after the request date, passes the filter and opens the second line.
TEST_F(DirectoryListingTest, MixedEntriesWithDatesThreeToALine) {
  makeMixedArea();
  ListingRequest request;
  request.withDates = true;
  request.sinceDate = dosDate(1993, 1, 1);
  // PACK.ZIP (920709) is older than the request date and takes no place.
  EXPECT_EQ(station.list("AREA\\", request),
            crlf(" GAMES       <DIR> 941203 | NOTE.TXT      812 930115 | BIG.DAT     1234K 941203\n"
                 " SRC.LZH       620 930102 | \n"
                 "/EX\n"));
}

// The break after a full line already carries the blank of the next line, since listEntry cannot
// know whether another entry follows. When none does, that blank stands alone before the end mark.
TEST_F(DirectoryListingTest, FullLinesEndWithALineOfOneBlank) {
  for (const char* name : {"A.TXT", "B.TXT", "C.TXT", "D.TXT"}) {
    makeSizedFile(std::string("AREA/") + name, 1, 1999, 12, 20);
  }
  EXPECT_EQ(station.list("AREA\\", {}),
            crlf(" A.TXT           1  B.TXT           1  C.TXT           1  D.TXT           1\n"
                 " \n/EX\n"));
  ListingRequest dated;
  dated.withDates = true;
  EXPECT_EQ(station.list("AREA\\", dated),
            crlf(" A.TXT           1 991220 | B.TXT           1 991220 | C.TXT           1 991220\n"
                 " D.TXT           1 991220 | \n/EX\n"));
  // With three files left, the dated line is exactly full, which gives the lone blank in the dated
  // form as well.
  std::filesystem::remove("AREA/D.TXT");
  EXPECT_EQ(station.list("AREA\\", dated),
            crlf(" A.TXT           1 991220 | B.TXT           1 991220 | C.TXT           1 991220\n"
                 " \n/EX\n"));
}

// The directory's size field is "<DIR> ", six characters like any other, so the cut to five in
// slot 4 leaves "<DIR>" whole.
TEST_F(DirectoryListingTest, DirectoryAsFourthEntryDropsTheBlankOfItsSize) {
  makeSizedFile("AREA/A.TXT", 5);
  makeSizedFile("AREA/B.TXT", 10001);
  makeSizedFile("AREA/C.TXT", 0);
  makeDir("AREA/D");
  makeSizedFile("AREA/E.TXT", 10000);
  EXPECT_EQ(station.list("AREA\\", {}),
            crlf(" A.TXT           5  B.TXT         10K  C.TXT           0  D           <DIR>\n"
                 " E.TXT       10000  \n/EX\n"));
}

// The fields keep one width in bytes, K and M, so the columns stay aligned. D.DAT in slot 4 shows
// that the cut takes the blank after the unit and not the unit itself.
TEST_F(DirectoryListingTest, SizesAroundTenThousandAndMillions) {
  makeSizedFile("AREA/A.DAT", 9999);
  makeSizedFile("AREA/B.DAT", 10000);
  makeSizedFile("AREA/C.DAT", 10001);
  makeSizedFile("AREA/D.DAT", 12000000);
  makeSizedFile("AREA/E.DAT", 9999999);
  EXPECT_EQ(station.list("AREA\\", {}),
            crlf(" A.DAT        9999  B.DAT       10000  C.DAT         10K  D.DAT         12M\n"
                 " E.DAT       9999K  \n/EX\n"));
}

TEST_F(DirectoryListingTest, DateFilterListsOnlyNewerEntries) {
  makeSizedFile("AREA/BEFORE.TXT", 1, 2024, 12, 19);
  makeSizedFile("AREA/ON.TXT", 2, 2024, 12, 20);
  makeSizedFile("AREA/AFTER.TXT", 3, 2024, 12, 21);
  makeSizedFile("AREA/NEW.TXT", 4, 2001, 2, 3);
  ListingRequest request;
  request.withDates = true;
  request.sinceDate = dosDate(2024, 12, 20);
  // A file of the request date itself is left out, one a day later is listed.
  EXPECT_EQ(station.list("AREA\\", request), crlf(" AFTER.TXT       3 241221 | \n/EX\n"));

  // The comparison uses the whole date words, not the printed digits: NEW.TXT prints as 010203 but
  // is from 2001, later than the last day of 2000, and so it is listed.
  request.sinceDate = dosDate(2000, 12, 31);
  EXPECT_EQ(station.list("AREA\\", request),
            crlf(" AFTER.TXT       3 241221 | BEFORE.TXT      1 241219 | NEW.TXT         4 010203\n"
                 " ON.TXT          2 241220 | \n/EX\n"));
}

// 1 June 2050 packs to 70 * 512 + 6 * 32 + 1 = 36033. Read as a signed 16-bit number that would be
// negative and fall below every date before 2044, so the late file would vanish from the listing.
TEST_F(DirectoryListingTest, DateFilterComparesUnsignedDateWords) {
  makeSizedFile("AREA/LATE.TXT", 1, 2050, 6, 1);  // the word's top bit set
  makeSizedFile("AREA/EARLY.TXT", 2, 1980, 1, 2);
  // This entry is built by hand to carry a date word of 0. The filter drops words that are not
  // greater than sinceDate, and 0 <= 0 holds, so an undated entry is left out of a dated listing
  // even when no request date is given.
  FindData undated;
  undated.name.assign("UNDATED.TXT");
  undated.date = 0;
  undated.size = 3;
  station.env.leading = {undated};
  ListingRequest request;
  request.withDates = true;  // no date given: sinceDate 0, every dated entry lists
  EXPECT_EQ(station.list("AREA\\", request),
            crlf(" EARLY.TXT       2 800102 | LATE.TXT        1 500601 | \n/EX\n"));
  // Left out entries still count as found: no "NONE FOUND !" when all are.
  request.sinceDate = dosDate(2050, 6, 1);
  station.env.leading.clear();
  EXPECT_EQ(station.list("AREA\\", request), crlf(" \n/EX\n"));
  EXPECT_FALSE(station.noneFound);
  // The last day of 2043 is 32671, the highest date word with the top bit clear, so this request
  // and the late file lie on either side of that bit.
  request.sinceDate = dosDate(2043, 12, 31);
  EXPECT_EQ(station.list("AREA\\", request), crlf(" LATE.TXT        1 500601 | \n/EX\n"));
  // Without /D the late file lists, with the size only.
  EXPECT_EQ(station.list("AREA\\", {.fileSpec = "LATE.TXT"}), crlf(" LATE.TXT        1  \n/EX\n"));
}

// In both cases the first findNext or the search itself fails, and listEntries returns before it
// writes its opening blank. The line therefore starts with "NONE", unlike the one for a directory
// that holds only dot entries.
TEST_F(DirectoryListingTest, NothingMatchingGivesNoneFound) {
  makeDir("AREA");
  EXPECT_EQ(station.list("AREA\\", {.fileSpec = "*.EXE"}), crlf("NONE FOUND !\n\n/EX\n"));
  EXPECT_TRUE(station.noneFound);
  EXPECT_EQ(station.list("NOWHERE\\", {}), crlf("NONE FOUND !\n\n/EX\n"));
}

// Here the search does hand out entries, "." and "..", so the opening blank is written before
// listEntry skips them. foundCount stays 0, and the none-found line follows that blank.
TEST_F(DirectoryListingTest, DotEntriesAreLeftOutAndNotCounted) {
  makeDir("AREA/SUB");
  EXPECT_EQ(station.list("AREA\\", {.fileSpec = "SUB\\*.*"}), crlf(" NONE FOUND !\n\n/EX\n"));
  EXPECT_TRUE(station.noneFound);

  makeSizedFile("AREA/SUB/FILE.TXT", 7);
  EXPECT_EQ(station.list("AREA\\", {.fileSpec = "SUB\\*.*"}), crlf(" FILE.TXT        7  \n/EX\n"));
  EXPECT_FALSE(station.noneFound);
}

// With an empty prefix the search pattern is the requested name alone, with no separator put in
// front of it.
TEST_F(DirectoryListingTest, EmptyAreaPrefixListsTheWorkingDirectory) {
  makeSizedFile("HERE.TXT", 42);
  EXPECT_EQ(station.list("", {.fileSpec = "HERE.TXT"}), crlf(" HERE.TXT       42  \n/EX\n"));
}

// Two paths are built from these parts: the search pattern in listEntries and the archive's path
// in listArchive. A cut in the first would find nothing; a cut in the second would leave the
// caption without its member line. The expected reply needs both whole.
TEST_F(DirectoryListingTest, LongPrefixAndRequestedNameAreNotCut) {
  // 50 characters of prefix and 50 of requested name.
  std::string prefix = "AREAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFF\\";
  std::string subPath = "GGGGGGGG\\HHHHHHHH\\IIIIIIII\\JJJJJJJJ\\KKKK\\";
  std::string requested = subPath + "DEEP.ZIP";
  ASSERT_EQ(prefix.size(), 50u);
  ASSERT_EQ(requested.size(), 49u);
  std::string hostDir = prefix + subPath;
  std::replace(hostDir.begin(), hostDir.end(), '\\', '/');
  // The 115 in the caption is the size of this archive: local header 30 + 6 + 5 for name and data,
  // central entry 46 + 6, end record 22.
  writeFile(
      hostDir + "DEEP.ZIP",
      zipArchive({{.name = "IN.TXT", .size = 5, .date = dosDate(1999, 9, 9), .data = "12345"}}));
  setFileDate(hostDir + "DEEP.ZIP", 2000, 1, 1);
  EXPECT_EQ(station.list(prefix, {.fileSpec = requested, .memberLists = true}),
            archivesOnlyReply("\n----- DEEP.ZIP      115 \n IN.TXT          5  \n"));
}

// ---- /V and the scratch file ----

TEST_F(DirectoryListingTest, ArchivesLeaveTheBodyAndTakeNoPlace) {
  // An archive whose block is written returns from listEntry before any slot is used, so A, C, E
  // and G fill the first line although archives lie between them.
  makeSizedFile("AREA/A.TXT", 1);
  writeFile("AREA/B.ARC", arcMember("M.TXT", 3, dosDate(1990, 5, 6), "abc") + arcEnd());
  makeSizedFile("AREA/C.TXT", 2);
  writeFile("AREA/D.LZH", lzhLevel1("N.TXT", 4, dosDate(1991, 6, 7), "abcd") + '\0');
  makeSizedFile("AREA/E.TXT", 3);
  writeFile(
      "AREA/F.ZIP",
      zipArchive({{.name = "O.TXT", .size = 5, .date = dosDate(1992, 7, 8), .data = "12345"}}));
  makeSizedFile("AREA/G.TXT", 4);
  makeSizedFile("AREA/H.TXT", 5);
  for (const char* name : {"B.ARC", "D.LZH", "F.ZIP"}) {
    setFileDate(std::string("AREA/") + name, 2024, 12, 1);
  }
  EXPECT_EQ(station.list("AREA\\", {.memberLists = true}),
            crlf(" A.TXT           1  C.TXT           2  E.TXT           3  G.TXT           4\n"
                 " H.TXT           5  \n"
                 "\nARC-LZH-ZIP files list:\n"
                 "\n----- B.ARC          34 \n M.TXT           3  \n"
                 "\n----- D.LZH          37 \n N.TXT           4  \n"
                 "\n----- F.ZIP         113 \n O.TXT           5  \n"
                 "\n/EX\n"));
  // The scratch file is closed but not removed after the listing, and it holds the same blocks as
  // the appendix, without the caption line.
  EXPECT_EQ(readFile("ZIPLZH.LST"), crlf("\n----- B.ARC          34 \n M.TXT           3  \n"
                                         "\n----- D.LZH          37 \n N.TXT           4  \n"
                                         "\n----- F.ZIP         113 \n O.TXT           5  \n"));
}

// listEntry tries the archive branch before the date filter, so OLD.ZIP gets its block while
// OLD.TXT of the same day is dropped. The caption shows the archive file's own date, 900102, and
// the member line the date stored inside, 900101.
TEST_F(DirectoryListingTest, ArchivesOlderThanTheRequestDateStillList) {
  writeFile("AREA/OLD.ZIP",
            zipArchive({{.name = "X", .size = 1, .date = dosDate(1990, 1, 1), .data = "x"}}));
  setFileDate("AREA/OLD.ZIP", 1990, 1, 2);
  makeSizedFile("AREA/OLD.TXT", 1, 1990, 1, 2);
  ListingRequest request;
  request.memberLists = true;
  request.withDates = true;
  request.sinceDate = dosDate(2000, 1, 1);
  EXPECT_EQ(station.list("AREA\\", request),
            crlf(" \n\nARC-LZH-ZIP files list:\n"
                 "\n----- OLD.ZIP       101 900102\n X               1 900101 | \n"
                 "\n/EX\n"));
}

// The file is opened for writing before the search starts, so earlier contents are lost even when
// no archive turns up. archiveListed then stays false, and neither the caption nor an empty
// appendix enters the reply.
TEST_F(DirectoryListingTest, WithoutArchivesTheScratchFileIsLeftEmpty) {
  makeSizedFile("AREA/A.TXT", 1);
  writeFile("ZIPLZH.LST", "earlier lists");
  EXPECT_EQ(station.list("AREA\\", {.memberLists = true}), crlf(" A.TXT           1  \n/EX\n"));
  EXPECT_EQ(readFile("ZIPLZH.LST"), "");
}

TEST_F(DirectoryListingTest, WithoutSwitchVTheScratchFileIsUntouched) {
  writeFile("AREA/A.ZIP", zipArchive({{.name = "X", .size = 1, .data = "x"}}));
  writeFile("ZIPLZH.LST", "earlier lists");
  EXPECT_EQ(station.list("AREA\\", {}), crlf(" A.ZIP         101  \n/EX\n"));
  EXPECT_EQ(readFile("ZIPLZH.LST"), "earlier lists");
  // Unchanged contents would not reveal an open that wrote nothing, so the recorded opens are
  // checked too.
  EXPECT_TRUE(std::find(station.env.openedForWriting.begin(), station.env.openedForWriting.end(),
                        kMemberListFile) == station.env.openedForWriting.end());
}

// Both areas hold a PACK.ZIP, and the different member names tell which of them was read.
TEST_F(DirectoryListingTest, TextAreaListingOpensArchivesInTheTextArea) {
  writeFile("TEXT/PACK.ZIP", zipArchive({{.name = "TEXTAREA.TXT", .size = 1, .data = "t"}}));
  writeFile("BIN/PACK.ZIP", zipArchive({{.name = "BINAREA.TXT", .size = 1, .data = "b"}}));
  setFileDate("TEXT/PACK.ZIP", 2024, 12, 1);
  EXPECT_EQ(station.list("TEXT\\", {.fileSpec = "*.ZIP", .memberLists = true}),
            archivesOnlyReply("\n----- PACK.ZIP      123 \n TEXTAREA.TXT    1  \n"));
  EXPECT_EQ(station.env.openedBytes.at(0), "TEXT\\PACK.ZIP");
}

// The search gives back bare names, so listArchive has to put subPath between the area prefix and
// the name. Without it the path would be AREA\PACK.ZIP, which does not exist here.
TEST_F(DirectoryListingTest, ArchivesInADirectoryPartAreOpenedThere) {
  writeFile("AREA/SUB/PACK.ZIP", zipArchive({{.name = "INSUB.TXT", .size = 2, .data = "ab"}}));
  EXPECT_EQ(station.list("AREA\\", {.fileSpec = "SUB\\*.ZIP", .memberLists = true}),
            archivesOnlyReply("\n----- PACK.ZIP      118 \n INSUB.TXT       2  \n"));
  EXPECT_EQ(station.env.openedBytes.at(0), "AREA\\SUB\\PACK.ZIP");
}

// With no writer there is no MemberList, and listEntry treats A.ZIP as a plain entry.
// closeMemberListFile also returns early without a message, so the console holds exactly one line.
TEST_F(DirectoryListingTest, ScratchFileThatCannotBeMadeListsArchivesAsEntries) {
  makeDir("ZIPLZH.LST");  // a directory cannot be opened for writing
  writeFile("AREA/A.ZIP", zipArchive({{.name = "X", .size = 1, .data = "x"}}));
  makeSizedFile("AREA/B.TXT", 1);
  EXPECT_EQ(station.list("AREA\\", {.memberLists = true}),
            crlf(" A.ZIP         101  B.TXT           1  \n/EX\n"));
  EXPECT_EQ(station.env.consoleText(), crlf("\nCan't create ZIPLZH.LST: no member lists\n"));
}

/// An environment whose "ZIPLZH.LST" cannot be read back, or loses what is written.
class BrokenListEnv : public ArrangedEnv {
 public:
  using ArrangedEnv::ArrangedEnv;
  bool failRead = false;
  bool failWrite = false;
  Opened<TextReader> openTextRead(std::string_view path) override {
    // Only the reading back fails; the writing has gone well by then, so the fault first shows in
    // copyMemberLists.
    if (failRead && path == kMemberListFile) return nullptr;
    return ArrangedEnv::openTextRead(path);
  }
  Opened<TextWriter> openTextWrite(std::string_view path) override {
    // A writer is returned rather than nullptr, so openMemberList succeeds and the loss shows only
    // at the flush after the first block. A nullptr would take the "Can't create" path instead.
    if (failWrite && path == kMemberListFile) return std::make_unique<TextWriter>(-1, -1);
    return ArrangedEnv::openTextWrite(path);
  }
};

// On a write fault the failed flush drops the member list, and listEntry goes on to write the same
// archive as a plain entry. On a read fault A.ZIP has already been left out of the body, so it
// appears nowhere in the reply.
TEST(ScratchFileFaults, UnreadableOrLostListGivesNoAppendix) {
  for (bool readFault : {true, false}) {
    // Each pass gets its own directory, so a ZIPLZH.LST from the first pass cannot affect the
    // second.
    ScopedTempDir dir;
    PosixEnv posix;
    BrokenListEnv env(posix);
    env.failRead = readFault;
    env.failWrite = !readFault;
    writeFile("AREA/A.ZIP", zipArchive({{.name = "X", .size = 1, .data = "x"}}));
    makeSizedFile("AREA/B.TXT", 1);
    bool noneFound = false;
    (void)listInto(env, "REPLY.TXT", "AREA\\", {.memberLists = true}, noneFound);
    // A list that cannot be read back comes too late for its archive; one
    // that cannot be written is seen at once, and its archive is listed.
    EXPECT_EQ(readFile("REPLY.TXT"),
              crlf(readFault ? " B.TXT           1  \n/EX\n"
                             : " A.ZIP         101  B.TXT           1  \n/EX\n"))
        << readFault;
    // One fault gives one console line: after a failed flush the file is already given up, so
    // closing has nothing more to report.
    EXPECT_EQ(env.consoleText(), crlf(readFault ? "\nCan't read ZIPLZH.LST: no member lists\n"
                                                : "\nCan't write ZIPLZH.LST: no member lists\n"));
  }
}

}  // namespace
}  // namespace tolbek::testing
