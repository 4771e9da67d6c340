// Tests of the archive member walks, run through /V listings on real
// stations: archives built from bytes for each header form and edge, the
// committed archives made by real tools, hostile member names, and cut or
// damaged archives, on which every walk must still end.
#include "listing/archive_members.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "support/listing_fixture.h"

namespace tolbek::testing {
namespace {

// The size is what the header claims and need not match data.size(). Tests use this to show a
// large size over a few stored bytes: the entry must come from the claimed size, while the walk
// must step by the bytes really stored.
ZipMember zipMember(const std::string& name, uint32_t size, uint16_t date = 0,
                    const std::string& data = "") {
  ZipMember m;
  m.name = name;
  m.size = size;
  m.date = date;
  m.data = data;
  return m;
}

//// A ZIP64 local header: both sizes 0xFFFFFFFF, their values in a ZIP64
/// extra field (after the other extra fields given), then the stored data.
std::string zip64Member(const std::string& name, uint64_t size, const std::string& data,
                        const std::string& otherExtra = "") {
  // The ZIP64 field is id 1, length 16, then the uncompressed and the compressed size, 8 bytes
  // each, in that order. Putting otherExtra in front makes the walk step over foreign fields
  // before it finds id 1.
  std::string extra = otherExtra + le16(1) + le16(16) + le64(size) + le64(data.size());
  // The fixed part is 30 bytes: signature 4, version 2, flags to date 8, CRC 4, the two sizes 8,
  // and the name and extra lengths 4. A wrong count of zero bytes here would shift each later
  // field.
  return std::string("PK\x03\x04", 4) + le16(45) + std::string(8, '\0') + le32(0) +
         le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le16(static_cast<uint32_t>(name.size())) +
         le16(static_cast<uint32_t>(extra.size())) + name + extra + data;
}

// The caption line of an archive below 10000 bytes, without /D.
std::string caption(const std::string& name, std::size_t size) {
  char text[64];
  // The text ends with the blank that opens the first member line, so the member text given to
  // expected() starts at the first name and not with a blank.
  std::snprintf(text, sizeof text, "\n----- %-12s%5zu \n ", name.c_str(), size);
  return text;
}

// GoogleTest builds a new object for each test, so each has its own station. Inside one test the
// station is shared: a loop that lists "X.ZIP" again overwrites the file of the round before.
class ArchiveMembersTest : public ::testing::Test {
 protected:
  /// Lists an archive of the given bytes, alone in the area, with /V.
  std::string listArchive(const std::string& name, const std::string& bytes, bool dated = false) {
    writeFile("AREA/" + name, bytes);
    // The fixed file date is what makes dated captions end in 941203; without it they would show
    // the day the test runs.
    setFileDate("AREA/" + name, 1994, 12, 3);
    ListingRequest request;
    // The file's own name is the search, so files left in the area by earlier rounds of a loop do
    // not enter the reply.
    request.fileSpec = name;
    request.memberLists = true;
    request.withDates = dated;
    return station.list("AREA\\", request);
  }
  /// The reply for an archive whose caption is followed by memberText.
  std::string expected(const std::string& name, const std::string& bytes,
                       const std::string& memberText) {
    // The caption is worked out from the real length of bytes, so a case need not state its
    // archive's size. It holds only for listings without dates.
    return archivesOnlyReply(caption(name, bytes.size()) + memberText);
  }

