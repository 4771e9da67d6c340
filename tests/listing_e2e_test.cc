// Directory listings end to end: build/tolbek serves W and YW requests on
// real stations, and the reply file is compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "e2e_util.h"
#include "support/listing_fixture.h"

namespace tolbek::testing {
namespace {

/// Serves the given request titles from N0CALL in one run and returns the reply file.
std::string serve(const ScopedTempDir& dir, const std::vector<std::string>& titles,
                  RunResult* result = nullptr) {
  // Runs after the test has put its files in the areas, so the station is complete only from here
  // on. A test may call serve again in the same directory, which writes a new request file.
  writeConfig({});
  std::string requests;
  // All titles go into one request file, so their replies stand one after another in a single
  // reply file, in the order of the titles.
  for (const std::string& title : titles) requests += requestMessage("N0CALL", title);
  writeFile("EXPORT.REQ", crlf(requests));
  RunResult r = runTolbek(dir.path());
  if (result) *result = r;
  return readFile("IMPORT.MSG");
}

// The sizes sit on the edges of the five-column field: 10000 is still shown in full, 10001 becomes
// 10K, 1234567 is cut to 1234K and 12000000 becomes 12M. Without dates a row takes four entries,
// so these eight fill two rows and leave a last line with only the blank that opens a row.
TEST(ListingEndToEnd, TextAreaLayoutWithoutDates) {
  ScopedTempDir dir;
  makeDir("TEXT/GAMES");
  makeSizedFile("TEXT/A.TXT", 9999, 1999, 1, 1);
  makeSizedFile("TEXT/B.TXT", 10000, 1999, 1, 1);
  makeSizedFile("TEXT/C.TXT", 10001, 1999, 1, 1);
  makeSizedFile("TEXT/D.TXT", 12000000, 1999, 1, 1);
  makeSizedFile("TEXT/E.TXT", 0, 1999, 1, 1);
  makeSizedFile("TEXT/F.TXT", 1234567, 1999, 1, 1);
  makeSizedFile("TEXT/G.TXT", 812, 1999, 1, 1);
  RunResult r;
  EXPECT_EQ(serve(dir, {"*.*|W"}, &r),
            head("N0CALL", "TXT DIR => *.*") +
                crlf(" A.TXT        9999  B.TXT       10000  C.TXT         10K  D.TXT         12M\n"
                     " E.TXT           0  F.TXT       1234K  G.TXT         812  GAMES       <DIR>\n"
                     " \n/EX\n"));
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.console, banner() + requestConsole("N0CALL", "TXT DIR => *.*"));
}

// The filter keeps entries dated strictly after the typed day, and it compares whole dates:
// NEW.EXE of 010203 is later than 941201 although its digits are smaller. With dates a row takes
// three entries, so NEXT.EXE, the fourth, starts a second row.
TEST(ListingEndToEnd, BinaryAreaWithDatesAndTheDateFilter) {
  ScopedTempDir dir;
  makeSizedFile("BIN/ON.EXE", 1, 1994, 12, 1);    // the request date itself: left out
  makeSizedFile("BIN/NEXT.EXE", 2, 1994, 12, 2);  // a day later: listed
  makeSizedFile("BIN/OLD.EXE", 3, 1990, 5, 5);    // older: left out
  makeSizedFile("BIN/NEW.EXE", 4, 2001, 2, 3);    // after 1999
  makeSizedFile("BIN/LATE.EXE", 5, 2024, 12, 20);
  makeSizedFile("BIN/MORE.EXE", 10001, 1995, 6, 7);
  EXPECT_EQ(serve(dir, {"*.EXE|941201YW/D"}),
            head("N0CALL", "BIN DIR => *.EXE") +
                crlf(" LATE.EXE        5 241220 | MORE.EXE      10K 950607 | NEW.EXE         4 "
                     "010203\n"
                     " NEXT.EXE        2 941202 | \n/EX\n"));
}

TEST(ListingEndToEnd, DatesAfter1999AreTypedAndShownWithTwoDigitYears) {
  ScopedTempDir dir;
  makeSizedFile("BIN/A1999.EXE", 1, 1999, 12, 31);
  makeSizedFile("BIN/B2023.EXE", 2, 2023, 12, 31);
  makeSizedFile("BIN/C2024.EXE", 3, 2024, 1, 2);
  makeSizedFile("BIN/D2026.EXE", 4, 2026, 12, 23);
  // A DOS date keeps the years since 1980 from bit 9 up, so 2050 gives 70 * 512 = 35840, above
  // 32767. Compared as a signed 16-bit number it would come before every other date here.
  makeSizedFile("BIN/E2050.EXE", 5, 2050, 6, 1);  // the date word's top bit set
  makeSizedFile("BIN/F2001.ZIP", 6, 2001, 2, 3);
  // The member's own date and stated size differ from the archive's date and from the one byte
  // stored, so the /V list shows where its values come from: 7 and 010203 for M, 261223 for the
  // archive.
  writeFile("BIN/G2001.ZIP",
            zipArchive({{.name = "M", .size = 7, .date = dosDate(2001, 2, 3), .data = "x"}}));
  // Has to follow writeFile, since writing the file sets its time to now.
  setFileDate("BIN/G2001.ZIP", 2026, 12, 23);
  // 24 is 2024, 99 is 1999, 00 is 2000; no date lists every dated entry.
  // A date copied from a listing (261223) means that same day.
  EXPECT_EQ(
      serve(dir, {"*.EXE|240101YW/D", "*.EXE|991231YW/D", "*.*|000101YW/D", "*.EXE|YW/D",
                  "*.EXE|261223YW/D", "G*.*|YW/V/D"}),
      head("N0CALL", "BIN DIR => *.EXE") +
          crlf(" C2024.EXE       3 240102 | D2026.EXE       4 261223 | E2050.EXE       5 500601\n"
               " \n/EX\n") +
          head("N0CALL", "BIN DIR => *.EXE") +
          crlf(" B2023.EXE       2 231231 | C2024.EXE       3 240102 | D2026.EXE       4 261223\n"
               " E2050.EXE       5 500601 | \n/EX\n") +
          head("N0CALL", "BIN DIR => *.*") +
          crlf(" B2023.EXE       2 231231 | C2024.EXE       3 240102 | D2026.EXE       4 261223\n"
               " E2050.EXE       5 500601 | F2001.ZIP       6 010203 | G2001.ZIP     101 261223\n"
               " \n/EX\n") +
          head("N0CALL", "BIN DIR => *.EXE") +
          crlf(" A1999.EXE       1 991231 | B2023.EXE       2 231231 | C2024.EXE       3 240102\n"
               " D2026.EXE       4 261223 | E2050.EXE       5 500601 | \n/EX\n") +
          head("N0CALL", "BIN DIR => *.EXE") + crlf(" E2050.EXE       5 500601 | \n/EX\n") +
          head("N0CALL", "BIN DIR => G*.*") +
          crlf(" \n\nARC-LZH-ZIP files list:\n"
               "\n----- G2001.ZIP     101 261223\n M               7 010203 | \n\n/EX\n"));
}

// A directory with nothing to show answers with a blank before NONE FOUND !, unlike a pattern that
// matches nothing, whose reply has no such blank.
TEST(ListingEndToEnd, SubdirectoryListingLeavesOutDotEntries) {
  ScopedTempDir dir;
  makeDir("TEXT/EMPTY");
  makeSizedFile("TEXT/SUB/ONE.TXT", 11, 1999, 1, 1);
  makeDir("TEXT/SUB/INNER");
  EXPECT_EQ(serve(dir, {"SUB\\*.*|W", "EMPTY\\*.*|W"}),
            head("N0CALL", "TXT DIR => SUB\\*.*") +
                crlf(" INNER       <DIR>  ONE.TXT        11  \n/EX\n") +
                head("N0CALL", "TXT DIR => EMPTY\\*.*") + crlf(" NONE FOUND !\n\n/EX\n"));
}

// The request asks for /V, yet the heading of the archive lists must not appear when no file
// matches.
TEST(ListingEndToEnd, NothingMatchingIsNoneFound) {
  ScopedTempDir dir;
  makeSizedFile("BIN/A.EXE", 1, 1999, 1, 1);
  EXPECT_EQ(serve(dir, {"*.ZIP|YW/V"}),
            head("N0CALL", "BIN DIR => *.ZIP") + crlf("NONE FOUND !\n\n/EX\n"));
}

TEST(ListingEndToEnd, ArchivesOfEveryKindFromRealTools) {
  ScopedTempDir dir;
  for (const char* name : {"ZIPEXTRA.ZIP", "MIXED.ARC", "LEVEL2.LZH"}) {
    writeFile(std::string("BIN/") + name, fixture(name));
    setFileDate(std::string("BIN/") + name, 2024, 12, 1);
  }
  // An archive by its name only: it gets its caption with its 16 bytes, but no members below it.
  writeFile("BIN/NOTES.ZIP", "not an archive\r\n");
  setFileDate("BIN/NOTES.ZIP", 2024, 12, 1);
  makeSizedFile("BIN/PLAIN.EXE", 100, 2024, 12, 1);
  // Archives come in byte order of their names, not in the order they were written above. They
  // appear only here, while PLAIN.EXE stays in the plain listing. Four members fill a row, so the
  // blank after each line break opens the next, empty one.
  std::string lists =
      "\n----- LEVEL2.LZH    299 \n"
      " README.TXT     16  HELLO.C        29  LONGNAME.TEXT  106  REPEAT.TXT    200 \n "
      "\n----- MIXED.ARC     184 \n"
      " ABCDEFGH.TXT   18  HELLO.C        29  README.TXT     16  REPEAT.TXT    200 \n "
      "\n----- NOTES.ZIP      16 \n "
      "\n----- ZIPEXTRA.ZIP  852 \n"
      " README.TXT     16  HELLO.C        29  LONGNAME.TEXT  106  ABCDEFGH.TXT   18 \n ";
  EXPECT_EQ(serve(dir, {"*.*|YW/V"}),
            head("N0CALL", "BIN DIR => *.*") +
                crlf(" PLAIN.EXE     100  \n\nARC-LZH-ZIP files list:\n" + lists + "\n/EX\n"));
  // The scratch file holds the same lists as the reply, without the heading before them and the
  // /EX after them.
  EXPECT_EQ(readFile("ZIPLZH.LST"), crlf(lists));
}

// LONGNAME.TEXT has 13 characters, one more than the name column, so it is shown whole and pushes
// its size one place to the right.
TEST(ListingEndToEnd, ArchiveMembersWithDates) {
  ScopedTempDir dir;
  writeFile("BIN/ZIPSTRM.ZIP", fixture("ZIPSTRM.ZIP"));
  setFileDate("BIN/ZIPSTRM.ZIP", 1994, 12, 3);
  EXPECT_EQ(serve(dir, {"*.ZIP|YW/V/D"}),
            head("N0CALL", "BIN DIR => *.ZIP") +
                crlf(" \n\nARC-LZH-ZIP files list:\n"
                     "\n----- ZIPSTRM.ZIP   569 941203\n"
                     " README.TXT     16 010203 | HELLO.C        29 941203 | LONGNAME.TEXT  106 "
                     "241220\n \n/EX\n"));
}

// A level 2 header starts with its total length in two bytes, low byte first, so 256 is stored as
// 00 01. A reader that took a first byte of 0 for the end of the archive would stop after
// FIRST.TXT.
TEST(ListingEndToEnd, LzhLevel2HeadersOfAnyLength) {
  ScopedTempDir dir;
  // Headers of 256 and 512 bytes: the low byte of their size is 0, as is
  // the byte that closes the archive.
  std::string lzh = lzhLevel2("FIRST.TXT", 1, 981201600, "1") +
                    lzhLevel2("LONG.TXT", 2, 981201600, "22", true, 256) +
                    lzhLevel2("LONGER.TXT", 3, 981201600, "333", true, 512) +
                    lzhLevel2("LAST.TXT", 4, 981201600, "4444") + '\0';
  writeFile("BIN/LONGHDR.LZH", lzh);
  EXPECT_EQ(
      serve(dir, {"*.LZH|YW/V"}),
      head("N0CALL", "BIN DIR => *.LZH") +
          crlf(" \n\nARC-LZH-ZIP files list:\n"
               "\n----- LONGHDR.LZH   864 \n"
               " FIRST.TXT       1  LONG.TXT        2  LONGER.TXT      3  LAST.TXT        4 \n"
               " \n/EX\n"));
}

TEST(ListingEndToEnd, Zip64ArchivesFromRealToolsListEveryMember) {
  ScopedTempDir dir;
  // zip -fz to a file and to a pipe; Python's zipfile with force_zip64 to a
  // file and to a pipe (sizes in 24-byte data descriptors).
  std::string lists;
  // The names must stay in byte order, because lists is joined in this order and compared with a
  // sorted listing.
  for (const char* name : {"ZIP64.ZIP", "ZIP64PY.ZIP", "ZIP64PYS.ZIP", "ZIP64STR.ZIP"}) {
    std::string bytes = fixture(name);
    writeFile(std::string("BIN/") + name, bytes);
    setFileDate(std::string("BIN/") + name, 2026, 12, 23);
    char caption[64];
    // Builds the caption from the fixture's real length, in the listing's own layout: the name
    // filled to 12 columns, then the size set right in five.
    std::snprintf(caption, sizeof caption, "\n----- %-12s%5zu 261223\n", name, bytes.size());
    lists += caption;
    lists += " README.TXT     16 010203 | HELLO.C        29 941203 | LONGNAME.TEXT  106 241220\n ";
  }
  EXPECT_EQ(serve(dir, {"*.ZIP|YW/V/D"}),
            head("N0CALL", "BIN DIR => *.ZIP") +
                crlf(" \n\nARC-LZH-ZIP files list:\n" + lists + "\n/EX\n"));
}

/// A sparse ZIP64 archive of over 5 GB: BIG.DAT, stored, 5,000,000,000 zero
/// bytes with its sizes in a data descriptor, then SMALL.TXT beyond 4 GB;
/// the central directory with ZIP64 fields, the ZIP64 end record, its
/// locator and the end record.
void writeHugeZip(const std::string& path) {
  const uint64_t big = 5000000000ull;
  // All ones in a 32-bit size or offset field means that the real value is in the ZIP64 extra
  // field.
  const uint32_t unknown = 0xFFFFFFFF;
  const uint16_t date = dosDate(2026, 12, 23);
  // Flag 8 says that the sizes follow the data, so the 64-bit sizes in the extra field are left 0
  // here. The header takes 30 + 7 + 20 = 57 bytes.
  std::string local = std::string("PK\x03\x04", 4) + le16(45) + le16(8) + le16(0) + le16(0) +
                      le16(date) + le32(0) + le32(unknown) + le32(unknown) + le16(7) + le16(20) +
                      "BIG.DAT" + le16(1) + le16(16) + le64(0) + le64(0);
  writeFile(path, local);
  // Lengthening the file supplies the zero bytes of BIG.DAT without writing them out.
  std::filesystem::resize_file(path, local.size() + big);

  std::string tail = std::string("PK\x07\x08", 4) + le32(0) + le64(big) + le64(big);
  // Taken while tail holds only the 24-byte descriptor: 57 + 5000000000 + 24 = 5000000081, too
  // large for a 32-bit offset.
  uint64_t smallOffset = local.size() + big + tail.size();
  tail += std::string("PK\x03\x04", 4) + le16(10) + le16(0) + le16(0) + le16(0) + le16(date) +
          le32(0) + le32(5) + le32(5) + le16(9) + le16(0) + "SMALL.TXT" + "small";
  // Must be read before central is added to tail, as it marks where the central directory begins.
  uint64_t directoryStart = local.size() + big + tail.size();
  std::string central = std::string("PK\x01\x02", 4) + le16(45) + le16(45) + le16(8) + le16(0) +
                        le16(0) + le16(date) + le32(0) + le32(unknown) + le32(unknown) + le16(7) +
                        le16(20) + le16(0) + le16(0) + le16(0) + le32(0) + le32(0) + "BIG.DAT" +
                        le16(1) + le16(16) + le64(big) + le64(big);
  // A ZIP64 field carries only the values whose 32-bit field is all ones. SMALL.TXT needs just its
  // offset there, 8 bytes, while BIG.DAT above needs its two sizes, 16 bytes.
  central += std::string("PK\x01\x02", 4) + le16(45) + le16(45) + le16(0) + le16(0) + le16(0) +
             le16(date) + le32(0) + le32(5) + le32(5) + le16(9) + le16(12) + le16(0) + le16(0) +
             le16(0) + le32(0) + le32(unknown) + "SMALL.TXT" + le16(1) + le16(8) +
             le64(smallOffset);
  uint64_t zip64End = directoryStart + central.size();
  tail += central;
  // The 44 is the length of this 56-byte record without its signature and the length field itself,
  // 4 + 8 bytes.
  tail += std::string("PK\x06\x06", 4) + le64(44) + le16(45) + le16(45) + le32(0) + le32(0) +
          le64(2) + le64(2) + le64(central.size()) + le64(directoryStart);
  tail += std::string("PK\x06\x07", 4) + le32(0) + le64(zip64End) + le32(1);
  // The all-ones directory offset sends a reader on to the ZIP64 record, through the locator just
  // before this one.
  tail += std::string("PK\x05\x06", 4) + le16(0) + le16(0) + le16(2) + le16(2) +
          le32(static_cast<uint32_t>(central.size())) + le32(unknown) + le16(0);
  // Append mode puts the tail behind the zero bytes, where the offsets above expect it.
  std::FILE* file = std::fopen(path.c_str(), "ab");
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(tail.data(), 1, tail.size(), file), tail.size());
  ASSERT_EQ(std::fclose(file), 0);
}

