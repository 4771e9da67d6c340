// The run cycle end to end: build/tolbek run as a process in real stations.
#include <gtest/gtest.h>

#include <functional>

#include "e2e_util.h"

namespace tolbek::testing {
namespace {

// An empty request file makes a normal run: status 0, nothing on the console after the banner, and
// the file removed. No reply file may appear, not even an empty one, since there was no request to
// answer.
TEST(RunCycle, EmptyRequestFileGivesBannerOnlyAndIsDeleted) {
  ScopedTempDir dir;
  writeConfig({});
  writeFile("EXPORT.REQ", "");
  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.console, banner());
  EXPECT_FALSE(fileExists("EXPORT.REQ"));
  EXPECT_FALSE(fileExists("IMPORT.MSG"));
}

// The first header spells the service name in lower case and the second names another one, so
// neither begins a request and the README.TXT line between them is passed over. The file is still
// removed, as an empty one is.
TEST(RunCycle, RequestFileWithoutServiceNamesIsDeleted) {
  ScopedTempDir dir;
  writeConfig({});
  writeFile("EXPORT.REQ", crlf("SP reqfil < N0CALL\nREADME.TXT|D\n/EX\nSP OTHER < N0CALL\n"));
  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.console, banner());
  EXPECT_FALSE(fileExists("EXPORT.REQ"));
  EXPECT_FALSE(fileExists("IMPORT.MSG"));
}

// Without a configuration the run ends with status 1 and leaves the requests byte for byte as they
// were, so a later run can still serve them.
TEST(RunCycle, MissingConfigurationStopsAndKeepsRequests) {
  ScopedTempDir dir;
  std::string requests = crlf(requestMessage("N0CALL", "HELP"));
  writeFile("EXPORT.REQ", requests);
  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.console, banner() + crlf("\nCan't find TOLBEK.CNF\a\n"));
  EXPECT_EQ(readFile("EXPORT.REQ"), requests);
  EXPECT_FALSE(fileExists("IMPORT.MSG"));
}

// Unlike a missing configuration, a missing request file is no failure: the message has the same
// form, but the status is 0.
TEST(RunCycle, MissingRequestFileStops) {
  ScopedTempDir dir;
  writeConfig({});
  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.console, banner() + crlf("\nCan't find EXPORT.REQ\a\n"));
}

// A configuration that is short, or holds a value longer than its field,
// stops the run before anything is served: the console names the file and
// the request file stays as it was.
TEST(RunCycle, BrokenConfigurationStopsBeforeServing) {
  // Declared before the table because the second case captures it by reference and reads it only
  // when the loop calls write().
  StationConfig overlong;
  overlong.operatorCall = "N0OPERATOR";  // ten characters, the field holds nine
  const struct {
    const char* name;
    std::function<void()> write;
  } cases[] = {
      {"short",
       [] { writeFile("TOLBEK.CNF", crlf("N0OP ;op\nEXPORT.REQ ;req\nIMPORT.MSG ;reply\n")); }},
      {"value too long", [&] { writeConfig(overlong); }},
  };
  for (const auto& c : cases) {
    // Each case gets a directory of its own, made before c.write() puts the configuration there,
    // so no file of one case reaches the next.
    ScopedTempDir dir;
    c.write();
    std::string requests = crlf(requestMessage("N0CALL", "HELP"));
    writeFile("EXPORT.REQ", requests);
    RunResult r = runTolbek(dir.path());
    EXPECT_EQ(r.exitStatus, 1) << c.name;
    // Only the file name is looked for, so one check fits both faults whatever else their messages
    // say.
    EXPECT_NE(r.console.find("TOLBEK.CNF"), std::string::npos) << c.name << r.console;
    EXPECT_EQ(readFile("EXPORT.REQ"), requests) << c.name;
    EXPECT_FALSE(fileExists("IMPORT.MSG")) << c.name;
  }
}

TEST(RunCycle, UpperCasedSettingsFindLowerCaseFiles) {
  ScopedTempDir dir;
  StationConfig config;
  config.requestFile = dir.path() + "/bbs/export.req";
  config.replyFile = dir.path() + "/bbs/import.msg";
  config.textDir = "files\\text\\";
  writeConfig(config);
  writeFile("bbs/export.req", crlf(requestMessage("N0CALL", "readme.txt|D")));
  // The reply file exists beforehand under its lower-case name, so the run has to find it and
  // write there; being empty, it adds nothing to the bytes compared below.
  writeFile("bbs/import.msg", "");
  writeFile("files/text/readme.txt", crlf("Hello\n"));
  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_FALSE(fileExists("bbs/export.req"));
  EXPECT_EQ(readFile("bbs/import.msg"),
            head("N0CALL", "TXT XFR => README.TXT") + crlf("Hello\n\n/EX\n"));
}