  ListingStation station;
};

// ---- a ZIP of five members: bytes, K sizes, an empty member ----

std::string packZip() {
  // The five members cover the size field's forms: 1234 and 99 in full, 0 for an empty member,
  // 23456 as 23K and 10001 as 10K. The K forms are cut, not rounded up.
  const uint16_t d930115 = dosDate(1993, 1, 15), d941203 = dosDate(1994, 12, 3),
                 d920709 = dosDate(1992, 7, 9);
  // The last argument is the length wanted for the whole archive. The member data adds up to 29601
  // bytes, well short of 35210, the length that makes the caption show 35K.
  return zipArchive({zipMember("README.TXT", 1234, d930115, std::string(600, 'r')),
                     zipMember("PROG.EXE", 23456, d941203, std::string(20000, 'p')),
                     zipMember("A.DOC", 0, d920709), zipMember("B.DOC", 99, d920709, "b"),
                     zipMember("C.DOC", 10001, d941203, std::string(9000, 'c'))},
                    true, 35210);
}

// B.DOC is the fourth entry and closes the first line. C.DOC stands alone on the second, so its
// line ends with the size field's blank, the separator blank and then the line end from
// endMemberBlock.
TEST_F(ArchiveMembersTest, ZipMembersFourToALine) {
  std::string bytes = packZip();
  ASSERT_EQ(bytes.size(), 35210u);
  EXPECT_EQ(listArchive("PACK.ZIP", bytes),
            archivesOnlyReply("\n----- PACK.ZIP      35K \n"
                              " README.TXT   1234  PROG.EXE      23K  A.DOC           0  "
                              "B.DOC          99 \n"
                              " C.DOC         10K  \n"));
}

// With dates the third entry, A.DOC, closes the line and has no " | " after its date. The last
// line is still open after C.DOC, so there the separator stays in front of the line end.
TEST_F(ArchiveMembersTest, ZipMembersWithDatesThreeToALine) {
  EXPECT_EQ(listArchive("PACK.ZIP", packZip(), true),
            archivesOnlyReply("\n----- PACK.ZIP      35K 941203\n"
                              " README.TXT   1234 930115 | PROG.EXE      23K 941203 | "
                              "A.DOC           0 920709\n"
                              " B.DOC          99 920709 | C.DOC         10K 941203 | \n"));
}

TEST_F(ArchiveMembersTest, FullMemberLinesEndWithALineOfOneBlank) {
  std::vector<ZipMember> four;
  // 10000 is the largest size written in full; the second half of the test uses 10001, which
  // already shows as 10K.
  for (const char* name : {"A", "B", "C", "D"}) four.push_back(zipMember(name, 10000, 0, "x"));
  std::string bytes = zipArchive(four);
  EXPECT_EQ(listArchive("FOUR.ZIP", bytes),
            expected("FOUR.ZIP", bytes,
                     "A           10000  B           10000  C           10000  D           10000 \n"
                     " "));
  // Three members of one name byte and one data byte take 3 * 32 = 96 bytes, their central records
  // 3 * 47 = 141 and the end record 22: together the 259 in the caption.
  std::string three = zipArchive({zipMember("A", 10001, dosDate(2001, 2, 3), "x"),
                                  zipMember("B", 10001, dosDate(2001, 2, 3), "x"),
                                  zipMember("C", 10001, dosDate(2001, 2, 3), "x")});
  // The third dated entry fills the line and sets the slot count to 0, so endMemberBlock writes
  // nothing and the opening blank of the next line remains alone.
  EXPECT_EQ(listArchive("THREE.ZIP", three, true),
            archivesOnlyReply("\n----- THREE.ZIP     259 941203\n"
                              " A             10K 010203 | B             10K 010203 | "
                              "C             10K 010203\n"
                              " "));
}

// ---- ZIP ----

TEST_F(ArchiveMembersTest, ZipEdges) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string members;  // what follows the caption line
  };
  // The extra field has the id "UT", a length of 5, a flag byte and a 4-byte time. It is 9 bytes
  // in all, which the walk must pass to reach the data "abc".
  ZipMember withExtra = zipMember("EXTRA.TXT", 3, 0, "abc");
  withExtra.extra = std::string("UT\x05\x00\x01", 5) + le32(981201600);
  ZipMember described = zipMember("DESC.TXT", 4000, 0, std::string(40, 'd'));
  // Flag bit 3 says that the sizes follow the data in a descriptor. The local header then holds 0
  // for both, and 4000 can only come from the central directory.
  described.flags = 0x0008;
  std::string longName(300, 'L');
  // The first member takes 30 + 7 + 1 = 38 bytes. The cut cases below count from there: 20 more
  // bytes end inside the second header, and 30 + 3 more end after "TWO".
  std::string twoMembers =
      zipArchive({zipMember("ONE.TXT", 1, 0, "1"), zipMember("TWO.TXT", 2, 0, "22")});
  // A name goes out byte by byte before its entry, so a walk that ends inside a name leaves the
  // part behind. "TWO" gets a line end because ONE.TXT had opened the line; "AB" gets none, as no
  // entry was written before it. The clamped size is 4294967295, shown as 4294M. The ZIP64 field
  // of 8 bytes has room for the size 77 only: that entry is shown, but LOST is not reached.
  const Case cases[] = {
      {"no PK at the start", "hello", ""},
      {"PK without 3 4", std::string("PK\x05\x06", 4) + std::string(18, '\0'), ""},
      {"empty archive: only the end record", zipArchive({}), ""},
      {"a PK record that is no local header ends the walk",
       zipArchive({zipMember("REAL.TXT", 1, 0, "x")}, false) + std::string("PK\x01\x02", 4) +
           std::string(22, '\0') + le16(4) + le16(0) + "GARB" + std::string(16, '\0'),
       "REAL.TXT        1  \n"},
      {"central directory after the members lists nothing",
       zipArchive({zipMember("ONLY.TXT", 7, 0, "1234567")}), "ONLY.TXT        7  \n"},
      {"names of 13 and 14 characters",
       zipArchive({zipMember("THIRTEEN.TXTS", 5, 0, "5"), zipMember("FOURTEEN.TXTSS", 6, 0, "6"),
                   zipMember("AFTER.TXT", 7, 0, "7")}),
       "THIRTEEN.TXTS    5  AFTER.TXT       7  \n"},
      {"a name of 300 bytes is stepped over",
       zipArchive({zipMember(longName, 1, 0, "x"), zipMember("NEXT.TXT", 2, 0, "yy")}),
       "NEXT.TXT        2  \n"},
      {"a name that begins with '.' ends the walk",
       zipArchive({zipMember("A.B.C", 1, 0, "x"), zipMember(".HIDDEN", 2, 0, "yy"),
                   zipMember("LOST.TXT", 3, 0, "zzz")}),
       "A.B.C           1  \n"},
      {"a byte 0 in a name ends the walk after the bytes before it",
       zipArchive({zipMember(std::string("AB\0D", 4), 1, 0, "x"), zipMember("LOST", 2, 0, "yy")}),
       "AB"},
      {"an empty name is stepped over",
       zipArchive({zipMember("", 1, 0, "x"), zipMember("NAMED", 2, 0, "yy")}),
       "NAMED           2  \n"},
      {"extra field is stepped over", zipArchive({withExtra, zipMember("NEXT.TXT", 2, 0, "yy")}),
       "EXTRA.TXT       3  NEXT.TXT        2  \n"},
      {"sizes in a data descriptor come from the central directory",
       zipArchive({zipMember("FIRST", 1, 0, "x"), described, zipMember("LAST", 5, 0, "55555")}),
       "FIRST           1  DESC.TXT     4000  LAST            5  \n"},
      {"ZIP64 sizes come from the extra field; the size shown is clamped",
       zip64Member("BIG.DAT", 5000000000ull, "x") +
           zip64Member("SMALL.TXT", 12, std::string(12, 's'), std::string("UT\x01\x00\x01", 5)) +
           zipLocalHeader(zipMember("NEXT.TXT", 2, 0, "yy")) + "yy",
       "BIG.DAT     4294M  SMALL.TXT      12  NEXT.TXT        2  \n"},
      {"a ZIP64 field too short for the compressed size",
       std::string("PK\x03\x04", 4) + std::string(14, '\0') + le32(0xFFFFFFFF) + le32(0xFFFFFFFF) +
           le16(3) + le16(12) + "CUT" + le16(1) + le16(8) + le64(77) + "data" +
           zipLocalHeader(zipMember("LOST", 1, 0, "x")) + "x",
       "CUT            77  \n"},
      {"cut inside the second header", twoMembers.substr(0, 30 + 7 + 1 + 20),
       "ONE.TXT         1  \n"},
      {"cut inside the second name", twoMembers.substr(0, 30 + 7 + 1 + 30 + 3),
       "ONE.TXT         1  TWO\n"},
      {"a compressed size beyond the end",
       std::string("PK\x03\x04", 4) + std::string(14, '\0') + le32(0xFFFFFFF0) + le32(9) + le16(3) +
           le16(0) + "BIG" + "data",
       "BIG             9  \n"},
  };
  for (const Case& c : cases) {
    // Each case uses the same file name, so the text after << is what tells a failing case from
    // the others.
    EXPECT_EQ(listArchive("X.ZIP", c.bytes), expected("X.ZIP", c.bytes, c.members)) << c.what;
  }
}

