// What a live station relies on, seen through build/tolbek: every run ends,
// also when a request reads the file being written; a console nobody reads
// stops nothing; a name holding a control byte names no file; a created
// reply file has the name as typed; the exit status tells a broken setup;
// the arguments; and only regular files are read or written.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2e_util.h"
#include "intake/command_line.h"

namespace tolbek::testing {
namespace {

namespace fs = std::filesystem;

/// Enough for every run below; a run that reads what it appends passes it
/// within a second and is ended by SIGXFSZ.
constexpr long long kFileSizeLimit = 8 << 20;

RunResult runLimited(const ScopedTempDir& dir) {
  RunOptions options;
  options.fileSizeLimit = kFileSizeLimit;
  return runWith(TOLBEK_BINARY, dir.path(), options);
}

/// Whole reply messages of about 40 K: more than the reply stream buffers,
/// so that a read of the reply file would meet what this run appends.
std::string earlierReplies() {
  std::string text;
  for (int n = 1; n <= 8; ++n) {
    text += "SP N0OLD < TOLBEK\nOLD REPLY " + std::to_string(n) + "\n\n";
    for (int i = 0; i < 80; ++i)
      text += "An earlier reply line that the BBS has not imported yet\n";
    text += "/EX\n";
  }
  return crlf(text);
}

/// Serves one request on a station whose reply file already holds the
/// earlier replies, under the file-size limit.
RunResult serveOverEarlierReplies(const ScopedTempDir& dir, const StationConfig& config,
                                  const std::string& sender, const std::string& title) {
  writeConfig(config);
  writeFile(config.replyFile, earlierReplies());
  writeFile("EXPORT.REQ", crlf(requestMessage(sender, title)));
  return runLimited(dir);
}

// ---- every run ends ----

TEST(EveryRunEnds, AFileBeingAppendedIsSentAsItWasWhenTheRequestOpenedIt) {
  const std::string old = earlierReplies();
  struct Case {
    const char* name;
    std::string sender;
    std::string title;
    std::string textDir;
    std::string to;
  };
  const Case cases[] = {
      {"operator names the reply file", "N0OP", "IMPORT.MSG|D", "TEXT\\", "N0OP"},
      {"text area is the working directory", "N0CALL", "IMPORT.MSG|D", "", "N0CALL"},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    StationConfig config;
    config.textDir = c.textDir;
    config.defaultPartSize = "99";  // one message
    RunResult r = serveOverEarlierReplies(dir, config, c.sender, c.title);
    ASSERT_EQ(r.exitStatus, 0) << c.name;
    EXPECT_EQ(readFile("IMPORT.MSG"),
              old + head(c.to, "TXT XFR => IMPORT.MSG", c.sender == "N0OP" ? "N0OP" : "TOLBEK") +
                  old + crlf("\n/EX\n"))
        << c.name;
    EXPECT_FALSE(fileExists("EXPORT.REQ")) << c.name;
  }
}

TEST(EveryRunEnds, ASplitOfTheReplyFileSendsItAsCounted) {
  ScopedTempDir dir;
  StationConfig config;
  config.textDir = "";
  RunResult r = serveOverEarlierReplies(dir, config, "N0CALL", "IMPORT.MSG|1D");
  const std::string old = earlierReplies();
  ASSERT_EQ(r.exitStatus, 0);
  const std::string reply = readFile("IMPORT.MSG");
  ASSERT_EQ(reply.compare(0, old.size(), old), 0);
  const std::string parts = reply.substr(old.size());
  // 37 K in parts of 1 K: the parts carry the 8 old messages once, no more.
  EXPECT_NE(parts.find("TXT XFR => IMPORT.MSG <1/49>"), std::string::npos);
  EXPECT_NE(parts.find("TXT XFR => IMPORT.MSG <49/49>"), std::string::npos);
  EXPECT_EQ(parts.find("<50/"), std::string::npos);
  std::size_t copies = 0;
  for (std::size_t at = parts.find("OLD REPLY "); at != std::string::npos;
       at = parts.find("OLD REPLY ", at + 1)) {
    ++copies;
  }
  EXPECT_EQ(copies, 8u);
}

TEST(EveryRunEnds, TheHelpCopyOfAHelpFileThatIsTheReplyFile) {
  ScopedTempDir dir;
  StationConfig config;
  config.replyFile = "TOLBEK.HLP";
  RunResult r = serveOverEarlierReplies(dir, config, "N0CALL", "WHAT IS THIS");
  const std::string old = earlierReplies();
  ASSERT_EQ(r.exitStatus, 0);
  EXPECT_EQ(readFile("TOLBEK.HLP"),
            old + head("N0CALL", "COMMAND ERROR !") + old + crlf("\n/EX\n"));
}

TEST(EveryRunEnds, ARequestFileThatIsAlsoTheReplyFile) {
  // Every reply's command line holds "TOLBEK", a service name: read on, it
  // would be taken for a new request, answered, and read again.
  ScopedTempDir dir;
  StationConfig config;
  config.replyFile = "EXPORT.REQ";
  writeConfig(config);
  writeFile("EXPORT.REQ",
            crlf(requestMessage("N0CALL", "WHAT") + requestMessage("N0CALL", "MORE.TXT|D")));
  RunResult r = runLimited(dir);
  ASSERT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.console, banner() + requestConsole("N0CALL", "COMMAND ERROR !") +
                           requestConsole("N0CALL", "TXT XFR => MORE.TXT"));
  EXPECT_FALSE(fileExists("EXPORT.REQ"));  // served to its end, then deleted
}

// ---- a console nobody reads ----

TEST(ClosedConsole, StopsNothing) {
  // The same station twice: once with a console, once with a standard
  // output whose reader is gone before the start.
  auto layOut = [] {
    writeConfig({});
    writeFile("TOLBEK.HLP", crlf("Ask for NAME|D\n"));
    std::string text;
    for (int i = 0; i < 400; ++i) text += "A line of the band plan, long enough to count\n";
    writeFile("TEXT/PLAN.TXT", crlf(text));
    std::string bytes;
    for (int i = 0; i < 30000; ++i) bytes += static_cast<char>((i * 7919) & 0xFF);
    writeFile("BIN/PROG.EXE", bytes);
    writeFile("EXPORT.REQ",
              crlf(requestMessage("N0CALL", "*.*|W") + requestMessage("N0CALL", "PLAN.TXT|5D") +
                   requestMessage("N0CALL", "PROG.EXE|5YD") + requestMessage("N0CALL", "WHAT")));
  };
  std::string expected;
  {
    ScopedTempDir dir;
    layOut();
    ASSERT_EQ(runTolbek(dir.path()).exitStatus, 0);
    expected = readFile("IMPORT.MSG");
  }
  ScopedTempDir dir;
  layOut();
  RunOptions options;
  options.closedOutput = true;
  RunResult r = runWith(TOLBEK_BINARY, dir.path(), options);
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(readFile("IMPORT.MSG"), expected);
  EXPECT_FALSE(fileExists("EXPORT.REQ"));
}

// ---- a control byte in a requested name ----

TEST(ControlByteInTheName, NamesNoFileWhereverItStood) {
  struct Case {
    std::string title;
    std::string replyTitle;  // the control byte shows as '+'
  };
  const Case cases[] = {
      {"A.TXT\x1b|D", "TXT XFR => A.TXT+"},                // behind the 3-character extension
      {"ABCDEFGH\x1b.TXT|D", "TXT XFR => ABCDEFGH+.TXT"},  // behind the 8-character name
      {"*\x01.TXT|D", "TXT XFR => *+.TXT"},                // behind a '*'
      {"\x01"
       "A.TXT|D",
       "TXT XFR => +A.TXT"},                // in front
      {"A.TXT\t|D", "TXT XFR => A.TXT\t"},  // a tab is a control byte too
      {"PROG.EXE\x1b|YD", "BIN XFR => PROG.EXE+"},
      {"*.*\x01|W", "TXT DIR => *.*+"},
      {"*.*\x7f|YW", "BIN DIR => *.*+"},
      {"SUB\\*.*\x01|W", "TXT DIR => SUB\\*.*+"},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    writeConfig({});
    writeFile("TEXT/A.TXT", crlf("a\n"));
    writeFile("TEXT/ABCDEFGH.TXT", crlf("eight\n"));
    writeFile("TEXT/SUB/B.TXT", crlf("b\n"));
    writeFile("BIN/PROG.EXE", "binary");
    writeFile("EXPORT.REQ", crlf(requestMessage("N0CALL", c.title)));
    RunResult r = runTolbek(dir.path());
    EXPECT_EQ(r.exitStatus, 0) << c.title;
    EXPECT_EQ(readFile("IMPORT.MSG"), noneFound("N0CALL", c.replyTitle)) << c.title;
  }
}

// ---- the name of a created reply file ----

TEST(CreatedReplyFile, GetsItsNameAsTyped) {
  struct Case {
    const char* typed;
    std::vector<std::string> before;  // files and directories ("name/") there before
    const char* written;              // the file that gets the reply
    const char* absent;               // a name that must not appear
  };
  const Case cases[] = {
      {"import.msg", {}, "import.msg", "IMPORT.MSG"},
      {"Bbs/Import.Msg", {"bbs/"}, "bbs/Import.Msg", "bbs/IMPORT.MSG"},
      // An existing file is found ignoring case and appended to.
      {"import.msg", {"IMPORT.MSG"}, "IMPORT.MSG", "import.msg"},
      {"bbs\\import.msg", {"BBS/Import.MSG"}, "BBS/Import.MSG", "BBS/import.msg"},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    StationConfig config;
    config.replyFile = c.typed;
    writeConfig(config);
    for (const std::string& p : c.before) {
      if (p.back() == '/') {
        makeDir(p);
      } else {
        writeFile(p, "");
      }
    }
    writeFile("EXPORT.REQ", crlf(requestMessage("N0CALL", "WHAT")));
    RunResult r = runTolbek(dir.path());
    EXPECT_EQ(r.exitStatus, 0) << c.typed;
    EXPECT_EQ(readFile(c.written), head("N0CALL", "COMMAND ERROR !") + crlf("\n/EX\n")) << c.typed;
    EXPECT_FALSE(fileExists(c.absent)) << c.typed;
  }
}

TEST(CreatedReplyFile, ConsoleLinesShowTheUpperCasedSetting) {
  ScopedTempDir dir;
  StationConfig config;
  config.replyFile = "nodir/import.msg";
  writeConfig(config);
  writeFile("EXPORT.REQ", crlf(requestMessage("N0CALL", "WHAT")));
  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_NE(r.console.find("Can't open reply file NODIR/IMPORT.MSG"), std::string::npos)
      << r.console;
}

// ---- exit statuses ----

/// Lets the run as user 65534 into the station, and closes one file to it.
void openToAllBut(const std::string& dir, const std::string& closed) {
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    chmod(e.path().c_str(), e.is_directory() ? 0777 : 0666);
  }
  chmod(dir.c_str(), 0777);
  chmod(closed.c_str(), 0);
}

