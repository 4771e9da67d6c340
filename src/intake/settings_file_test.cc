#include "intake/settings_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "platform/posix_env.h"
#include "support/capturing_env.h"
#include "support/station.h"

namespace tolbek {
namespace {

using testing::crlf;
using testing::readFile;
using testing::ScopedTempDir;
using testing::writeFile;

using testing::CapturingEnv;

// A station directory with a TOLBEK.CNF of the given lines (written with
// CR LF, as on DOS), the real platform and the settings it loads into.
class SettingsTest : public ::testing::Test {
 protected:
  void writeConfigLines(const std::string& lines) { writeFile("TOLBEK.CNF", crlf(lines)); }

  LoadResult load() { return loadSettings(env, settings); }

  ScopedTempDir dir;
  CapturingEnv env;
  Settings settings;
};

// Eight lines with their comments, and a ninth that must never be read.
const char kGoodFile[] =
    "n0call ; operator\n"
    "c:\\bbs\\export.req   ; request file\n"
    "C:\\BBS\\Import.msg;reply file\n"
    "  c:\\files\\text\\\t ; text area: leading blanks and the tab stay\n"
    "; binary area: the working directory\n"
    "20k ; part size keeps its case\n"
    "300 ; thousands of bytes\n"
    "Y ; copy to the operator\n"
    "this ninth line is never read and far too long for any setting at all, really\n";

TEST_F(SettingsTest, EveryLineCutAndTaken) {
  writeConfigLines(kGoodFile);
  ASSERT_EQ(load(), LoadResult::kLoaded);
  const Settings& s = settings;
  EXPECT_EQ(s.operatorCall.view(), "N0CALL");
  EXPECT_EQ(s.requestFile.view(), "C:\\BBS\\EXPORT.REQ");
  EXPECT_EQ(s.replyFile.view(), "C:\\BBS\\IMPORT.MSG");
  EXPECT_EQ(s.textDir.view(), "  C:\\FILES\\TEXT\\\t");
  EXPECT_EQ(s.binaryDir.view(), "");
  EXPECT_EQ(s.defaultPartSize.view(), "20k");
  EXPECT_EQ(s.maxSize, 300000u);
  EXPECT_TRUE(s.copyToOperator);
  EXPECT_EQ(env.consoleText(), "");
}

TEST_F(SettingsTest, LineWithoutSemicolonKeepsItsLineFeed) {
  writeConfigLines(
      "N0CALLAB\n"  // 8 characters and the line feed: fills the room of 9 exactly
      "EXPORT.REQ;\n"
      "IMPORT.MSG;\n"
      "text\\\n"
      "BIN\\;\n"
      "20\n"
      "100\n"
      "y\n");
  ASSERT_EQ(load(), LoadResult::kLoaded);
  const Settings& s = settings;
  EXPECT_EQ(s.operatorCall.view(), "N0CALLAB\n");
  EXPECT_EQ(s.textDir.view(), "TEXT\\\n");
  EXPECT_EQ(s.defaultPartSize.view(), "20\n");
  EXPECT_EQ(s.maxSize, 100000u);
  EXPECT_TRUE(s.copyToOperator);
}

// Line 7: blanks and tabs, an optional sign, digits; times 1000, wrapping.
TEST_F(SettingsTest, MaximumSizeFromLineSeven) {
  struct {
    const char* line;
    uint32_t maxSize;
  } cases[] = {
      {"100 ;", 100000u},
      {"0 ;", 0u},
      {"none ;", 0u},
      {";", 0u},
      {"\n", 0u},
      {" \t+7kB ;", 7000u},
      {"-1 ;", 4294966296u},
      // 4294968000 wraps past 2^32.
      {"4294968 ;", 704u},
      // The digits must follow the sign.
      {"- 5 ;", 0u},
      {"12 34 ;", 12000u},
  };
  for (const auto& c : cases) {
    writeConfigLines(std::string("A;\nB;\nC;\nD\\;\nE\\;\n20;\n") + c.line + "\nN;\n");
    ASSERT_EQ(load(), LoadResult::kLoaded) << c.line;
    EXPECT_EQ(settings.maxSize, c.maxSize) << c.line;
  }
}

TEST_F(SettingsTest, CopyFlagFromLineEight) {
  struct {
    const char* line;
    bool flag;
  } cases[] = {
      {"Y ;", true},  {"y;", true}, {"Yes please", true}, {"yo", true},
      {"N ;", false}, {";", false}, {" Y ;", false},      {"\n", false},
  };
  for (const auto& c : cases) {
    writeConfigLines(std::string("A;\nB;\nC;\nD\\;\nE\\;\n20;\n100;\n") + c.line + "\n");
    ASSERT_EQ(load(), LoadResult::kLoaded) << c.line;
    EXPECT_EQ(settings.copyToOperator, c.flag) << c.line;
  }
}

// A line of more than 79 characters comes as two lines, so every later
// setting moves down by one and the eighth line of the file is never read.
TEST_F(SettingsTest, LongLineShiftsTheLaterSettings) {
  std::string first = "N0CALL ;" + std::string(71, 'c');  // 79 characters
  writeConfigLines(first + "rest\n" +
                   "EXPORT.REQ ;\n"
                   "IMPORT.MSG ;\n"
                   "TEXT\\ ;\n"
                   "BIN\\ ;\n"
                   "55 ;\n"
                   "y ;\n"
                   "N ; pushed out\n");
  ASSERT_EQ(load(), LoadResult::kLoaded);
  const Settings& s = settings;
  EXPECT_EQ(s.operatorCall.view(), "N0CALL");
  EXPECT_EQ(s.requestFile.view(), "REST\n");
  EXPECT_EQ(s.replyFile.view(), "EXPORT.REQ");
  EXPECT_EQ(s.textDir.view(), "IMPORT.MSG");
  EXPECT_EQ(s.binaryDir.view(), "TEXT\\");
  EXPECT_EQ(s.defaultPartSize.view(), "BIN\\");
  EXPECT_EQ(s.maxSize, 55000u);
  EXPECT_TRUE(s.copyToOperator);
}

TEST_F(SettingsTest, MissingFileIsReported) {
  settings.operatorCall.assign("KEPT");
  EXPECT_EQ(load(), LoadResult::kMissing);
  EXPECT_EQ(env.consoleText(), crlf("\nCan't find TOLBEK.CNF\a\n"));
  EXPECT_EQ(settings.operatorCall.view(), "KEPT");
}

// A short file or a value longer than its field stops the run: a leftover
// or cut path would answer requests wrongly or open the wrong file.
TEST_F(SettingsTest, MalformedFileNamesTheLine) {
  const std::string k61(61, 'P');
  struct {
    const char* name;
    std::string file;
    std::string console;
  } cases[] = {
      {"empty file", "", "\nTOLBEK.CNF line 1: missing\a\n"},
      {"seven lines", "A;\nB;\nC;\nD;\nE;\n20;\n100;\n", "\nTOLBEK.CNF line 8: missing\a\n"},
      {"five lines", "A;\nB;\nC;\nD;\nE;\n", "\nTOLBEK.CNF line 6: missing\a\n"},
      {"last line unended", "A;\nB;\nC;\nD;\nE;\n20;\n100", "\nTOLBEK.CNF line 8: missing\a\n"},
      {"call sign of 10", "N0CALLABCD ;\nB;\nC;\nD;\nE;\n20;\n100;\nY;\n",
       "\nTOLBEK.CNF line 1: value too long\a\n"},
      {"call sign of 9 and its line feed", "N0CALLABC\nB;\nC;\nD;\nE;\n20;\n100;\nY;\n",
       "\nTOLBEK.CNF line 1: value too long\a\n"},
      {"reply file of 62", "A;\nB;\n" + k61 + "Q;\nD;\nE;\n20;\n100;\nY;\n",
       "\nTOLBEK.CNF line 3: value too long\a\n"},
      {"text area of 52", "A;\nB;\nC;\n" + std::string(52, 'T') + ";\nE;\n20;\n100;\nY;\n",
       "\nTOLBEK.CNF line 4: value too long\a\n"},
      {"part size of 10", "A;\nB;\nC;\nD;\nE;\n1234567890;\n100;\nY;\n",
       "\nTOLBEK.CNF line 6: value too long\a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    writeConfigLines(c.file);
    CapturingEnv caseEnv;
    Settings caseSettings;
    caseSettings.requestFile.assign("KEPT.REQ");
    EXPECT_EQ(loadSettings(caseEnv, caseSettings), LoadResult::kMalformed);
    EXPECT_EQ(caseEnv.consoleText(), crlf(c.console));
    EXPECT_EQ(caseSettings.requestFile.view(), "KEPT.REQ");
  }
}

TEST_F(SettingsTest, ValuesThatFillTheirRoomsExactly) {
  const std::string k61(61, 'p');
  const std::string k51(51, 'a');
  writeConfigLines("N0CALLABC;\n" + k61 + ";\n" + k61 + " ;\n" + k51 + ";\n" + k51 +
                   ";\n123456789;\n1;\nN;\n");
  ASSERT_EQ(load(), LoadResult::kLoaded);
  const Settings& s = settings;
  EXPECT_EQ(s.operatorCall.view(), "N0CALLABC");
  EXPECT_EQ(s.requestFile.view(), std::string(61, 'P'));
  EXPECT_EQ(s.replyFile.view(), std::string(61, 'P'));
  EXPECT_EQ(s.textDir.view(), std::string(51, 'A'));
  EXPECT_EQ(s.binaryDir.view(), std::string(51, 'A'));
  EXPECT_EQ(s.defaultPartSize.view(), "123456789");
}

// Each cycle loads the file afresh: an edit counts from the next load on,
// and the changes a request made to the settings are gone.
TEST_F(SettingsTest, ReloadTakesTheEditedFile) {
  writeConfigLines(kGoodFile);
  ASSERT_EQ(load(), LoadResult::kLoaded);
  settings.textDir.clear();
  settings.maxSize = 640000;

  writeConfigLines("N0NEW;\nA.REQ;\nB.MSG;\nT\\;\nB\\;\n5;\n1;\nN;\n");
  ASSERT_EQ(load(), LoadResult::kLoaded);
  const Settings& s = settings;
  EXPECT_EQ(s.operatorCall.view(), "N0NEW");
  EXPECT_EQ(s.textDir.view(), "T\\");
  EXPECT_EQ(s.maxSize, 1000u);
  EXPECT_FALSE(s.copyToOperator);
}

}  // namespace
}  // namespace tolbek