TEST_F(ArchiveMembersTest, DataDescriptorWithoutCentralRecordEndsTheWalk) {
  ZipMember described = zipMember("DESC.TXT", 4000, 0, "ddd");
  described.flags = 0x0008;
  // The second argument leaves out the central directory, so nothing tells the walk that the 3
  // bytes "ddd" lie before the next header, and LOST is not listed.
  std::string bytes = zipArchive({described, zipMember("LOST", 1, 0, "x")}, false);
  // The local sizes (0) are all there is; the walk then stands on data.
  EXPECT_EQ(listArchive("X.ZIP", bytes), expected("X.ZIP", bytes, "DESC.TXT        0  \n"));
}

// A search for a central record goes on from where the last one stopped and may start over once in
// the whole walk. This keeps a shuffled directory from being read again for each member.
TEST_F(ArchiveMembersTest, CentralRecordsOutOfOrderCostAtMostOneRoundAgain) {
  std::vector<ZipMember> members;
  for (const char* name : {"M1", "M2", "M3"}) {
    ZipMember m = zipMember(name, 100, 0, "data");
    m.flags = 0x0008;
    members.push_back(m);
  }
  // The last argument writes the central records as M3, M2, M1. The search for M1 passes the other
  // two, the one new start then finds M2, and M3 lies behind it again.
  std::string bytes = zipArchive(members, true, 0, true);
  // M1 is found going forward, M2 going round once; M3 would need a second
  // round: it keeps its local sizes and the walk loses its place there.
  EXPECT_EQ(
      listArchive("X.ZIP", bytes),
      expected("X.ZIP", bytes, "M1            100  M2            100  M3              0  \n"));
}