TEST(ExitStatus, TellsABrokenSetupFromARunWithNothingToDo) {
  const std::string requests = crlf(requestMessage("N0CALL", "WHAT"));
  struct Case {
    const char* name;
    std::function<void(const std::string& dir)> breakIt;
    int status;
    const char* console;  // a line the console shows
    bool unprivileged = false;
  };
  const Case cases[] = {
      {"no TOLBEK.CNF", [](const std::string&) { fs::remove("TOLBEK.CNF"); }, 1,
       "\r\nCan't find TOLBEK.CNF\a\r\n"},
      {"TOLBEK.CNF cannot be read", [](const std::string& d) { openToAllBut(d, "TOLBEK.CNF"); }, 1,
       "\r\nCan't find TOLBEK.CNF\a\r\n", true},
      {"TOLBEK.CNF is a directory",
       [](const std::string&) {
         fs::remove("TOLBEK.CNF");
         makeDir("TOLBEK.CNF");
       },
       1, "\r\nCan't find TOLBEK.CNF\a\r\n"},
      {"TOLBEK.CNF short",
       [](const std::string&) { writeFile("TOLBEK.CNF", crlf("N0OP ;op\nEXPORT.REQ ;req\n")); }, 1,
       "TOLBEK.CNF line 3: missing"},
      {"a value too long",
       [](const std::string&) {
         StationConfig c;
         c.defaultPartSize = "1234567890";
         writeConfig(c);
       },
       1, "TOLBEK.CNF line 6: value too long"},
      {"request file cannot be read", [](const std::string& d) { openToAllBut(d, "EXPORT.REQ"); },
       1, "\r\nCan't find EXPORT.REQ\a\r\n", true},
  };
  const bool unprivilegedRuns = canRunUnprivileged(TOLBEK_BINARY);
  for (const Case& c : cases) {
    // A build that the unprivileged user cannot reach (in a private home
    // directory) leaves out the cases of file modes.
    if (c.unprivileged && !unprivilegedRuns) continue;
    ScopedTempDir dir;
    writeConfig({});
    writeFile("EXPORT.REQ", requests);
    c.breakIt(dir.path());
    RunOptions options;
    options.unprivileged = c.unprivileged;
    RunResult r = runWith(TOLBEK_BINARY, dir.path(), options);
    chmod("EXPORT.REQ", 0644);
    EXPECT_EQ(r.exitStatus, c.status) << c.name;
    EXPECT_NE(r.console.find(c.console), std::string::npos) << c.name << "\n" << r.console;
    EXPECT_EQ(readFile("EXPORT.REQ"), requests) << c.name;
    EXPECT_FALSE(fileExists("IMPORT.MSG")) << c.name;
  }
}