// Sizes beyond 32 bits are shown as the largest 32-bit value, 4294967295, hence 4294M for both the
// archive and BIG.DAT.
TEST(ListingEndToEnd, HugeZipFindsItsCentralDirectoryFromTheRealEnd) {
  ScopedTempDir dir;
  writeHugeZip("BIN/HUGE.ZIP");
  EXPECT_EQ(serve(dir, {"*.ZIP|YW/V"}),
            head("N0CALL", "BIN DIR => *.ZIP") +
                crlf(" \n\nARC-LZH-ZIP files list:\n"
                     "\n----- HUGE.ZIP    4294M \n BIG.DAT     4294M  SMALL.TXT       5  \n"
                     "\n/EX\n"));
}

TEST(ListingEndToEnd, NameEdgesOfEachArchiveKind) {
  ScopedTempDir dir;
  // ZIP: names of 13 and 14 characters; the central directory lists nothing.
  std::string zip;
  for (const std::string name : {"THIRTEEN.TXTS", "FOURTEEN.TXTSS", "LAST"}) {
    // The 14 zero bytes cover the fields from version to checksum. The packed size 1 leads past
    // the single x to the next header, and 7 is the size listed.
    zip += std::string("PK\x03\x04", 4) + std::string(14, '\0') + le32(1) + le32(7) +
           le16(static_cast<uint32_t>(name.size())) + le16(0) + name + "x";
  }
  // The end record counts no entries, so the expected names can come only from the local headers.
  // The name of 13 characters is listed and the one of 14 is left out.
  zip += std::string("PK\x05\x06", 4) + std::string(18, '\0');
  // LZH level 1: a name length of 0.
  std::string head1 = std::string("-lh0-") + le32(1) + le32(3) + le16(0) + le16(0x1A21) + '\x20' +
                      '\x01' + '\0' + le16(0) + 'M' + le16(0);
  // The length byte does not count itself or the checksum byte after it, which is simply 0 here.
  // The last 0 closes the archive. With no name, the listing shows a blank name column.
  std::string lzh = static_cast<char>(head1.size()) + std::string(1, '\0') + head1 + "x" + '\0';
  // ARC: a name of 12 characters.
  std::string arc = std::string("\x1A\x02", 2) + "TWELVE12.TXT" + '\0' + le32(1) + le16(0x1A21) +
                    le32(0) + le32(4) + "x" + std::string("\x1A\x00", 2);
  writeFile("TEXT/EDGES.ZIP", zip);
  writeFile("TEXT/EDGES.LZH", lzh);
  writeFile("TEXT/EDGES.ARC", arc);
  char sizes[3][8];
  std::snprintf(sizes[0], 8, "%5zu", arc.size());
  std::snprintf(sizes[1], 8, "%5zu", lzh.size());
  std::snprintf(sizes[2], 8, "%5zu", zip.size());
  // A text-area listing opens its archives in the text area.
  EXPECT_EQ(serve(dir, {"EDGES.*|W/V"}),
            head("N0CALL", "TXT DIR => EDGES.*") +
                crlf(std::string(" \n\nARC-LZH-ZIP files list:\n") + "\n----- EDGES.ARC   " +
                     sizes[0] + " \n TWELVE12.TXT    4  \n" + "\n----- EDGES.LZH   " + sizes[1] +
                     " \n " + std::string(16, ' ') + "3  \n" + "\n----- EDGES.ZIP   " + sizes[2] +
                     " \n THIRTEEN.TXTS    7  LAST            7  \n" + "\n/EX\n"));
}

TEST(ListingEndToEnd, ScratchFileLivesAsTheListingsLeaveIt) {
  ScopedTempDir dir;
  writeFile("BIN/PACK.ZIP", fixture("ZIPPLAIN.ZIP"));
  makeSizedFile("TEXT/READ.ME", 5, 1999, 1, 1);
  // Both requests run in one go, the one without /V last, so the scratch file shows whether the
  // second listing touched it.
  serve(dir, {"*.ZIP|YW/V", "*.*|W"});
  // A listing without /V leaves the lists of the last /V listing.
  std::string lists = readFile("ZIPLZH.LST");
  EXPECT_NE(lists.find("----- PACK.ZIP"), std::string::npos);
  EXPECT_EQ(lists.find("READ.ME"), std::string::npos);
  // A /V listing that meets no archive leaves it empty.
  serve(dir, {"*.*|W/V"});
  EXPECT_TRUE(std::filesystem::exists("ZIPLZH.LST"));
  EXPECT_EQ(readFile("ZIPLZH.LST"), "");
}

}  // namespace
}  // namespace tolbek::testing