// The kind comes from the name alone, so a text file and a directory each get a caption and then
// an empty block. The 23 in the second caption is the text's 21 characters with CR and LF.
TEST_F(ArchiveMembersTest, NonArchivesNamedLikeArchives) {
  writeFile("AREA/NOTES.ZIP", "just text, no archive\r\n");
  makeDir("AREA/DIR.ZIP");
  setFileDate("AREA/NOTES.ZIP", 1994, 12, 3);
  ListingRequest request;
  request.fileSpec = "*.ZIP";
  request.memberLists = true;
  // The directory comes first in name order: its caption shows "<DIR> ".
  EXPECT_EQ(station.list("AREA\\", request), archivesOnlyReply("\n----- DIR.ZIP     <DIR> \n "
                                                               "\n----- NOTES.ZIP      23 \n "));
}

// ---- LZH ----

TEST_F(ArchiveMembersTest, LzhEdges) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string members;
  };
  const uint16_t d = dosDate(1990, 1, 1);
  // Each member here is 34 header bytes and its data, with the name at offset 22. ONE.TXT
  // therefore takes 35 bytes, 35 + 15 cuts inside the second header, and 35 + 22 + 3 cuts after
  // "TWO".
  std::string two = lzhLevel1("ONE.TXT", 1, d, "1") + lzhLevel1("TWO.TXT", 2, d, "22") + '\0';
  // A header size such as 256 is stored low byte first and so begins with 0, just like the end
  // mark. The walk must look further to tell them apart, and a level-2 header of size 0 still
  // counts as the end. An empty name is listed here as 12 blanks, while the ZIP walk steps over
  // it; names of 14 bytes are left out in both.
  const Case cases[] = {
      {"level 1",
       lzhLevel1("A.TXT", 10, d, "0123456789") + lzhLevel1("B.TXT", 10001, d, "x") + '\0',
       "A.TXT          10  B.TXT         10K  \n"},
      {"name length 0 and 14",
       lzhLevel1("", 3, d, "abc") + lzhLevel1("FOURTEEN.TXTSS", 4, d, "abcd") +
           lzhLevel1("THIRTEEN.TXTS", 5, d, "abcde") + '\0',
       "                3  THIRTEEN.TXTS    5  \n"},
      {"level 0 with an extension area",
       lzhLevel0("ZERO.TXT", 7, d, "1234567", std::string("U\0\0\0\0\0", 6)) +
           lzhLevel0("NEXT.TXT", 1, d, "x") + '\0',
       "ZERO.TXT        7  NEXT.TXT        1  \n"},
      {"level 2",
       lzhLevel2("TWO.TXT", 20, 981201600, std::string(20, 't')) +
           lzhLevel2("", 21, 981201600, "u", false) + lzhLevel1("ONE.TXT", 1, d, "1") + '\0',
       "TWO.TXT        20                 21  ONE.TXT         1  \n"},
      {"level 2 name of 14 bytes is not listed",
       lzhLevel2("FOURTEEN.TXTSS", 20, 981201600, "t") + lzhLevel2("NEXT", 2, 981201600, "u") +
           '\0',
       "NEXT            2  \n"},
      {"level 2 headers whose size has a low byte 0 (256, 512, 4096 bytes) and others",
       lzhLevel2("A256.TXT", 3, 981201600, "abc", true, 256) +
           lzhLevel2("B512.TXT", 4, 981201600, "abcd", true, 512) +
           lzhLevel2("C300.TXT", 5, 981201600, "abcde", true, 300) +
           lzhLevel2("D4096.TXT", 6, 981201600, "abcdef", true, 4096) +
           lzhLevel2("NEXT", 2, 981201600, "uv") + '\0',
       "A256.TXT        3  B512.TXT        4  C300.TXT        5  D4096.TXT       6 \n"
       " NEXT            2  \n"},
      {"a byte 0 before a level-2 header of size 0 ends the walk",
       lzhLevel1("ONE.TXT", 1, d, "1") + std::string(20, '\0') + '\x02' + std::string(40, '\0'),
       "ONE.TXT         1  \n"},
      {"bytes after the end mark are not read",
       lzhLevel1("ONE.TXT", 1, d, "1") + '\0' + lzhLevel1("GHOST.TXT", 1, d, "1"),
       "ONE.TXT         1  \n"},
      {"no end mark", lzhLevel1("ONE.TXT", 1, d, "1"), "ONE.TXT         1  \n"},
      {"cut inside the second header", two.substr(0, 35 + 15), "ONE.TXT         1  \n"},
      {"cut inside the second name", two.substr(0, 35 + 22 + 3), "ONE.TXT         1  TWO\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listArchive("X.LZH", c.bytes), expected("X.LZH", c.bytes, c.members)) << c.what;
  }
}