TEST(ExitStatus, IsZeroWhenTheBbsExportedNothing) {
  for (bool directory : {false, true}) {
    ScopedTempDir dir;
    writeConfig({});
    if (directory) makeDir("EXPORT.REQ");  // no regular file counts as none
    RunResult r = runTolbek(dir.path());
    EXPECT_EQ(r.exitStatus, 0);
    EXPECT_EQ(r.console, banner() + crlf("\nCan't find EXPORT.REQ\a\n"));
  }
}

TEST(ExitStatus, ConfigurationBrokenByALaterCycleStopsThere) {
  // ZIPLZH.LST is a second name of TOLBEK.CNF: the /V listing of the first
  // request empties the configuration that the second cycle reads.
  ScopedTempDir dir;
  writeConfig({});
  ASSERT_EQ(link("TOLBEK.CNF", "ZIPLZH.LST"), 0);
  const std::string requests =
      crlf(requestMessage("N0CALL", "*.*|W/V") + requestMessage("N0CALL", "WHAT"));
  writeFile("EXPORT.REQ", requests);
  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_NE(r.console.find("TOLBEK.CNF line 1: missing"), std::string::npos) << r.console;
  const std::string reply = readFile("IMPORT.MSG");
  EXPECT_NE(reply.find("TXT DIR => *.*"), std::string::npos) << reply;
  EXPECT_EQ(reply.find("COMMAND ERROR !"), std::string::npos) << reply;
  EXPECT_EQ(readFile("EXPORT.REQ"), requests);
}

