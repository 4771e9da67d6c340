/*
 * Runs the header and title parsers on sample request messages and compares the resulting Request,
 * field by field, with expected values. A table row gives the two input lines and the expected
 * fields that differ from a plain request. It goes through parse(), which repeats the run cycle's
 * reset and its order of header before title, and then through expectParsed(). The row defaults
 * and stationSettings() describe the same station, so a change to one needs the same change in the
 * other. Two further tests parse several requests into one Request, as a run does, and check the
 * date word on its own.
 */
#include "intake/request_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "core/request.h"
#include "core/settings.h"

namespace tolbek {
namespace {

// One request message (header and title line) against every field the parse
// sets. The station: operator N0OP, areas TEXT\ and BIN\, default part size
// 20, a maximum of 300000 bytes. Fields left out of a case hold the values
// of a plain request from N0CALL that gives no route, addressee or title.
struct ParseCase {
  // Must be a NUL-terminated string: caseName walks it to its end to build the test's name, and
  // PrintTo prints it. Two names that differ only in punctuation, blanks or the case of a word's
  // first letter would give the same test name, which GoogleTest rejects.
  const char* name;
  // A std::string rather than a C string, so that a title can hold a NUL byte in the middle and
  // still reach the parser at its full length.
  std::string title;
  std::string header = "SP REQFIL < N0CALL\n";
  // Goes into the settings, not into the message. A row that changes it must also set
  // operatorTarget, unless its title names an addressee with '>', because the parser falls back to
  // this call.
  std::string operatorCall = "N0OP";