// 981201600 seconds are 11356.5 days, which is noon on 3 February 2001 and shows as 010203. Noon
// keeps the local date the same on test machines in most zones.
TEST_F(ArchiveMembersTest, LzhLevel2DateIsTheLocalDateOfItsUnixTime) {
  // Noon UTC, so the local date is the same in every zone within 11 hours.
  std::string bytes =
      lzhLevel2("NEW.TXT", 9, 981201600, "x") + lzhLevel2("OLD.TXT", 9, 0, "y") + '\0';
  // Unix time 0 lies before the first DOS date: it shows as 800101.
  EXPECT_EQ(listArchive("X.LZH", bytes, true),
            archivesOnlyReply("\n----- X.LZH          85 941203\n"
                              " NEW.TXT         9 010203 | OLD.TXT         9 800101 | \n"));
}

// An extended header needs a type byte and the 2-byte size of the next one, so 3 is the smallest
// size that can be followed. With 1 or 2 the walk must stop without listing the member.
TEST_F(ArchiveMembersTest, LzhExtendedHeaderSizesThatCannotMoveOnEndTheWalk) {
  for (uint16_t size : {1, 2}) {
    // The first size field holds the bad value. The eight bytes of 1 after it give the walk
    // something to read, so it must stop because of the size and not because the file has ended.
    std::string head = std::string("-lh0-") + le32(0) + le32(1) + le32(0) + '\x20' + '\x02' +
                       le16(0) + 'U' + le16(size) + std::string(8, '\x01');
    // A level-2 header size counts its own two bytes: 32 bytes in head give 34.
    std::string bytes = le16(static_cast<uint32_t>(head.size() + 2)) + head;
    EXPECT_EQ(listArchive("X.LZH", bytes), expected("X.LZH", bytes, "")) << size;
  }
}