// ---- arguments ----

TEST(Arguments, PrintOrRefuseAndTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  };
  const std::string usage(kUsageText);
  const Case cases[] = {
      {{"--help"}, 0, usage, ""},
      {{"-h"}, 0, usage, ""},
      {{"--version"}, 0, "tolbek 1.0.0\n", ""},
      {{"-x"}, 2, "", usage},
      {{"help"}, 2, "", usage},
      {{""}, 2, "", usage},
      {{"--help", "--version"}, 2, "", usage},
      {{"--version", "extra"}, 2, "", usage},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    writeConfig({});
    writeFile("TEXT/A.TXT", crlf("a\n"));
    const std::string requests = crlf(requestMessage("N0CALL", "A.TXT|D"));
    writeFile("EXPORT.REQ", requests);
    RunOptions options;
    options.args = c.args;
    RunResult r = runWith(TOLBEK_BINARY, dir.path(), options);
    const std::string shown = c.args[0];
    EXPECT_EQ(r.exitStatus, c.status) << shown;
    EXPECT_EQ(r.console, c.out) << shown;
    EXPECT_EQ(r.errors, c.err) << shown;
    EXPECT_EQ(readFile("EXPORT.REQ"), requests) << shown;
    EXPECT_FALSE(fileExists("IMPORT.MSG")) << shown;
  }
}

TEST(Arguments, UsageSaysWhatASysopNeeds) {
  const std::string usage(kUsageText);
  for (const char* needed : {"current directory", "TOLBEK.CNF", "Exit status", "  0 ", "  1 ",
                             "  2 ", "  3 ", "  255 ", "SIGTERM"}) {
    EXPECT_NE(usage.find(needed), std::string::npos) << needed;
  }
}

