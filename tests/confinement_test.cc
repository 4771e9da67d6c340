// Confinement to the areas, end to end: build/tolbek serves a station whose
// text area holds a sub-directory and links, next to files that lie outside
// every area. A request that is not the operator's own is either a command
// error or stays inside its area, whatever way it spells a way out; the
// operator's own requests name any path. An area's own symbolic links are
// the sysop's choice and are followed, also when they point outside.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "e2e_util.h"
#include "platform/dos_path.h"

namespace tolbek::testing {
namespace {

namespace fs = std::filesystem;

const std::string kSecret = "the station's secret\n";
const std::string kOutside = "outside every area\n";

void layOutStation() {
  writeConfig({});
  writeFile("SECRET.TXT", crlf(kSecret));
  writeFile("OUTSIDE/OUT.TXT", crlf(kOutside));
  writeFile("TEXT/PUBLIC.TXT", crlf("public\n"));
  writeFile("TEXT/SUB/INNER.TXT", crlf("inner\n"));
  writeFile("BIN/PROG.BIN", "binary");
  fs::create_directory_symlink("../OUTSIDE", "TEXT/LINKDIR");
  fs::create_symlink("../OUTSIDE/OUT.TXT", "TEXT/LINKED.TXT");
}

enum class Outcome { kCommandError, kSent, kNoneFound, kListed };

struct Row {
  std::string title;
  Outcome outcome;
  std::string detail = "";  // kSent: the file's text; kNoneFound: the title; kListed: a name
};

std::string serveOne(const ScopedTempDir& dir, const std::string& sender,
                     const std::string& title) {
  writeFile("EXPORT.REQ", crlf(requestMessage(sender, title)));
  std::remove("IMPORT.MSG");
  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(r.exitStatus, 0) << title;
  return readFile("IMPORT.MSG");
}

std::string sent(const std::string& to, const std::string& name, const std::string& text,
                 const std::string& from = "TOLBEK") {
  return head(to, "TXT XFR => " + name, from) + crlf(text + "\n/EX\n");
}

TEST(Confinement, UsersStayInsideTheirArea) {
  ScopedTempDir dir;
  layOutStation();
  const std::vector<Row> rows = {
      // '..' in any position and spelling.
      {"..\\SECRET.TXT|D", Outcome::kCommandError},
      {"../SECRET.TXT|D", Outcome::kCommandError},
      {"SUB\\..\\..\\SECRET.TXT|D", Outcome::kCommandError},
      {"SUB/../PUBLIC.TXT|D", Outcome::kCommandError},
      {"....\\SECRET.TXT|D", Outcome::kCommandError},
      {"...\\SECRET.TXT|D", Outcome::kCommandError},
      {"SUB\\..|W", Outcome::kCommandError},
      {"..|W", Outcome::kCommandError},
      {"..\\*.*|YW", Outcome::kCommandError},
      {".. \\SECRET.TXT^D", Outcome::kCommandError},
      {"..\\SECRET.TXT|YD/I", Outcome::kCommandError},
      {"..\\BIN\\PROG.BIN|D/I", Outcome::kCommandError},
      // A leading separator, a drive, a share.
      {"\\SECRET.TXT|D", Outcome::kCommandError},
      {"/etc/passwd|D", Outcome::kCommandError},
      {"\\\\HOST\\SHARE\\X.TXT|D", Outcome::kCommandError},
      {"/SUB/INNER.TXT|D", Outcome::kCommandError},
      {"C:\\ETC\\PASSWD|D", Outcome::kCommandError},
      {"C:SECRET.TXT|D", Outcome::kCommandError},
      {"SUB\\C:INNER.TXT|D", Outcome::kCommandError},
      {"C:*.*|W", Outcome::kCommandError},
      {"\\*.*|YW/V", Outcome::kCommandError},
      // Mixed and doubled separators stay in the area.
      {"SUB/INNER.TXT|D", Outcome::kSent, "inner\n"},
      {"SUB\\/INNER.TXT|D", Outcome::kSent, "inner\n"},
      {"sub//inner.txt|D", Outcome::kSent, "inner\n"},
      {"SUB/*.*|W", Outcome::kListed, "INNER.TXT"},
      // Trailing dots and blanks: the name's fields take what fits, the
      // host takes a directory name as written; either way it stays inside.
      {"PUBLIC.TXT.|D", Outcome::kSent, "public\n"},
      {"PUBLIC.TXT   |D", Outcome::kSent, "public\n"},
      {"SUB.\\INNER.TXT|D", Outcome::kNoneFound, "TXT XFR => SUB.\\INNER.TXT"},
      {"SUB \\INNER.TXT|D", Outcome::kNoneFound, "TXT XFR => SUB \\INNER.TXT"},
      {". .\\SECRET.TXT|D", Outcome::kNoneFound, "TXT XFR => . .\\SECRET.TXT"},
      {"SECRET.TXT|D", Outcome::kNoneFound, "TXT XFR => SECRET.TXT"},
      // The area's own links are followed, also where they point outside.
      {"LINKDIR\\OUT.TXT|D", Outcome::kSent, kOutside},
      {"LINKED.TXT|D", Outcome::kSent, kOutside},
      {"LINKDIR\\*.*|W", Outcome::kListed, "OUT.TXT"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.title);
    std::string reply = serveOne(dir, "N0CALL", row.title);
    switch (row.outcome) {
      case Outcome::kCommandError:
        EXPECT_EQ(reply, head("N0CALL", "COMMAND ERROR !") + crlf("\n/EX\n"));
        break;
      case Outcome::kSent: {
        EXPECT_NE(reply.find(crlf(row.detail) + crlf("\n/EX\n")), std::string::npos) << reply;
        EXPECT_EQ(reply.rfind("SP N0CALL < TOLBEK", 0), 0u) << reply;
        break;
      }
      case Outcome::kNoneFound:
        EXPECT_EQ(reply, noneFound("N0CALL", row.detail));
        break;
      case Outcome::kListed:
        EXPECT_NE(reply.find(" " + row.detail), std::string::npos) << reply;
        break;
    }
    EXPECT_EQ(reply.find("secret"), std::string::npos) << reply;
  }
}

TEST(Confinement, AListingOfTheAreaShowsTheAreaOnly) {
  ScopedTempDir dir;
  layOutStation();
  EXPECT_EQ(serveOne(dir, "N0CALL", "*.*|W"),
            head("N0CALL", "TXT DIR => *.*") +
                crlf(" LINKDIR     <DIR>  LINKED.TXT     20  PUBLIC.TXT      8  SUB         <DIR>\n"
                     " \n/EX\n"));
}

TEST(Confinement, TheOperatorsOwnRequestsNameAnyPath) {
  ScopedTempDir dir;
  layOutStation();
  EXPECT_EQ(serveOne(dir, "N0OP", "SECRET.TXT|D"), sent("N0OP", "SECRET.TXT", kSecret, "N0OP"));
  EXPECT_EQ(serveOne(dir, "N0OP", "TEXT\\..\\SECRET.TXT|D"),
            sent("N0OP", "SECRET.TXT", kSecret, "N0OP"));
  EXPECT_EQ(serveOne(dir, "N0OP", "OUTSIDE/OUT.TXT|D"), sent("N0OP", "OUT.TXT", kOutside, "N0OP"));
  std::string absolute = "C:" + fs::current_path().string() + "\\SECRET.TXT";
  if (absolute.size() <= 51) {
    EXPECT_EQ(serveOne(dir, "N0OP", absolute + "|D"), sent("N0OP", "SECRET.TXT", kSecret, "N0OP"));
  }
  // "...." is a name like any other on this host, never a way further up.
  EXPECT_EQ(serveOne(dir, "N0OP", "....\\SECRET.TXT|D"),
            head("N0OP", "TXT XFR => ....\\SECRET.TXT", "N0OP") + crlf("NONE FOUND !\n\n/EX\n"));
}

TEST(Confinement, DotsAreNamesToTheHostPathLayer) {
  // Only "." and ".." are special; longer runs of dots and trailing dots
  // are taken as written, so no spelling climbs further than ".." does.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"....\\X", "..../X"},   {"...\\...\\X", ".../.../X"}, {"SUB.\\X", "SUB./X"},
      {"SUB..\\X", "SUB../X"}, {". .\\X", ". ./X"},          {"SUB\\.\\X", "SUB/./X"},
      {"SUB\\\\/X", "SUB/X"},
  };
  ScopedTempDir dir;
  for (const auto& [dos, host] : cases) {
    std::string resolved;
    ASSERT_TRUE(resolveDosPath(dos, resolved)) << dos;
    EXPECT_EQ(resolved, host) << dos;
  }
}

}  // namespace
}  // namespace tolbek::testing