// ---- ARC ----

TEST_F(ArchiveMembersTest, ArcEdges) {
  struct Case {
    const char* what;
    std::string bytes;
    std::string members;
  };
  const uint16_t d = dosDate(1990, 1, 1);
  // An ARC header of the newer form has 29 bytes, so ONE.TXT with its one data byte takes 30. The
  // cut at 30 + 2 + 12 + 5 falls just after the second member's compressed size: its name is
  // already written, but no entry follows.
  std::string two = arcMember("ONE.TXT", 1, d, "1") + arcMember("TWO.TXT", 2, d, "22") + arcEnd();
  // The old form has no uncompressed size, so OLD.TXT shows 5, the length of its data. NEW.TXT
  // right after it proves that the walk did not read 4 bytes too many. In the last case, offset 15
  // is the compressed size, after 2 bytes and the 13-byte name field.
  const Case cases[] = {
      {"names of 12 characters and shorter",
       arcMember("TWELVE12.TXT", 3, d, "abc") + arcMember("A.B", 10001, d, "x") + arcEnd(),
       "TWELVE12.TXT    3  A.B           10K  \n"},
      {"bytes after the name's NUL are blanks",
       arcMember(std::string("HELLO.C\0.TXT", 12), 29, d, "c") + arcEnd(), "HELLO.C        29  \n"},
      {"second byte 0", std::string("\x1A\x00", 2) + arcMember("NEVER", 1, d, "x"), ""},
      {"old form, method 1: the size is the compressed size",
       arcMember("OLD.TXT", 0, d, "12345", 1) + arcMember("NEW.TXT", 9, d, "123", 2) + arcEnd(),
       "OLD.TXT         5  NEW.TXT         9  \n"},
      {"no end mark", arcMember("ONE.TXT", 1, d, "1"), "ONE.TXT         1  \n"},
      {"cut inside the second header", two.substr(0, 30 + 2 + 12 + 5),
       "ONE.TXT         1  TWO.TXT     \n"},
      {"cut inside the second name", two.substr(0, 30 + 2 + 3), "ONE.TXT         1  TWO\n"},
      {"a compressed size beyond the end",
       arcMember("BIG", 9, d, "").replace(15, 4, le32(0xFFFFFFF0)) + "data",
       "BIG             9  \n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(listArchive("X.ARC", c.bytes), expected("X.ARC", c.bytes, c.members)) << c.what;
  }
}

// ---- hostile names ----

/// True when the member list holds no control byte but TAB and the CR LF line ends.
bool memberListIsClean() {
  // The member list of the latest listing is read back, so this must be called after each
  // listArchive() whose list is to be checked.
  std::string list = readFile("ZIPLZH.LST");
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Without the cast, bytes from 128 up could be negative as char and would count as control
    // bytes.
    unsigned char u = static_cast<unsigned char>(list[i]);
    // CR and LF pass only as a pair. A lone CR or LF, as a name could bring in, makes the result
    // false.
    bool lineEnd = (u == '\r' && i + 1 < list.size() && list[i + 1] == '\n') ||
                   (u == '\n' && i > 0 && list[i - 1] == '\r');
    if (((u < 32 && u != '\t') || u == 127) && !lineEnd) return false;
  }
  return true;
}

