// The command lines of reply heads end to end: every addressee, route and
// bulletin id that build/tolbek writes is one a BBS takes (addressee of at
// most 6 letters and digits, a route of one word, a bulletin id of its own).
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "e2e_util.h"
#include "reply_shape.h"

namespace tolbek::testing {
namespace {

/// The first line of every message of a reply file.
std::vector<std::string> commandLines(const std::string& reply) {
  std::vector<std::string> lines;
  for (std::string_view m : splitReplyMessages(reply)) {
    lines.emplace_back(m.substr(0, m.find("\r\n")));
  }
  return lines;
}

TEST(ReplyHeaderE2e, AddresseeAndRouteAreSingleWordsTheBbsTakes) {
  const struct {
    std::string header;  // the request's header line
    std::string title;
    std::string command;  // the reply's command line
  } cases[] = {
      {"SP REQFIL < N0CALL", "HELP @ N0BBS NOW", "SP N0CALL@N0BBS < TOLBEK"},
      {"SP REQFIL < N0CALL", "HELP @WW <NEW", "SP N0CALL@WW < TOLBEK"},
      {"SP REQFIL < N0CALL", "HELP @" + std::string(38, 'R'),
       "SP N0CALL@" + std::string(31, 'R') + " < TOLBEK"},
      {"SP REQFIL < N0CALL", "HELP @N0BBS.#NY.USA.NOAM", "SP N0CALL@N0BBS.#NY.USA.NOAM < TOLBEK"},
      {"SP REQFIL < N0CALL", "HELP @ -", "SP N0CALL < TOLBEK"},
      {"SP REQFIL < N0CALL-2", "HELP", "SP N0CALL < TOLBEK"},
      {"SP REQFIL < DL1ABCDEF", "HELP", "SP DL1ABC < TOLBEK"},
      {"SP REQFIL", "HELP", "SP N0OP < TOLBEK"},
      {"SP REQFIL < N0OP", "HELP >KA1XYZ-12", "SP KA1XYZ < N0OP"},
      {"SP REQFIL < N0OP", "HELP >-12@WW", "SP N0OP@WW < N0OP"},
      {"SP REQFIL < N0OP", "HELP > KA1XYZ", "SP N0OP < N0OP"},
  };
  ScopedTempDir dir;
  writeConfig({});
  std::string requests;
  for (const auto& c : cases) requests += c.header + "\n" + c.title + "\nbody\n/EX\n";
  writeFile("EXPORT.REQ", crlf(requests));
  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(r.exitStatus, 0);
  std::vector<std::string> lines = commandLines(readFile("IMPORT.MSG"));
  ASSERT_EQ(lines.size(), std::size(cases));
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i], cases[i].command) << cases[i].header << " / " << cases[i].title;
  }
}

/// A text file of 40 lines that a part size of 1 K splits into three parts.
std::string threePartText() {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "A line of the plan, number " + std::to_string(i) + ".\n";
  return text;
}

TEST(ReplyHeaderE2e, OperatorBulletinsCarryIdsUniquePerMessageAndRun) {
  ScopedTempDir dir;
  writeFile("TEXT/PLAN.TXT", crlf(threePartText()));
  std::set<std::string> ids;
  const std::regex bulletinLine("SB ALL@EU < N0OP \\$([0-9A-Z_]{1,12})");
  for (const char* clock : {"TOLBEK_CLOCK=1734782400", "TOLBEK_CLOCK=1734782401"}) {
    writeConfig({});
    writeFile("EXPORT.REQ", crlf(requestMessage("N0OP", "TEXT\\PLAN.TXT|1D $>ALL@EU") +
                                 requestMessage("N0OP", "TEXT\\PLAN.TXT|D $>ALL @ EU")));
    ASSERT_EQ(runTolbek(dir.path(), {clock}).exitStatus, 0);
    std::vector<std::string> lines = commandLines(readFile("IMPORT.MSG"));
    ASSERT_EQ(lines.size(), 4u) << clock;
    for (const std::string& line : lines) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(line, m, bulletinLine)) << line;
      EXPECT_TRUE(ids.insert(m[1]).second) << "repeated id " << line;
    }
    ::unlink("IMPORT.MSG");
  }
  EXPECT_EQ(ids.size(), 8u);
  EXPECT_EQ(ids.count("D17O0000N0OP"), 1u);
}

TEST(ReplyHeaderE2e, BulletinOfAnyoneButTheOperatorIsPersonalWithoutId) {
  ScopedTempDir dir;
  writeFile("TEXT/PLAN.TXT", crlf("plan\n"));
  writeConfig({});
  writeFile("EXPORT.REQ", crlf(requestMessage("N0CALL", "PLAN.TXT|D $>ALL@EU")));
  runTolbek(dir.path());
  EXPECT_EQ(commandLines(readFile("IMPORT.MSG")),
            std::vector<std::string>{"SP N0CALL@EU < TOLBEK"});
}

}  // namespace
}  // namespace tolbek::testing