  // Upper-cased text up to the first '|', '@' or '^'. A '>' does not end it, so "FILE>X|D" gives
  // "FILE>X", and with none of the three stops the line feed stays in the name.
  std::string fileSpec;
  // Leaving this out is itself a check that the request is refused. For "..\SECRET.TXT|D" the
  // letter D first gives kTextFile, and the confinement at the end of the parse sets the mode back
  // to kNone.
  Mode mode = Mode::kNone;
  // Runs up to and including the last '\', '/' or ':' of the name. It keeps the case of the title,
  // unlike fileSpec, because it is copied out before the upper-casing and is not upper-cased
  // itself.
  std::string subPath = "";
  // Expected empty for a title without a separator, since the parser fills in the default only
  // after it has found one.
  std::string partSizeText = "20";  // the digits, or the default part size
  // Computed whenever digits are given, whatever the mode. For "900101" the year field is 90 - 80
  // = 10, then (10 * 16 | 1) * 32 = 5152, and the day makes it 5153. A seventh digit is kept in
  // partSizeText but does not change the word, so "1234567" gives 17528 just as "123456" does.
  uint16_t sinceDate = 0;
  // Only a '/' among the first seven characters from the mode letter on counts. In "W/v/d/i/c" the
  // slashes stand at offsets 1, 3, 5 and 7, so the first three are read and the last is outside
  // the window.
  std::string switches = "";  // the letters of the switches set, in the order VDIC
  // Begins with the '@' and runs to the next '|', '<' or line feed, so blanks and even a '>' in
  // between belong to it: "@a@b >x<y" gives "@A@B >X".
  std::string route = "";
  // Set when '$' stands directly before the first '>'. Without a '>' it must be the very last
  // character of the line, so "F|D$" is a bulletin but the same title with a line feed is not.
  bool bulletin = false;
  // Without a '>' in the title this is the operator's call from the settings; otherwise it is the
  // upper-cased text behind the first '>' up to '@', '<' or the line feed, cut to 9 characters.
  std::string operatorTarget = "N0OP";
  bool hasNewTitle = false;
  std::string newTitle = "";
  // For the operator's own request this is the addressee, not the call in the header: the operator
  // rule overwrites the sender with operatorTarget once it has matched.
  std::string sender = "N0CALL";
  bool fromOperator = false;
  // A row must give this when the title holds control bytes, which the parser replaces with '+',
  // or when it is longer than the field's room.
  std::optional<std::string> receivedTitle = std::nullopt;  // the title itself when absent
  // The two areas and the maximum are those in effect for the one request, not the station's. /I
  // copies one area over the other: D/I makes binaryDir "TEXT\", and YD/I makes textDir "BIN\".
  // The operator rule runs after the swap and empties both, so an operator row expects "" here
  // even with /I.
  std::string textDir = "TEXT\\";
  std::string binaryDir = "BIN\\";
  uint32_t maxSize = 300000;
};

// Appends in the fixed order VDIC whatever order the title used, so a row's switches string must
// be written in that order too.
std::string switchLetters(const Request& r) {
  std::string s;
  if (r.switches.members) s += 'V';
  if (r.switches.dates) s += 'D';
  if (r.switches.swapAreas) s += 'I';
  if (r.switches.codex) s += 'C';
  return s;
}

// The areas, the default part size and the maximum must equal the defaults in ParseCase, or rows
// that leave those fields out fail. The parser reads neither the two file names nor
// copyToOperator.
Settings stationSettings(const std::string& operatorCall) {
  Settings settings;
  settings.operatorCall.assign(operatorCall);
  settings.requestFile.assign("EXPORT.REQ");
  settings.replyFile.assign("IMPORT.MSG");
  settings.textDir.assign("TEXT\\");
  settings.binaryDir.assign("BIN\\");
  settings.defaultPartSize.assign("20");
  settings.maxSize = 300000;
  settings.copyToOperator = false;
  return settings;
}

/// Parses one request the way the run cycle does, into request, which may
/// hold an earlier one: the cycle's reset, the header line, the title line.
/// The settings as loaded come out unchanged.
void parse(const Settings& settings, const std::string& header, const std::string& title,
           Request& request) {
  request.fromOperator = false;
  request.bulletin = false;
  // The parser does not touch replyFrom. Setting it here lets expectParsed show that it comes
  // through the parse unchanged.
  request.replyFrom.assign("TOLBEK");
  request.mode = Mode::kNone;
  // The area swap and the operator rule must change only request.inEffect. If they wrote to the
  // loaded settings, one request with /I or from the operator would alter the areas and the limit
  // for the requests after it.
  const Settings before = settings;
  // The header has to come first: the operator rule at the end of the title parse compares the
  // sender found here with the operator's call. In the other order it would judge the sender of an
  // earlier request, and the addressee it puts into sender would be overwritten.
  parseHeaderLine(header, request);
  parseTitleLine(title, settings, request);
  EXPECT_EQ(settings.textDir.view(), before.textDir.view());
  EXPECT_EQ(settings.binaryDir.view(), before.binaryDir.view());
  EXPECT_EQ(settings.maxSize, before.maxSize);
}

// Uses EXPECT rather than ASSERT throughout, so one run reports every field that differs. The text
// fields are compared by length and content, which also covers a NUL or a line feed inside them.
void expectParsed(const Request& r, const ParseCase& c) {
  EXPECT_EQ(r.fileSpec.view(), c.fileSpec);
  EXPECT_EQ(r.mode, c.mode);
  EXPECT_EQ(r.subPath.view(), c.subPath);
  EXPECT_EQ(r.partSizeText.view(), c.partSizeText);
  EXPECT_EQ(r.sinceDate, c.sinceDate);
  EXPECT_EQ(switchLetters(r), c.switches);
  EXPECT_EQ(r.route.view(), c.route);
  EXPECT_EQ(r.bulletin, c.bulletin);
  EXPECT_EQ(r.operatorTarget.view(), c.operatorTarget);
  EXPECT_EQ(r.hasNewTitle, c.hasNewTitle);
  // newTitle has a meaning only together with hasNewTitle, so its text is left out of the
  // comparison when the title held no '<'.
  if (c.hasNewTitle) {
    EXPECT_EQ(r.newTitle.view(), c.newTitle);
  }
  EXPECT_EQ(r.sender.view(), c.sender);
  EXPECT_EQ(r.fromOperator, c.fromOperator);
  EXPECT_EQ(r.receivedTitle.view(), c.receivedTitle.value_or(c.title));
  EXPECT_EQ(r.replyFrom.view(), "TOLBEK");
  EXPECT_EQ(r.inEffect.textDir.view(), c.textDir);
  EXPECT_EQ(r.inEffect.binaryDir.view(), c.binaryDir);
  EXPECT_EQ(r.inEffect.maxSize, c.maxSize);
}

// Exactly fills fileSpec. One more character must make the parser refuse the request instead of
// serving a file under the cut name. This and the next constant stand before kCases because the
// table uses them while it is being initialised.
const std::string k51(51, 'A');
const std::string kOperatorHeader = "SP TOLBEK < N0OP\n";

// Initialisers must name the fields in the order in which ParseCase declares them; C++ does not
// allow another order. A field left out is still compared, against its default, so a row need list
// only what sets it apart. A row for the operator therefore has to give sender, fromOperator, both
// areas and maxSize whenever they differ from a plain request.
const ParseCase kCases[] = {
    // A title with every part at once.
    {.name = "listing with date, switches, route, addressee and new title",
     .title = "*.ZIP|900101YW/V/D >N0CALL@WW < NEW UPLOADS\n",
     .fileSpec = "*.ZIP",
     .mode = Mode::kBinaryListing,
     .partSizeText = "900101",
     .sinceDate = 5153,
     .switches = "VD",
     .route = "@WW ",
     .operatorTarget = "N0CALL",
     .hasNewTitle = true,
     .newTitle = " NEW UPLOADS"},

    // The mode table.
    {.name = "D is a text file",
     .title = "README.TXT|D\n",
     .fileSpec = "README.TXT",
     .mode = Mode::kTextFile},
    {.name = "caret separates like bar",
     .title = "README.TXT^D\n",
     .fileSpec = "README.TXT",
     .mode = Mode::kTextFile},
    {.name = "YD is a binary file, with its part size",
     .title = "PROG.EXE|5YD/C\n",
     .fileSpec = "PROG.EXE",
     .mode = Mode::kBinaryFile,
     .partSizeText = "5",
     .sinceDate = 12800,  // computed from "5" (2005) as well, though a file request ignores it
     .switches = "C"},
    {.name = "W is a text listing", .title = "|W\n", .fileSpec = "", .mode = Mode::kTextListing},
    {.name = "lower-case letters and switches",
     .title = "|yw/v\n",
     .fileSpec = "",
     .mode = Mode::kBinaryListing,
     .switches = "V"},
    {.name = "Y followed by neither W nor D, a W later",
     .title = "F|YXWD\n",
     .fileSpec = "F",
     .mode = Mode::kUnknown},
    {.name = "blank between digits and letter",
     .title = "|900101 W\n",
     .fileSpec = "",
     .mode = Mode::kUnknown,
     .partSizeText = "900101",
     .sinceDate = 5153},
    {.name = "separator at the line feed",
     .title = "F|\n",
     .fileSpec = "F",
     .mode = Mode::kUnknown},
    {.name = "separator at the end of an unended line",
     .title = "F|",
     .fileSpec = "F",
     .mode = Mode::kUnknown},
    {.name = "lone Y at the end of the line",
     .title = "F|Y",
     .fileSpec = "F",
     .mode = Mode::kUnknown},
    {.name = "six digits and a letter",
     .title = "|123456D\n",
     .fileSpec = "",
     .mode = Mode::kTextFile,
     .partSizeText = "123456",
     .sinceDate = 17528},
    {.name = "seven digits: no mode letters, no switches",
     .title = "|1234567D/C\n",
     .fileSpec = "",
     .mode = Mode::kNone,
     .partSizeText = "1234567",
     .sinceDate = 17528},

    // No separator: a command error, the rest still parsed.
    {.name = "no separator keeps the line feed in the requested name",
     .title = "README.TXT\n",
     .fileSpec = "README.TXT\n",
     .mode = Mode::kNone,
     .partSizeText = ""},
    {.name = "no separator, route ends the requested name",
     .title = "readme.txt@ww <T\n",
     .fileSpec = "README.TXT",
     .mode = Mode::kNone,
     .partSizeText = "",
     .route = "@WW ",
     .hasNewTitle = true,
     .newTitle = "T"},
    {.name = "blanks in front of the separator stay",
     .title = "PROG.ZIP |D\n",
     .fileSpec = "PROG.ZIP ",
     .mode = Mode::kTextFile},

    // The switch window: 7 characters from the first mode letter.
    {.name = "slash as 7th character of the window",
     .title = "F|D     /C\n",
     .fileSpec = "F",
     .mode = Mode::kTextFile,
     .switches = "C"},
    {.name = "slash as 8th character is not seen",
     .title = "F|D      /C\n",
     .fileSpec = "F",
     .mode = Mode::kTextFile},
    {.name = "one slash per switch",
     .title = "F|W/VD\n",
     .fileSpec = "F",
     .mode = Mode::kTextListing,
     .switches = "V"},
    {.name = "three switches fill the window, a fourth is not seen",
     .title = "F|W/v/d/i/c\n",
     .fileSpec = "F",
     .mode = Mode::kTextListing,
     .switches = "VDI"},  // /I on a listing changes no area
    {.name = "slash before any other letter and at the end",
     .title = "F|D/X/",
     .fileSpec = "F",
     .mode = Mode::kTextFile},

    // The date word.
    {.name = "missing day counts as 0",
     .title = "|9001W/D\n",
     .fileSpec = "",
     .mode = Mode::kTextListing,
     .partSizeText = "9001",
     .sinceDate = 5152,
     .switches = "D"},
    {.name = "year 00 is 2000",
     .title = "|000101W\n",
     .fileSpec = "",
     .mode = Mode::kTextListing,
     .partSizeText = "000101",
     .sinceDate = 10273},

    // Route, bulletin, addressee and new title: the first '@', '>', '<' count.
    {.name = "a '<' ends both route and addressee",
     .title = "F|D @a@b >x<y<z\n",
     .fileSpec = "F",
     .mode = Mode::kTextFile,
     .route = "@A@B >X",
     .operatorTarget = "X",
     .hasNewTitle = true,
     .newTitle = "y<z"},
    {.name = "route ends at a bar, before the separator",
     .title = "f@ww|d\n",
     .fileSpec = "F",
     .mode = Mode::kTextFile,
     .route = "@WW"},
    {.name = "a '>' in front of the separator",
     .title = "FILE>X|D\n",
     .fileSpec = "FILE>X",
     .mode = Mode::kTextFile,
     .operatorTarget = "X|D"},
    {.name = "addressee ends at '@'",
     .title = "F|D >ab@WW\n",
     .fileSpec = "F",
     .mode = Mode::kTextFile,
     .route = "@WW",
     .operatorTarget = "AB"},
    {.name = "dollar before the '>' is a bulletin",
     .title = "F|D $>ALL\n",
     .fileSpec = "F",
     .mode = Mode::kTextFile,
     .bulletin = true,
     .operatorTarget = "ALL"},
    {.name = "'>' in the first column gives no bulletin",
     .title = ">X|D\n",
     .fileSpec = ">X",
     .mode = Mode::kTextFile,
     .operatorTarget = "X|D"},
    {.name = "no '>': dollar at the end of an unended line",
     .title = "F|D$",
     .fileSpec = "F",
     .mode = Mode::kTextFile,
     .bulletin = true},
    {.name = "no '>': dollar before the line feed",
     .title = "F|D$\n",
     .fileSpec = "F",
     .mode = Mode::kTextFile},
    {.name = "addressee cut to its room",
     .title = "F|D >ABCDEFGHIJKLMNOPQRST\n",
     .fileSpec = "F",
     .mode = Mode::kTextFile,
     .operatorTarget = "ABCDEFGHI"},
    {.name = "new title cut to 36",
     .title = "F|D <123456789012345678901234567890123456789\n",
     .fileSpec = "F",
     .mode = Mode::kTextFile,
     .hasNewTitle = true,
     .newTitle = "123456789012345678901234567890123456"},
    {.name = "route cut to 65",
     .title = "F|D @" + std::string(70, 'r') + "\n",
     .fileSpec = "F",
     .mode = Mode::kTextFile,
     .route = "@" + std::string(64, 'R')},

    // Requested names and their directory part.
    {.name = "sub-directory of the area is served",
     .title = "sub\\readme.txt|D\n",
     .fileSpec = "SUB\\README.TXT",
     .mode = Mode::kTextFile,
     .subPath = "sub\\"},
    {.name = "slash ends the directory part too",
     .title = "Sub/Inner/x.txt|D\n",
     .fileSpec = "SUB/INNER/X.TXT",
     .mode = Mode::kTextFile,
     .subPath = "Sub/Inner/"},
    {.name = "requested name of exactly 51",
     .title = k51 + "|D\n",
     .fileSpec = k51,
     .mode = Mode::kTextFile},
    {.name = "requested name of 52 is refused, the rest still parsed",
     .title = k51 + "B|D @WW\n",
     .fileSpec = k51,
     .mode = Mode::kNone,
     .route = "@WW"},

    // Confinement to the areas.
    {.name = "parent directory",
     .title = "..\\SECRET.TXT|D\n",
     .fileSpec = "..\\SECRET.TXT",
     .subPath = "..\\"},
    {.name = "parent inside the path",
     .title = "SUB\\..\\..\\X|D\n",
     .fileSpec = "SUB\\..\\..\\X",
     .subPath = "SUB\\..\\..\\"},
    {.name = "root by backslash",
     .title = "\\ETC\\X|D\n",
     .fileSpec = "\\ETC\\X",
     .subPath = "\\ETC\\"},
    {.name = "root by slash", .title = "/etc/x|W\n", .fileSpec = "/ETC/X", .subPath = "/etc/"},
    {.name = "drive", .title = "C:X|D\n", .fileSpec = "C:X", .subPath = "C:"},

    // The area swap of /I.
    {.name = "D with /I encodes a text-area file",
     .title = "F.TXT|D/I\n",
     .fileSpec = "F.TXT",
     .mode = Mode::kBinaryFile,
     .switches = "I",
     .binaryDir = "TEXT\\"},
    {.name = "YD with /I sends a binary-area file as text",
     .title = "P.EXE|YD/I\n",
     .fileSpec = "P.EXE",
     .mode = Mode::kTextFile,
     .switches = "I",
     .textDir = "BIN\\"},

    // Senders and the operator rule.
    {.name = "sender after blanks, station number left out",
     .title = "F|D\n",
     .header = "SP REQFIL <    N0CALL-2 @WW\n",
     .fileSpec = "F",
     .mode = Mode::kTextFile},
    {.name = "no '<' in the header gives no sender",
     .title = "F|D\n",
     .header = "SP REQFIL\n",
     .fileSpec = "F",
     .mode = Mode::kTextFile,
     .sender = ""},
    {.name = "sender cut to its room",
     .title = "F|D\n",
     .header = "SP REQFIL < ABCDEFGHIJKL\n",
     .fileSpec = "F",
     .mode = Mode::kTextFile,
     .sender = "ABCDEFGHI"},
    {.name = "operator reads any path, up to 640000 bytes",
     .title = "C:\\SOME\\..\\FILE.TXT|D\n",
     .header = kOperatorHeader,
     .fileSpec = "C:\\SOME\\..\\FILE.TXT",
     .mode = Mode::kTextFile,
     .subPath = "C:\\SOME\\..\\",
     .sender = "N0OP",
     .fromOperator = true,
     .textDir = "",
     .binaryDir = "",
     .maxSize = 640000},
    {.name = "operator's bulletin to an addressee",
     .title = "F.TXT|D $>all@ww\n",
     .header = kOperatorHeader,
     .fileSpec = "F.TXT",
     .mode = Mode::kTextFile,
     .route = "@WW",
     .bulletin = true,
     .operatorTarget = "ALL",
     .sender = "ALL",
     .fromOperator = true,
     .textDir = "",
     .binaryDir = "",
     .maxSize = 640000},
    {.name = "operator without separator is still the operator",
     .title = "X >K1ABC\n",
     .header = kOperatorHeader,
     .fileSpec = "X >K1ABC\n",
     .partSizeText = "",
     .operatorTarget = "K1ABC",
     .sender = "K1ABC",
     .fromOperator = true,
     .textDir = "",
     .binaryDir = "",
     .maxSize = 640000},
    {.name = "operator's addressee cut to the sender's room",
     .title = "F|D >ABCDEFGHIJKLMNOP\n",
     .header = kOperatorHeader,
     .fileSpec = "F",
     .mode = Mode::kTextFile,
     .operatorTarget = "ABCDEFGHI",
     .sender = "ABCDEFGHI",
     .fromOperator = true,
     .textDir = "",
     .binaryDir = "",
     .maxSize = 640000},
    {.name = "operator with /I: swap first, then both areas emptied",
     .title = "P.EXE|YD/I\n",
     .header = kOperatorHeader,
     .fileSpec = "P.EXE",
     .mode = Mode::kTextFile,
     .switches = "I",
     .sender = "N0OP",
     .fromOperator = true,
     .textDir = "",
     .binaryDir = "",
     .maxSize = 640000},
    {.name = "operator's call in lower case is not the operator",
     .title = "..\\X|D\n",
     .header = "SP TOLBEK < n0op\n",
     .fileSpec = "..\\X",
     .subPath = "..\\",
     .sender = "n0op"},
    {.name = "operator's call with a station number is not the operator",
     .title = "F|D\n",
     .header = "SP TOLBEK < N0OP-1\n",
     .operatorCall = "N0OP-1",
     .fileSpec = "F",
     .mode = Mode::kTextFile,
     .operatorTarget = "N0OP-1",
     .sender = "N0OP"},
    {.name = "empty sender is never the operator, even with an empty call",
     .title = "\\X|D\n",
     .header = "SP TOLBEK\n",
     .operatorCall = "",
     .fileSpec = "\\X",
     .subPath = "\\",
     .operatorTarget = "",
     .sender = ""},
    {.name = "a longer sender that begins with the operator's call is not the operator",
     .title = "\\X|D\n",
     .header = "SP TOLBEK < N0OPABCDEF\n",
     .operatorCall = "N0OPABCDE",
     .fileSpec = "\\X",
     .subPath = "\\",
     .operatorTarget = "N0OPABCDE",
     .sender = "N0OPABCDE"},

    // Control bytes are replaced after the parts are found, so a CR, ESC or
    // NUL inside a part neither ends it nor reaches the reply.
    {.name = "control bytes in every part",
     .title = std::string("s\x1b\\a\x7f.txt|D @w\rw >x\ay <t\x01") + std::string(1, '\0') + "t\n",
     .fileSpec = "S+\\A+.TXT",
     .mode = Mode::kTextFile,
     .subPath = "s+\\",
     .route = "@W+W >X+Y ",
     .operatorTarget = "X+Y ",
     .hasNewTitle = true,
     .newTitle = "t++t",
     .receivedTitle = "s+\\a+.txt|D @w+w >x+y <t++t\n"},
    {.name = "control bytes in the operator's addressee reach the sender replaced",
     .title = "F|D >K1\x1b[2J\n",
     .header = kOperatorHeader,
     .fileSpec = "F",
     .mode = Mode::kTextFile,
     .operatorTarget = "K1+[2J",
     .sender = "K1+[2J",
     .fromOperator = true,
     .receivedTitle = "F|D >K1+[2J\n",
     .textDir = "",
     .binaryDir = "",
     .maxSize = 640000},
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, Fields) {
  const ParseCase& c = GetParam();
  // A fresh Request for each row, so rows cannot influence one another; reuse of one object is
  // tested separately below.
  Request request;
  parse(stationSettings(c.operatorCall), c.header, c.title, request);
  expectParsed(request, c);
}

// Cases print by name: their raw bytes hold padding that was never set.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

// Builds the test name GoogleTest shows for a row. The library accepts only letters, digits and
// underscores there, so other characters are dropped and the letter after them is put in upper
// case: "D is a text file" becomes "DIsATextFile".
std::string caseName(const ::testing::TestParamInfo<ParseCase>& info) {
  std::string name;
  bool upper = true;
  for (const char* p = info.param.name; *p; ++p) {
    char ch = *p;
    bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (!alnum) {
      // Remembered until the next kept character, so a run of several dropped characters still
      // starts just one new word.
      upper = true;
      continue;
    }
    // A digit is copied as it is but also uses up the flag, so "as 7th character" becomes
    // "As7thCharacter" and not "As7ThCharacter".
    name += upper && ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch;
    upper = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(RequestParser, ParseTable, ::testing::ValuesIn(kCases), caseName);

// A run serves many requests: nothing of a full request may leak into a
// plain one parsed into the same request after it.
TEST(RequestParser, NoFieldOfThePreviousRequestSurvives) {
  const Settings settings = stationSettings("N0OP");
  Request request;
  // Fills nearly every field the title can set: directory part, date, switches, bulletin mark,
  // route, addressee and new title. The slash of /I is the seventh character of the window and
  // still counts, while /C lies beyond it. On a listing /I leaves the areas alone.
  parse(settings, "SP REQFIL < N0CALL\n", "SUB\\*.ZIP|900101YW/V/D/I/C $>X@WW < NEW\n", request);
  // Stops the test if the first request left nothing behind to leak, since the comparison below
  // would then prove little.
  ASSERT_TRUE(request.hasNewTitle);

  // Without a separator the parser returns before it touches the mode, digits, date or switches,
  // so these fields are right only if they were cleared at the start of the title parse.
  ParseCase plain{
      .name = "plain", .title = "README.TXT\n", .fileSpec = "README.TXT\n", .partSizeText = ""};
  parse(settings, plain.header, plain.title, request);
  expectParsed(request, plain);

  // Seven digits end the reading of the option part before the switches, so the /V behind them
  // must not be set.
  parse(settings, "SP REQFIL < N0CALL\n", "|1234567W/V\n", request);
  EXPECT_EQ(switchLetters(request), "");
}

// Calls the function directly, to cover short and out-of-range digits. Missing digits count as 0,
// so an empty text has year 00, field 20, and gives 20 * 512 = 10240. Parts that are too large are
// combined by OR, not rejected: "901601" gives (160 | 16) * 32 | 1 = 5633.
TEST(RequestParser, DateWordFromDigits) {
  struct {
    const char* digits;
    // The year since 1980 stands from bit 9 up, the month from bit 5 and the day in the lowest
    // five bits; the entries written with shifts show this layout.
    uint16_t word;
  } cases[] = {
      {"930115", 6703},  // 15 January 1993: year 13, month 1, day 15
      {"900101", 5153},
      {"991231", (19 << 9) | (12 << 5) | 31},
      {"", 10240},       // no digits: the year 2000, month and day 0
      {"901601", 5633},  // month 16 runs into the year field
      {"999999", 11875},
      {"800101", 33},     // the first DOS day
      {"000101", 10273},  // years 00 to 79 are 2000 to 2079
      {"010203", (21 << 9) | (2 << 5) | 3},
      {"261223", (46 << 9) | (12 << 5) | 23},
      {"791231", (99 << 9) | (12 << 5) | 31},
      {"5", 25 << 9},     // one digit: the year 2005
      {"009999", 11363},  // day and month run into the year field of 2000
  };
  // The digits are added to the failure message, because the two numbers alone would not tell
  // which entry failed.
  for (const auto& c : cases) EXPECT_EQ(dateWordFromDigits(c.digits), c.word) << c.digits;
}

}  // namespace
}  // namespace tolbek