TEST_F(ArchiveMembersTest, ControlBytesInNamesAreReplaced) {
  const uint16_t d = dosDate(1990, 1, 1);
  // CR, Ctrl-Z, LF and DEL become '+'; TAB stays.
  std::string evil("A\rB\x1A\n\x7F\tC", 8);
  // AFTER shows that the walk still finds its place once bytes of the name before it were
  // replaced. The TAB counts as one character, so the 8-byte name gets 4 blanks.
  std::string zip = zipArchive({zipMember(evil, 1, 0, "x"), zipMember("AFTER", 2, 0, "yy")});
  EXPECT_EQ(listArchive("X.ZIP", zip),
            expected("X.ZIP", zip, "A+B+++\tC        1  AFTER           2  \n"));
  EXPECT_TRUE(memberListIsClean());
  // A byte 0 in an LZH name is replaced like other control bytes, giving "++" at the front. In a
  // ZIP name it would end the walk, and in an ARC name it would turn the rest into blanks.
  std::string lzh = lzhLevel1(std::string("\0\x1A", 2) + evil, 3, d, "abc") +
                    lzhLevel2(evil, 4, 981201600, "abcd") + '\0';
  EXPECT_EQ(listArchive("X.LZH", lzh),
            expected("X.LZH", lzh, "++A+B+++\tC      3  A+B+++\tC        4  \n"));
  EXPECT_TRUE(memberListIsClean());
  // The name begins with 0x1A, the byte that also marks an ARC header; inside the name field it is
  // only a control byte to replace.
  std::string arc = arcMember(std::string("\x1A\r\n", 3) + "ARC", 5, d, "abcde") + arcEnd();
  EXPECT_EQ(listArchive("X.ARC", arc), expected("X.ARC", arc, "+++ARC          5  \n"));
  EXPECT_TRUE(memberListIsClean());
}

// ---- archives made by real tools ----

TEST_F(ArchiveMembersTest, RealToolArchives) {
  struct Case {
    const char* fixture;
    const char* plain;  // member lines without /D
    const char* dated;  // member lines with /D
  };
  // The expected text is split by how many entries fill a line. Three members leave the plain line
  // open, giving "  \n", but fill the dated one, giving "\n "; with four members it is the other
  // way round. LONGNAME.TEXT has 13 characters, so its size field follows at once.
  const Case cases[] = {
      {"ZIPEXTRA.ZIP",
       " README.TXT     16  HELLO.C        29  LONGNAME.TEXT  106  ABCDEFGH.TXT   18 \n ",
       " README.TXT     16 010203 | HELLO.C        29 941203 | LONGNAME.TEXT  106 241220\n"
       " ABCDEFGH.TXT   18 930115 | \n"},
      {"ZIPPLAIN.ZIP",
       " README.TXT     16  HELLO.C        29  LONGNAME.TEXT  106  ABCDEFGH.TXT   18 \n ",
       " README.TXT     16 010203 | HELLO.C        29 941203 | LONGNAME.TEXT  106 241220\n"
       " ABCDEFGH.TXT   18 930115 | \n"},
      {"ZIPSTRM.ZIP", " README.TXT     16  HELLO.C        29  LONGNAME.TEXT  106  \n",
       " README.TXT     16 010203 | HELLO.C        29 941203 | LONGNAME.TEXT  106 241220\n "},
      {"ZIP64.ZIP", " README.TXT     16  HELLO.C        29  LONGNAME.TEXT  106  \n",
       " README.TXT     16 010203 | HELLO.C        29 941203 | LONGNAME.TEXT  106 241220\n "},
      {"ZIP64STR.ZIP", " README.TXT     16  HELLO.C        29  LONGNAME.TEXT  106  \n",
       " README.TXT     16 010203 | HELLO.C        29 941203 | LONGNAME.TEXT  106 241220\n "},
      {"ZIP64PY.ZIP", " README.TXT     16  HELLO.C        29  LONGNAME.TEXT  106  \n",
       " README.TXT     16 010203 | HELLO.C        29 941203 | LONGNAME.TEXT  106 241220\n "},
      {"ZIP64PYS.ZIP", " README.TXT     16  HELLO.C        29  LONGNAME.TEXT  106  \n",
       " README.TXT     16 010203 | HELLO.C        29 941203 | LONGNAME.TEXT  106 241220\n "},
      {"MIXED.ARC",
       " ABCDEFGH.TXT   18  HELLO.C        29  README.TXT     16  REPEAT.TXT    200 \n ",
       " ABCDEFGH.TXT   18 930115 | HELLO.C        29 941203 | README.TXT     16 010203\n"
       " REPEAT.TXT    200 241220 | \n"},
      {"STORED.ARC", " HELLO.C        29  README.TXT     16  \n",
       " HELLO.C        29 941203 | README.TXT     16 010203 | \n"},
      {"LEVEL0.LZH",
       " README.TXT     16  HELLO.C        29  LONGNAME.TEXT  106  REPEAT.TXT    200 \n ",
       " README.TXT     16 010203 | HELLO.C        29 941203 | LONGNAME.TEXT  106 241220\n"
       " REPEAT.TXT    200 241220 | \n"},
      {"LEVEL1.LZH",
       " README.TXT     16  HELLO.C        29  LONGNAME.TEXT  106  REPEAT.TXT    200 \n ",
       " README.TXT     16 010203 | HELLO.C        29 941203 | LONGNAME.TEXT  106 241220\n"
       " REPEAT.TXT    200 241220 | \n"},
      {"LEVEL2.LZH",
       " README.TXT     16  HELLO.C        29  LONGNAME.TEXT  106  REPEAT.TXT    200 \n ",
       " README.TXT     16 010203 | HELLO.C        29 941203 | LONGNAME.TEXT  106 241220\n"
       " REPEAT.TXT    200 241220 | \n"},
  };
  for (const Case& c : cases) {
    std::string bytes = fixture(c.fixture);
    // This stops at a fixture that gave no bytes, before its empty archive is compared with the
    // member lines.
    ASSERT_FALSE(bytes.empty()) << c.fixture;
    char head[64];
    // The head stops before the line end because a dated caption has 941203 there. The opening
    // blank of the member line is part of plain and dated, unlike in caption().
    std::snprintf(head, sizeof head, "\n----- %-12s%5zu ", c.fixture, bytes.size());
    EXPECT_EQ(listArchive(c.fixture, bytes), archivesOnlyReply(head + std::string("\n") + c.plain))
        << c.fixture;
    EXPECT_EQ(listArchive(c.fixture, bytes, true),
              archivesOnlyReply(head + std::string("941203\n") + c.dated))
        << c.fixture;
    // Both listings need the file, so it goes only after the second; the next fixture then stands
    // alone in the area.
    std::filesystem::remove("AREA/" + std::string(c.fixture));
  }
}

