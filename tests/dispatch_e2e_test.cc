// Request dispatch and reply messages end to end: build/tolbek run on real
// stations, the reply file compared byte for byte with the quoted formats.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "e2e_util.h"

namespace tolbek::testing {
namespace {

// Kept with bare LF ends; tests pass it through crlf() both when they write the file and when they
// build the expected reply. It ends in a newline, so the "\n/EX\n" added after it gives one blank
// line before /EX.
const std::string kHelp = "Send a title such as NAME.TXT|D\nor PATTERN|W.\n";

// A station with the default configuration and one request.
RunResult serve(const ScopedTempDir& dir, const std::string& sender, const std::string& title,
                StationConfig config = {}) {
  // These relative names resolve against the working directory, so the caller's ScopedTempDir must
  // exist first, along with the files to be served. The request file is replaced whole: a test
  // that needs several requests in one run writes EXPORT.REQ itself instead of calling this.
  writeConfig(config);
  writeFile("EXPORT.REQ", crlf(requestMessage(sender, title)));
  return runTolbek(dir.path());
}

TEST(Dispatch, CommandErrorCarriesTheHelpFile) {
  ScopedTempDir dir;
  writeFile("TOLBEK.HLP", crlf(kHelp));
  RunResult r = serve(dir, "N0CALL", "WHAT IS THIS");
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(readFile("IMPORT.MSG"), head("N0CALL", "COMMAND ERROR !") + crlf(kHelp + "\n/EX\n"));
  EXPECT_EQ(r.console, banner() + requestConsole("N0CALL", "COMMAND ERROR !"));
}

// Q after the bar is no known command, so a title with a proper file name still ends in the
// command error. Without a help file the body shrinks to the blank line and /EX.
TEST(Dispatch, CommandErrorWithoutHelpFile) {
  ScopedTempDir dir;
  serve(dir, "N0CALL", "README.TXT|Q");
  EXPECT_EQ(readFile("IMPORT.MSG"), head("N0CALL", "COMMAND ERROR !") + crlf("\n/EX\n"));
}

// The help file and the operator copy are both set up here, so their absence from the reply comes
// from who the sender is and not from the configuration. The reply to the operator also carries
// N0OP as its sender in place of TOLBEK.
TEST(Dispatch, OperatorsOwnCommandErrorHasNoTextAndNoCopy) {
  ScopedTempDir dir;
  writeFile("TOLBEK.HLP", crlf(kHelp));
  StationConfig config;
  config.copyToOperator = "Y";
  RunResult r = serve(dir, "N0OP", "NOTHING", config);
  EXPECT_EQ(readFile("IMPORT.MSG"), head("N0OP", "COMMAND ERROR !", "N0OP") + crlf("\n/EX\n"));
  EXPECT_EQ(r.console, banner() + requestConsole("N0OP", "COMMAND ERROR !"));
}

TEST(Dispatch, TextFileAsOneMessage) {
  ScopedTempDir dir;
  writeFile("TEXT/NOTES.TXT", crlf("first line\nsecond line\n"));
  // The lower-case request finds NOTES.TXT, and the reply title gives the name in upper case.
  serve(dir, "N0CALL", "notes.txt|D");
  EXPECT_EQ(readFile("IMPORT.MSG"),
            head("N0CALL", "TXT XFR => NOTES.TXT") + crlf("first line\nsecond line\n\n/EX\n"));
}

TEST(Dispatch, WildcardSendsTheFirstMatchAndSubdirectoriesServe) {
  ScopedTempDir dir;
  // B.TXT is made before A.TXT, so a server that took matches in order of creation would send the
  // wrong file. The reply title names the file found, without its directory or the wildcard.
  writeFile("TEXT/SUB/B.TXT", crlf("b\n"));
  writeFile("TEXT/SUB/A.TXT", crlf("a\n"));
  serve(dir, "N0CALL", "SUB\\*.TXT|D");
  EXPECT_EQ(readFile("IMPORT.MSG"), head("N0CALL", "TXT XFR => A.TXT") + crlf("a\n\n/EX\n"));
}

TEST(Dispatch, NotFoundNamesTheRequestAsWritten) {
  ScopedTempDir dir;
  // The blank before the bar belongs to the name and must come back in the title, as "MISS*.TXT "
  // with its trailing space; the letters are still turned to upper case.
  serve(dir, "N0CALL", "miss*.txt |D");
  EXPECT_EQ(readFile("IMPORT.MSG"), noneFound("N0CALL", "TXT XFR => MISS*.TXT "));
}

TEST(Dispatch, DirectoriesAreNeverSent) {
  ScopedTempDir dir;
  // The directory's name fits the request exactly, so a search by name alone would pick it.
  makeDir("TEXT/DOCS.TXT");
  serve(dir, "N0CALL", "DOCS.TXT|D");
  EXPECT_EQ(readFile("IMPORT.MSG"), noneFound("N0CALL", "TXT XFR => DOCS.TXT"));
}

TEST(Dispatch, SizeLimitLetsTheExactMaximumPass) {
  ScopedTempDir dir;
  StationConfig config;
  config.maxSize = "1";  // 1000 bytes
  // K counts 1000 bytes here, not 1024: 1000 bytes pass and 1001 are refused. With 1024 both files
  // would go out.
  writeFile("TEXT/EXACT.TXT", std::string(1000, 'x'));
  writeFile("TEXT/OVER.TXT", std::string(1001, 'x'));
  writeConfig(config);
  writeFile("EXPORT.REQ",
            crlf(requestMessage("N0CALL", "EXACT.TXT|D") + requestMessage("N0CALL", "OVER.TXT|D")));
  runTolbek(dir.path());
  // The file has no line end of its own, so the newline before /EX finishes the row of x and no
  // blank line follows, unlike replies whose text ends in a newline.
  EXPECT_EQ(readFile("IMPORT.MSG"), head("N0CALL", "TXT XFR => EXACT.TXT") +
                                        std::string(1000, 'x') + crlf("\n/EX\n") +
                                        head("N0CALL", "OUT OF MAX. SIZE") +
                                        crlf("File size too big, Maximum size is 1 K\n\n/EX\n"));
}

TEST(Dispatch, OperatorsLimitIs640K) {
  ScopedTempDir dir;
  StationConfig config;
  config.maxSize = "0";
  // One byte more than 640 x 1000. The refusal quotes 640 K although the configuration says 0, so
  // the configured limit is not the one applied to the operator. The file lies in the working
  // directory itself, not under TEXT.
  writeFile("BIG.TXT", std::string(640001, 'x'));
  serve(dir, "N0OP", "BIG.TXT|D", config);
  EXPECT_EQ(readFile("IMPORT.MSG"), head("N0OP", "OUT OF MAX. SIZE", "N0OP") +
                                        crlf("File size too big, Maximum size is 640 K\n\n/EX\n"));
}

TEST(Dispatch, OperatorReadsPathsOfItsOwnAndAnswersAsBulletin) {
  ScopedTempDir dir;
  writeFile("ELSEWHERE/PLAN.TXT", crlf("plan\n"));
  writeConfig({});
  writeFile("EXPORT.REQ", crlf(requestMessage("N0OP", "ELSEWHERE\\PLAN.TXT|D $>ALL@WW")));
  runTolbek(dir.path(), {"TOLBEK_CLOCK=1734782400"});
  // The first line is spelled out because head() makes SP lines, while ">ALL@WW" in the request
  // turns this reply into an SB message to that address. From the title line on, the layout is the
  // one head() gives.
  EXPECT_EQ(readFile("IMPORT.MSG"),
            crlf("SB ALL@WW < N0OP $D17O0000N0OP\nTXT XFR => PLAN.TXT\n\n") + crlf(kProgramTitle) +
                crlf("\n\nplan\n\n/EX\n"));
}

// The operator's new title replaces the title of every part of a transfer,
// text or encoded; anyone else's new title does not.
TEST(Dispatch, OperatorsNewTitleReplacesTheTransferTitle) {
  struct Case {
    std::string sender;
    std::string title;
    std::string partTitle;
  };
  // The cases come in pairs, the same file asked for by the operator and by another station. The
  // operator's path starts at the station's directory, the other's inside TEXT or BIN. A file that
  // fits in one part is still numbered, as <1/1>.
  const Case cases[] = {
      {"N0OP", "TEXT\\NOTES.TXT|1D<MY NOTES", "MY NOTES <1/2>"},
      {"N0CALL", "NOTES.TXT|1D<MY NOTES", "TXT XFR => NOTES.TXT <1/2>"},
      {"N0OP", "BIN\\PROG.BIN|1YD<MY PROG", "MY PROG <1/1>"},
      {"N0CALL", "PROG.BIN|1YD<MY PROG", "BIN XFR => PROG.BIN <1/1>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // A fresh directory for each case: the server appends to IMPORT.MSG, so a shared one would let
    // an earlier reply satisfy a later search.
    ScopedTempDir dir;
    std::string lines;
    for (int i = 0; i < 20; ++i) lines += std::string(70, 'n') + "\n";
    writeFile("TEXT/NOTES.TXT", crlf(lines));
    writeFile("BIN/PROG.BIN", "abc");
    serve(dir, c.sender, c.title);
    const std::string reply = readFile("IMPORT.MSG");
    // The line ends on both sides force a match of the whole title line, so leftover text before
    // or after the new title fails.
    EXPECT_NE(reply.find("\r\n" + c.partTitle + "\r\n"), std::string::npos) << reply;
  }
}

TEST(Dispatch, OperatorCopyVariants) {
  ScopedTempDir dir;
  StationConfig config;
  config.copyToOperator = "yes";
  config.maxSize = "1";
  writeFile("TEXT/A.TXT", crlf("a\n"));
  writeFile("TEXT/BIG.TXT", std::string(2000, 'x'));
  writeConfig(config);
  writeFile("EXPORT.REQ",
            crlf(requestMessage("N0CALL", "A.TXT|D") + requestMessage("N0CALL", "NONE.TXT|D") +
                 requestMessage("N0CALL", "BIG.TXT|D")));
  runTolbek(dir.path());
  // Builds the copy that follows a reply: the title as received, then the title it was answered
  // with. The none flag adds the NONE FOUND line, which a refusal for size does not carry.
  auto copy = [](const std::string& received, const std::string& title, bool none) {
    return crlf("SP N0OP < N0CALL\nTOLBEK\n\nOLD TITLE: " + received + "\nNEW TITLE: " + title +
                "\n" + (none ? "NONE FOUND !\n\n" : "") + "/EX\n");
  };
  // Each copy stands directly after the reply it reports, before the next request's reply, so the
  // order of the file matters as much as its contents.
  EXPECT_EQ(readFile("IMPORT.MSG"), head("N0CALL", "TXT XFR => A.TXT") + crlf("a\n\n/EX\n") +
                                        copy("A.TXT|D", "TXT XFR => A.TXT", false) +
                                        noneFound("N0CALL", "TXT XFR => NONE.TXT") +
                                        copy("NONE.TXT|D", "TXT XFR => NONE.TXT", true) +
                                        head("N0CALL", "OUT OF MAX. SIZE") +
                                        crlf("File size too big, Maximum size is 1 K\n\n/EX\n") +
                                        copy("BIG.TXT|D", "OUT OF MAX. SIZE", false));
}

TEST(Dispatch, AppendsToTheReplyFileAndDropsItsCtrlZ) {
  ScopedTempDir dir;
  std::string earlier = crlf("SP X < TOLBEK\nOLD\n\n/EX\n");
  // The byte 1A is the old end-of-text mark. It has to be cut before appending, or a reader that
  // stops at it would never see the new reply.
  writeFile("IMPORT.MSG", earlier + "\x1a");
  serve(dir, "N0CALL", "NONE.TXT|D");
  EXPECT_EQ(readFile("IMPORT.MSG"), earlier + noneFound("N0CALL", "TXT XFR => NONE.TXT"));
}

TEST(Dispatch, ControlBytesOfTheRequestNeverReachReplyOrConsole) {
  ScopedTempDir dir;
  StationConfig config;
  config.copyToOperator = "Y";
  // Each hex escape is followed by a character that is no hex digit, since C++ would otherwise
  // draw that digit into the escape. The bare CR before the bar tests that a request cannot start
  // a line of its own in the reply.
  RunResult r = serve(dir, "N0CALL", "A\x1b[2J.TXT\r|D @WW\x07 <NEW\x01TITLE", config);
  std::string reply = readFile("IMPORT.MSG");
  for (std::size_t i = 0; i < reply.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(reply[i]);
    // CR and LF count as a line end only as a pair, each checked against its neighbour. A CR or LF
    // alone therefore fails, as do other control bytes except the tab.
    bool lineEnd = (c == '\r' && i + 1 < reply.size() && reply[i + 1] == '\n') ||
                   (c == '\n' && i > 0 && reply[i - 1] == '\r');
    EXPECT_TRUE(c >= 32 || c == '\t' || lineEnd) << "byte " << int(c) << " at " << i;
    // DEL is above 32 and would pass the check before this one, so it needs its own.
    EXPECT_NE(c, 127);
  }
  EXPECT_EQ(r.console.find('\x1b'), std::string::npos);
  EXPECT_EQ(r.console.find('\x01'), std::string::npos);
  // Both the ESC and the CR come back as '+', one for one, so the name keeps its length and the
  // rest of it stays readable.
  EXPECT_NE(reply.find("TXT XFR => A+[2J.TXT+"), std::string::npos) << reply;
}

TEST(Dispatch, UnwritableReplyFileKeepsTheRequestFile) {
  ScopedTempDir dir;
  StationConfig config;
  config.replyFile = "/dev/full";
  std::string requests = crlf(requestMessage("N0CALL", "HELP"));
  writeConfig(config);
  writeFile("EXPORT.REQ", requests);
  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(r.exitStatus, 255);
  // The requests must stay byte for byte as they were, so that a later run can still answer them.
  EXPECT_EQ(readFile("EXPORT.REQ"), requests);
  // A device is no reply file: it is not even opened.
  EXPECT_NE(r.console.find("Can't open reply file /DEV/FULL"), std::string::npos) << r.console;
}

TEST(Dispatch, ReplyFileThatCannotBeOpenedKeepsTheRequestFile) {
  ScopedTempDir dir;
  StationConfig config;
  // NODIR is never made, so the open fails on the missing directory. The console quotes the path
  // with its backslash, as configured.
  config.replyFile = "NODIR\\IMPORT.MSG";
  std::string requests = crlf(requestMessage("N0CALL", "HELP") + requestMessage("N0CALL", "X"));
  writeConfig(config);
  writeFile("EXPORT.REQ", requests);
  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_EQ(readFile("EXPORT.REQ"), requests);
  EXPECT_NE(r.console.find("Can't open reply file NODIR\\IMPORT.MSG"), std::string::npos);
}

TEST(Dispatch, ARealEncodedNameInTheWorkingDirectorySurvives) {
  ScopedTempDir dir;
  writeFile("NOTES.R95", "the operator's own file");
  writeFile("TEXT/NOTES.TXT", crlf("n\n"));
  serve(dir, "N0CALL", "NOTES.TXT|D");
  EXPECT_EQ(readFile("NOTES.R95"), "the operator's own file");
}

TEST(Dispatch, TextFileSplitInR95SplitParts) {
  ScopedTempDir dir;
  std::string text;
  // Numbers are padded to two digits so that every line has 7 characters, which makes the counts
  // in the end lines easy to work out.
  for (int i = 1; i <= 20; ++i)
    text += "Line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
  writeFile("TEXT/LINES.TXT", crlf(text));
  RunResult r = serve(dir, "N0CALL", "LINES.TXT|1D");
  std::string lines1, lines2;
  for (int i = 1; i <= 20; ++i) {
    std::string l = "Line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
    (i <= 14 ? lines1 : lines2) += l;
  }
  // Parts are cut by lines, not by bytes: 20 lines of 9 bytes with CRLF are 180 bytes, far below 1
  // K, yet 14 go into the first part and 6 into the second. The end line counts characters without
  // line ends: 14 x 7 = 98 and 6 x 7 = 42. No blank line comes before /EX in these parts.
  EXPECT_EQ(readFile("IMPORT.MSG"),
            head("N0CALL", "TXT XFR => LINES.TXT <1/2>") +
                crlf("(R95SPLIT - [LINES.TXT : 12/21/24] 001 of 002)\n" + lines1 +
                     "(R95SPLIT - END [LINES.TXT : 12/21/24] 001 of 002 <98>\n/EX\n") +
                head("N0CALL", "TXT XFR => LINES.TXT <2/2>") +
                crlf("(R95SPLIT - [LINES.TXT : 12/21/24] 002 of 002)\n" + lines2 +
                     "(R95SPLIT - END [LINES.TXT : 12/21/24] 002 of 002 <42>\n/EX\n"));
  // requestConsole() does not fit, as progress lines stand between the caller and the SERVICE
  // line. They end in a bare CR, so on a terminal each overwrites the last. SERVICE appears once
  // for the whole transfer, with the title of the last part.
  EXPECT_EQ(r.console, banner() +
                           crlf("\nTOLBEK by N0CALL\nSplit : Calculating for TEXT\\LINES.TXT\n") +
                           "Split [LINES.TXT] : Creating LINES.001 of 002 (1 K)\r"
                           "Split [LINES.TXT] : Creating LINES.002 of 002 (1 K)\r" +
                           crlf("\nSERVICE TXT XFR => LINES.TXT <2/2> \n"));
}

TEST(Dispatch, TextFileSplitInCodexParts) {
  ScopedTempDir dir;
  std::string lines1, lines2;
  for (int i = 1; i <= 20; ++i) {
    std::string l = "Line " + std::string(i < 10 ? "0" : "") + std::to_string(i) + "\n";
    (i <= 14 ? lines1 : lines2) += l;
  }
  writeFile("TEXT/LINES.TXT", crlf(lines1 + lines2));
  serve(dir, "N0CALL", "LINES.TXT|1D/C");
  // The lines divide 14 and 6 as in the other format, but the counts differ: 117 is 13 x 9 and 45
  // is 5 x 9, so they equal the bytes with CRLF of one line fewer than the part holds.
  EXPECT_EQ(readFile("IMPORT.MSG"),
            head("N0CALL", "TXT XFR => LINES.TXT <1/2>") +
                crlf("(CODEX v1.12D SEQ : LINES.TXT 12/21/24 001 of 002)\n" + lines1 +
                     "(CODEX v1.12D EOS : LINES.TXT 12/21/24 001 of 002 <117>\n/EX\n") +
                head("N0CALL", "TXT XFR => LINES.TXT <2/2>") +
                crlf("(CODEX v1.12D SEQ : LINES.TXT 12/21/24 002 of 002)\n" + lines2 +
                     "(CODEX v1.12D EOS : LINES.TXT 12/21/24 002 of 002 <45>\n/EX\n"));
}

}  // namespace
}  // namespace tolbek::testing