// ---- regular files only ----

TEST(RegularFilesOnly, OthersCountAsMissing) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string title;
    int status;
    std::string reply;  // the reply file afterwards
  };
  const std::string help = head("N0CALL", "COMMAND ERROR !") + crlf("\n/EX\n");
  const Case cases[] = {
      {"request file a FIFO", [] { ASSERT_EQ(mkfifo("EXPORT.REQ", 0644), 0); }, "", 0, ""},
      {"request file a link to a directory", [] { ASSERT_EQ(symlink("TEXT", "EXPORT.REQ"), 0); },
       "", 0, ""},
      {"TOLBEK.CNF a FIFO",
       [] {
         fs::remove("TOLBEK.CNF");
         ASSERT_EQ(mkfifo("TOLBEK.CNF", 0644), 0);
       },
       "WHAT", 1, ""},
      {"TOLBEK.HLP a FIFO", [] { ASSERT_EQ(mkfifo("TOLBEK.HLP", 0644), 0); }, "WHAT", 0, help},
      {"TOLBEK.HLP a directory", [] { makeDir("TOLBEK.HLP"); }, "WHAT", 0, help},
      {"served file a link to a FIFO",
       [] {
         ASSERT_EQ(mkfifo("pipe", 0644), 0);
         ASSERT_EQ(symlink("../pipe", "TEXT/LOG.TXT"), 0);
       },
       "LOG.TXT|D", 0, noneFound("N0CALL", "TXT XFR => LOG.TXT")},
      {"served file a link to a regular file",
       [] {
         writeFile("real.txt", crlf("real\n"));
         ASSERT_EQ(symlink("../real.txt", "TEXT/LOG.TXT"), 0);
       },
       "LOG.TXT|D", 0, head("N0CALL", "TXT XFR => LOG.TXT") + crlf("real\n\n/EX\n")},
      {"served file a link to a device",
       [] { ASSERT_EQ(symlink("/dev/zero", "TEXT/ZERO.TXT"), 0); }, "ZERO.TXT|D", 0,
       noneFound("N0CALL", "TXT XFR => ZERO.TXT")},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    writeConfig({});
    c.arrange();
    if (!c.title.empty()) writeFile("EXPORT.REQ", crlf(requestMessage("N0CALL", c.title)));
    RunResult r = runLimited(dir);
    EXPECT_EQ(r.exitStatus, c.status) << c.name << "\n" << r.console;
    EXPECT_EQ(readFile("IMPORT.MSG"), c.reply) << c.name;
  }
}

TEST(RegularFilesOnly, AReplyFileThatIsNoRegularFileCannotBeOpened) {
  struct Case {
    const char* name;
    std::function<void()> arrange;
  };
  const Case cases[] = {
      {"a FIFO", [] { ASSERT_EQ(mkfifo("IMPORT.MSG", 0644), 0); }},
      {"a directory", [] { makeDir("IMPORT.MSG"); }},
      {"a link to a device", [] { ASSERT_EQ(symlink("/dev/null", "IMPORT.MSG"), 0); }},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    writeConfig({});
    c.arrange();
    const std::string requests = crlf(requestMessage("N0CALL", "WHAT"));
    writeFile("EXPORT.REQ", requests);
    RunResult r = runLimited(dir);
    EXPECT_EQ(r.exitStatus, 255) << c.name;
    EXPECT_NE(r.console.find("Can't open reply file IMPORT.MSG"), std::string::npos)
        << c.name << "\n"
        << r.console;
    EXPECT_EQ(readFile("EXPORT.REQ"), requests) << c.name;
  }
}

TEST(RegularFilesOnly, AReplyFileReachedByALinkIsAppendedTo) {
  ScopedTempDir dir;
  writeConfig({});
  writeFile("bbs/import.msg", "");
  ASSERT_EQ(symlink("bbs/import.msg", "IMPORT.MSG"), 0);
  writeFile("EXPORT.REQ", crlf(requestMessage("N0CALL", "WHAT")));
  EXPECT_EQ(runTolbek(dir.path()).exitStatus, 0);
  EXPECT_EQ(readFile("bbs/import.msg"), head("N0CALL", "COMMAND ERROR !") + crlf("\n/EX\n"));
}

}  // namespace
}  // namespace tolbek::testing