// ---- damaged archives ----

TEST_F(ArchiveMembersTest, EveryWalkEndsOnCutAndDamagedArchives) {
  const uint16_t d = dosDate(1990, 1, 1);
  struct Archive {
    std::string name;
    std::string bytes;
  };
  std::vector<Archive> archives;
  for (const char* name : {"ZIPEXTRA.ZIP", "ZIPSTRM.ZIP", "ZIP64.ZIP", "ZIP64STR.ZIP",
                           "ZIP64PYS.ZIP", "MIXED.ARC", "LEVEL0.LZH", "LEVEL1.LZH", "LEVEL2.LZH"}) {
    archives.push_back({name, fixture(name)});
  }
  // This archive makes sure that the old ARC form, whose header is 4 bytes shorter, is cut and
  // damaged at each position too.
  archives.push_back({"BUILT.ARC", arcMember("OLD.TXT", 0, d, "12345", 1) + arcEnd()});
  for (const Archive& a : archives) {
    // Length 0 is an empty file and the last length is the whole archive, so an archive of n bytes
    // gives n + 1 listings here and 3n in the loop below: 401 for 100 bytes.
    for (std::size_t length = 0; length <= a.bytes.size(); ++length) {
      std::string reply = listArchive(a.name, a.bytes.substr(0, length));
      ASSERT_TRUE(reply.ends_with("\r\n/EX\r\n")) << a.name << " cut at " << length;
    }
    for (std::size_t at = 0; at < a.bytes.size(); ++at) {
      // Each value strikes in its own way: 0 can look like an end mark or an empty field, 0xFF in
      // the high byte of a 4-byte size makes it at least 4278190080, and 1 gives lengths too small
      // to be real.
      for (char value : {'\0', '\xFF', '\x01'}) {
        // A new copy for each value keeps the damage to one byte at a time.
        std::string damaged = a.bytes;
        damaged[at] = value;
        std::string reply = listArchive(a.name, damaged);
        ASSERT_TRUE(reply.ends_with("\r\n/EX\r\n")) << a.name << " byte " << at;
      }
    }
  }
}

}  // namespace
}  // namespace tolbek::testing
