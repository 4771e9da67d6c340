#include "intake/request_parser.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "intake/server.h"
#include "platform/posix_env.h"

namespace tolbek {
namespace {

// One request message (header and title line) against every field the parse
// sets. The station: operator N0OP, areas TEXT\ and BIN\, default part size
// 20, a maximum of 300000 bytes. Fields left out of a case hold the values
// of a plain request from N0CALL that gives no route, addressee or title.
struct ParseCase {
  const char* name;
  std::string title;
  std::string header = "SP REQFIL < N0CALL\n";
  std::string operatorCall = "N0OP";

  std::string fileSpec;
  uint16_t mode = kModeNone;
  std::string subPath = "";
  std::string digitText = "20";
  uint16_t sinceDate = 0;
  std::string switches = "";  // the letters of the switches set, in the order VDIC
  std::string route = "";
  bool bulletin = false;
  std::string operatorTarget = "N0OP";
  bool hasNewTitle = false;
  std::string newTitle = "";
  std::string sender = "N0CALL";
  bool fromOperator = false;
  std::optional<std::string> receivedTitle = std::nullopt;  // the title itself when absent
  std::string textDir = "TEXT\\";
  std::string binaryDir = "BIN\\";
  uint32_t maxSize = 300000;
};

std::string switchLetters(const Request& r) {
  std::string s;
  if (r.switchV) s += 'V';
  if (r.switchD) s += 'D';
  if (r.switchI) s += 'I';
  if (r.switchC) s += 'C';
  return s;
}

void loadStation(Server& server, const std::string& operatorCall) {
  server.settings.operatorCall.assign(operatorCall);
  server.settings.requestFile.assign("EXPORT.REQ");
  server.settings.replyFile.assign("IMPORT.MSG");
  server.settings.textDir.assign("TEXT\\");
  server.settings.binaryDir.assign("BIN\\");
  server.settings.defaultPartSize.assign("20");
  server.settings.maxSize = 300000;
  server.settings.copyToOperator = false;
}

// The run cycle's per-cycle reset.
void resetCycle(Server& server) {
  server.request.fromOperator = false;
  server.request.bulletin = false;
  server.request.replyFrom.assign("TOLBEK");
  server.request.mode = kModeNone;
}

void parse(Server& server, const std::string& header, const std::string& title) {
  resetCycle(server);
  parseHeaderLine(server, header);
  parseTitleLine(server, title);
}

void expectParsed(const Server& server, const ParseCase& c) {
  const Request& r = server.request;
  EXPECT_EQ(r.fileSpec.view(), c.fileSpec);
  EXPECT_EQ(r.mode, c.mode);
  EXPECT_EQ(r.subPath.view(), c.subPath);
  EXPECT_EQ(r.digitText.view(), c.digitText);
  EXPECT_EQ(r.sinceDate, c.sinceDate);
  EXPECT_EQ(switchLetters(r), c.switches);
  EXPECT_EQ(r.route.view(), c.route);
  EXPECT_EQ(r.bulletin, c.bulletin);
  EXPECT_EQ(r.operatorTarget.view(), c.operatorTarget);
  EXPECT_EQ(r.hasNewTitle, c.hasNewTitle);
  if (c.hasNewTitle) {
    EXPECT_EQ(r.newTitle.view(), c.newTitle);
  }
  EXPECT_EQ(r.sender.view(), c.sender);
  EXPECT_EQ(r.fromOperator, c.fromOperator);
  EXPECT_EQ(r.receivedTitle.view(), c.receivedTitle.value_or(c.title));
  EXPECT_EQ(r.replyFrom.view(), "TOLBEK");
  EXPECT_EQ(server.settings.textDir.view(), c.textDir);
  EXPECT_EQ(server.settings.binaryDir.view(), c.binaryDir);
  EXPECT_EQ(server.settings.maxSize, c.maxSize);
}

const std::string k51(51, 'A');
const std::string kOperatorHeader = "SP TOLBEK < N0OP\n";

const ParseCase kCases[] = {
    // A title with every part at once.
    {.name = "listing with date, switches, route, addressee and new title",
     .title = "*.ZIP|900101YW/V/D >N0CALL@WW < NEW UPLOADS\n",
     .fileSpec = "*.ZIP",
     .mode = kModeBinaryListing,
     .digitText = "900101",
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
     .mode = kModeTextFile},
    {.name = "caret separates like bar",
     .title = "README.TXT^D\n",
     .fileSpec = "README.TXT",
     .mode = kModeTextFile},
    {.name = "YD is a binary file, with its part size",
     .title = "PROG.EXE|5YD/C\n",
     .fileSpec = "PROG.EXE",
     .mode = kModeBinaryFile,
     .digitText = "5",
     .sinceDate = 12800,  // computed from "5" (2005) as well, though a file request ignores it
     .switches = "C"},
    {.name = "W is a text listing", .title = "|W\n", .fileSpec = "", .mode = kModeTextListing},
    {.name = "lower-case letters and switches",
     .title = "|yw/v\n",
     .fileSpec = "",
     .mode = kModeBinaryListing,
     .switches = "V"},
    {.name = "Y followed by neither W nor D, a W later",
     .title = "F|YXWD\n",
     .fileSpec = "F",
     .mode = kModeUnknown},
    {.name = "blank between digits and letter",
     .title = "|900101 W\n",
     .fileSpec = "",
     .mode = kModeUnknown,
     .digitText = "900101",
     .sinceDate = 5153},
    {.name = "separator at the line feed", .title = "F|\n", .fileSpec = "F", .mode = kModeUnknown},
    {.name = "separator at the end of an unended line",
     .title = "F|",
     .fileSpec = "F",
     .mode = kModeUnknown},
    {.name = "lone Y at the end of the line",
     .title = "F|Y",
     .fileSpec = "F",
     .mode = kModeUnknown},
    {.name = "six digits and a letter",
     .title = "|123456D\n",
     .fileSpec = "",
     .mode = kModeTextFile,
     .digitText = "123456",
     .sinceDate = 17528},
    {.name = "seven digits: no mode letters, no switches",
     .title = "|1234567D/C\n",
     .fileSpec = "",
     .mode = kModeNone,
     .digitText = "1234567",
     .sinceDate = 17528},

    // No separator: a command error, the rest still parsed.
    {.name = "no separator keeps the line feed in the requested name",
     .title = "README.TXT\n",
     .fileSpec = "README.TXT\n",
     .mode = kModeNone,
     .digitText = ""},
    {.name = "no separator, route ends the requested name",
     .title = "readme.txt@ww <T\n",
     .fileSpec = "README.TXT",
     .mode = kModeNone,
     .digitText = "",
     .route = "@WW ",
     .hasNewTitle = true,
     .newTitle = "T"},
    {.name = "blanks in front of the separator stay",
     .title = "PROG.ZIP |D\n",
     .fileSpec = "PROG.ZIP ",
     .mode = kModeTextFile},

    // The switch window: 7 characters from the first mode letter.
    {.name = "slash as 7th character of the window",
     .title = "F|D     /C\n",
     .fileSpec = "F",
     .mode = kModeTextFile,
     .switches = "C"},
    {.name = "slash as 8th character is not seen",
     .title = "F|D      /C\n",
     .fileSpec = "F",
     .mode = kModeTextFile},
    {.name = "one slash per switch",
     .title = "F|W/VD\n",
     .fileSpec = "F",
     .mode = kModeTextListing,
     .switches = "V"},
    {.name = "three switches fill the window, a fourth is not seen",
     .title = "F|W/v/d/i/c\n",
     .fileSpec = "F",
     .mode = kModeTextListing,
     .switches = "VDI"},  // /I on a listing changes no area
    {.name = "slash before any other letter and at the end",
     .title = "F|D/X/",
     .fileSpec = "F",
     .mode = kModeTextFile},

    // The date word.
    {.name = "missing day counts as 0",
     .title = "|9001W/D\n",
     .fileSpec = "",
     .mode = kModeTextListing,
     .digitText = "9001",
     .sinceDate = 5152,
     .switches = "D"},
    {.name = "year 00 is 2000",
     .title = "|000101W\n",
     .fileSpec = "",
     .mode = kModeTextListing,
     .digitText = "000101",
     .sinceDate = 10273},

    // Route, bulletin, addressee and new title: the first '@', '>', '<' count.
    {.name = "a '<' ends both route and addressee",
     .title = "F|D @a@b >x<y<z\n",
     .fileSpec = "F",
     .mode = kModeTextFile,
     .route = "@A@B >X",
     .operatorTarget = "X",
     .hasNewTitle = true,
     .newTitle = "y<z"},
    {.name = "route ends at a bar, before the separator",
     .title = "f@ww|d\n",
     .fileSpec = "F",
     .mode = kModeTextFile,
     .route = "@WW"},
    {.name = "a '>' in front of the separator",
     .title = "FILE>X|D\n",
     .fileSpec = "FILE>X",
     .mode = kModeTextFile,
     .operatorTarget = "X|D"},
    {.name = "addressee ends at '@'",
     .title = "F|D >ab@WW\n",
     .fileSpec = "F",
     .mode = kModeTextFile,
     .route = "@WW",
     .operatorTarget = "AB"},
    {.name = "dollar before the '>' is a bulletin",
     .title = "F|D $>ALL\n",
     .fileSpec = "F",
     .mode = kModeTextFile,
     .bulletin = true,
     .operatorTarget = "ALL"},
    {.name = "'>' in the first column gives no bulletin",
     .title = ">X|D\n",
     .fileSpec = ">X",
     .mode = kModeTextFile,
     .operatorTarget = "X|D"},
    {.name = "no '>': dollar at the end of an unended line",
     .title = "F|D$",
     .fileSpec = "F",
     .mode = kModeTextFile,
     .bulletin = true},
    {.name = "no '>': dollar before the line feed",
     .title = "F|D$\n",
     .fileSpec = "F",
     .mode = kModeTextFile},
    {.name = "addressee cut to its room",
     .title = "F|D >ABCDEFGHIJKLMNOPQRST\n",
     .fileSpec = "F",
     .mode = kModeTextFile,
     .operatorTarget = "ABCDEFGHI"},
    {.name = "new title cut to 36",
     .title = "F|D <123456789012345678901234567890123456789\n",
     .fileSpec = "F",
     .mode = kModeTextFile,
     .hasNewTitle = true,
     .newTitle = "123456789012345678901234567890123456"},
    {.name = "route cut to 65",
     .title = "F|D @" + std::string(70, 'r') + "\n",
     .fileSpec = "F",
     .mode = kModeTextFile,
     .route = "@" + std::string(64, 'R')},

    // Requested names and their directory part.
    {.name = "sub-directory of the area is served",
     .title = "sub\\readme.txt|D\n",
     .fileSpec = "SUB\\README.TXT",
     .mode = kModeTextFile,
     .subPath = "sub\\"},
    {.name = "slash ends the directory part too",
     .title = "Sub/Inner/x.txt|D\n",
     .fileSpec = "SUB/INNER/X.TXT",
     .mode = kModeTextFile,
     .subPath = "Sub/Inner/"},
    {.name = "requested name of exactly 51",
     .title = k51 + "|D\n",
     .fileSpec = k51,
     .mode = kModeTextFile},
    {.name = "requested name of 52 is refused, the rest still parsed",
     .title = k51 + "B|D @WW\n",
     .fileSpec = k51,
     .mode = kModeNone,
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
     .mode = kModeBinaryFile,
     .switches = "I",
     .binaryDir = "TEXT\\"},
    {.name = "YD with /I sends a binary-area file as text",
     .title = "P.EXE|YD/I\n",
     .fileSpec = "P.EXE",
     .mode = kModeTextFile,
     .switches = "I",
     .textDir = "BIN\\"},

    // Senders and the operator rule.
    {.name = "sender after blanks, station number left out",
     .title = "F|D\n",
     .header = "SP REQFIL <    N0CALL-2 @WW\n",
     .fileSpec = "F",
     .mode = kModeTextFile},
    {.name = "no '<' in the header gives no sender",
     .title = "F|D\n",
     .header = "SP REQFIL\n",
     .fileSpec = "F",
     .mode = kModeTextFile,
     .sender = ""},
    {.name = "sender cut to its room",
     .title = "F|D\n",
     .header = "SP REQFIL < ABCDEFGHIJKL\n",
     .fileSpec = "F",
     .mode = kModeTextFile,
     .sender = "ABCDEFGHI"},
    {.name = "operator reads any path, up to 640000 bytes",
     .title = "C:\\SOME\\..\\FILE.TXT|D\n",
     .header = kOperatorHeader,
     .fileSpec = "C:\\SOME\\..\\FILE.TXT",
     .mode = kModeTextFile,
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
     .mode = kModeTextFile,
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
     .digitText = "",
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
     .mode = kModeTextFile,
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
     .mode = kModeTextFile,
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
     .mode = kModeTextFile,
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
     .mode = kModeTextFile,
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
     .mode = kModeTextFile,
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
  PosixEnv env;
  Server server(env);
  loadStation(server, c.operatorCall);
  parse(server, c.header, c.title);
  expectParsed(server, c);
}

// Cases print by name: their raw bytes hold padding that was never set.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

std::string caseName(const ::testing::TestParamInfo<ParseCase>& info) {
  std::string name;
  bool upper = true;
  for (const char* p = info.param.name; *p; ++p) {
    char ch = *p;
    bool alnum = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
    if (!alnum) {
      upper = true;
      continue;
    }
    name += upper && ch >= 'a' && ch <= 'z' ? char(ch - 'a' + 'A') : ch;
    upper = false;
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(RequestParser, ParseTable, ::testing::ValuesIn(kCases), caseName);

// A server serves many requests: nothing of a full request may leak into a
// plain one that follows it on the same server.
TEST(RequestParser, NoFieldOfThePreviousRequestSurvives) {
  PosixEnv env;
  Server server(env);
  loadStation(server, "N0OP");
  parse(server, "SP REQFIL < N0CALL\n", "SUB\\*.ZIP|900101YW/V/D/I/C $>X@WW < NEW\n");
  ASSERT_TRUE(server.request.hasNewTitle);

  loadStation(server, "N0OP");
  ParseCase plain{
      .name = "plain", .title = "README.TXT\n", .fileSpec = "README.TXT\n", .digitText = ""};
  parse(server, plain.header, plain.title);
  expectParsed(server, plain);

  loadStation(server, "N0OP");
  parse(server, "SP REQFIL < N0CALL\n", "|1234567W/V\n");
  EXPECT_EQ(switchLetters(server.request), "");
}

TEST(RequestParser, DateWordFromDigits) {
  struct {
    const char* digits;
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
  for (const auto& c : cases) EXPECT_EQ(dateWordFromDigits(c.digits), c.word) << c.digits;
}

}  // namespace
}  // namespace tolbek