// Each case is a request file; the titles of the replies written, in order.
struct ScanCase {
  // Also becomes the last part of the test's name, so it must be unique and hold only letters,
  // digits and underscores, as GoogleTest requires.
  const char* name;
  std::string requests;
  // Empty when no request is to be found; the console must then hold the banner alone.
  std::vector<std::string> titles;
};

// Cases print by name: their raw bytes hold padding that was never set.
void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.name; }

class RunCycleScan : public ::testing::TestWithParam<ScanCase> {};

// The console is compared whole, so an extra, missing or reordered request fails the case. Every
// case must send from N0CALL, which is fixed in the expected text. C.TXT is not made here, yet
// ThreeRequests expects its title: these cases check which requests are found, not what the
// replies hold.
TEST_P(RunCycleScan, ServesTheRequestsFound) {
  ScopedTempDir dir;
  writeConfig({});
  writeFile("TEXT/A.TXT", crlf("a\n"));
  writeFile("TEXT/B.TXT", crlf("b\n"));
  writeFile("EXPORT.REQ", crlf(GetParam().requests));
  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(r.exitStatus, 0);
  std::string expected = banner();
  for (const std::string& title : GetParam().titles) {
    expected += requestConsole("N0CALL", title);
  }
  EXPECT_EQ(r.console, expected);
  EXPECT_FALSE(fileExists("EXPORT.REQ"));
}

// Two cases pin the length at which a long line is cut into pieces, 79 characters. "SP REQFIL <
// N0CALL " is 19 characters and 60 x's fill the piece, so A.TXT|D starts the next one and is read
// as the title. With 76 x's in front, the first piece ends in REQ and the next starts with FIL, so
// no name is found. Changing either count moves the cut and the case no longer tests it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunCycleScan,
    ::testing::Values(
        ScanCase{
            "LinesBeforeAndBetweenAreIgnored",
            "hello\nSP REQFIL < N0CALL\nA.TXT|D\n/EX\nnoise\nSP TOLBEK < N0CALL\nB.TXT|D\n/EX\n",
            {"TXT XFR => A.TXT", "TXT XFR => B.TXT"}},
        ScanCase{
            "ServiceNameInsideAWord", "XXREQDIRYY < N0CALL\nA.TXT|D\n/EX\n", {"TXT XFR => A.TXT"}},
        ScanCase{"LowerCaseServiceNameIsNoHeader", "sp reqfil < N0CALL\nA.TXT|D\n/EX\n", {}},
        ScanCase{"ExitLineEndsTheMessage",
                 "SP REQFIL < N0CALL\nA.TXT|D\n/EXIT now\nSP REQFIL < N0CALL\nB.TXT|D\n/EX\n",
                 {"TXT XFR => A.TXT", "TXT XFR => B.TXT"}},
        ScanCase{"MessageWithoutEndSwallowsTheNext",
                 "SP REQFIL < N0CALL\nA.TXT|D\nbody\nSP REQFIL < N0CALL\nB.TXT|D\n/EX\n",
                 {"TXT XFR => A.TXT"}},
        ScanCase{"TitleLineIsNeverAHeaderOrEnd",
                 "SP REQFIL < N0CALL\nREQFIL/EX\nbody\n/EX\n",
                 {"COMMAND ERROR !"}},
        ScanCase{"HeaderAtTheEndIsParsedAsTitle", "SP REQFIL < N0CALL\n", {"COMMAND ERROR !"}},
        ScanCase{"LongHeaderLineGivesItsRestAsTitle",
                 "SP REQFIL < N0CALL " + std::string(60, 'x') + "A.TXT|D\n/EX\n",
                 {"TXT XFR => A.TXT"}},
        ScanCase{"ServiceNameCutByThePieceBoundaryIsNotFound",
                 std::string(76, 'x') + "REQFIL < N0CALL\nA.TXT|D\n/EX\n",
                 {}},
        ScanCase{"ThreeRequests",
                 "SP REQFIL < N0CALL\nA.TXT|D\n/EX\nSP REQFIL < N0CALL\nB.TXT|D\n/EX\n"
                 "SP REQFIL < N0CALL\nC.TXT|D\n/EX\n",
                 {"TXT XFR => A.TXT", "TXT XFR => B.TXT", "TXT XFR => C.TXT"}}),
    [](const ::testing::TestParamInfo<ScanCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tolbek::testing
