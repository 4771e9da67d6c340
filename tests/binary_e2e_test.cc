// Binary-file requests end to end: the encoded file sent whole or in parts,
// in both formats, the /I swap, and scratch files that never touch the
// working directory's own files.
#include <dirent.h>

#include <gtest/gtest.h>

#include "e2e_util.h"

namespace tolbek::testing {
namespace {

// The encoded forms of the three bytes "abc" found as PROG.BIN on 12/21/24.
const std::string kProgR95 =
    crlf("(RADIX 95 - [PROG.BIN : 12/21/24])\n8L3#$\n(RADIX 95 - END [PROG.BIN : 12/21/24]) <7>\n");
// The body line and the <7> match kProgR95, so a test that swaps one constant for the other checks
// only the framing lines of the format.
const std::string kProgCdx =
    crlf("(CODEX v1.12D CDX : PROG.BIN 12/21/24)\n8L3#$\n(CODEX v1.12D END : PROG.BIN <7>)\n");

// Puts the configuration and a single request in place, then runs the program, so the files to be
// served must already be written. Tests with several requests in one EXPORT.REQ do these steps
// themselves.
RunResult serve(const ScopedTempDir& dir, const std::string& sender, const std::string& title,
                StationConfig config = {}) {
  writeConfig(config);
  writeFile("EXPORT.REQ", crlf(requestMessage(sender, title)));
  return runTolbek(dir.path());
}

// Looks in the current directory, so call it while the test's ScopedTempDir is alive. A file or a
// directory counts alike.
bool scratchLeft() {
  DIR* d = opendir(".");
  bool found = false;
  while (dirent* e = readdir(d)) {
    // rfind with position 0 can match only at the start of the name, which makes it a prefix test.
    if (std::string(e->d_name).rfind(".tolbek", 0) == 0) found = true;
  }
  closedir(d);
  return found;
}

TEST(BinaryEndToEnd, SmallEncodedFileGoesAsOneMessage) {
  ScopedTempDir dir;
  // Lower case on disk, upper case in the request: the lookup must ignore case, and the reply must
  // carry the upper-case name.
  writeFile("BIN/prog.bin", "abc");
  RunResult r = serve(dir, "N0CALL", "PROG.BIN|YD");
  EXPECT_EQ(readFile("IMPORT.MSG"),
            head("N0CALL", "BIN XFR => PROG.BIN") + kProgR95 + crlf("\n/EX\n"));
  std::string ruler =
      "0% -------------- 25% ------------- 50% ------------- 75% ------------- 100%";
  // Each progress step is a backspace, '=' and \x10, so the backspace of the next step lands on
  // the \x10 and '=' replaces it.
  EXPECT_EQ(r.console,
            banner() +
                crlf("\nTOLBEK by N0CALL\nEncoding : PROG.BIN ==\x10 PROG.R95\n" + ruler + "\n") +
                "\x08=\x10\x08=\x10\x08=\x10" + crlf("\nEncode finished\r") +
                crlf("\nSERVICE BIN XFR => PROG.BIN \n"));
  EXPECT_FALSE(scratchLeft());
}

TEST(BinaryEndToEnd, EncodedFileInR95SplitParts) {
  ScopedTempDir dir;
  writeFile("BIN/PROG.BIN", "abc");
  // The 1 asks for parts of 1 K. The encoded file fits in one, yet it still gets the <1/1> title
  // and the part frame.
  RunResult r = serve(dir, "N0CALL", "PROG.BIN|1YD");
  EXPECT_NE(r.console.find(crlf("\nEncode finished\rSplit : Calculating for PROG.R95\n") +
                           "Split [PROG.R95] : Creating PROG.001 of 001 (1 K)\r"),
            std::string::npos)
      << r.console;
  // The part frame wraps the complete encoded file, whose own first and last lines stay inside.
  // The frame names PROG.R95, the inner lines PROG.BIN.
  EXPECT_EQ(readFile("IMPORT.MSG"),
            head("N0CALL", "BIN XFR => PROG.BIN <1/1>") +
                crlf("(R95SPLIT - [PROG.R95 : 12/21/24] 001 of 001)\n") + kProgR95 +
                crlf("(R95SPLIT - END [PROG.R95 : 12/21/24] 001 of 001 <81>\n/EX\n"));
}

TEST(BinaryEndToEnd, EncodedFileInCodexParts) {
  ScopedTempDir dir;
  writeFile("BIN/PROG.BIN", "abc");
  serve(dir, "N0CALL", "PROG.BIN|1YD/C");
  EXPECT_EQ(readFile("IMPORT.MSG"),
            head("N0CALL", "BIN XFR => PROG.BIN <1/1>") +
                crlf("(CODEX v1.12D SEQ : PROG.CDX 12/21/24 001 of 001)\n") + kProgCdx +
                crlf("(CODEX v1.12D EOS : PROG.CDX 12/21/24 001 of 001 <7>\n/EX\n"));
  EXPECT_FALSE(scratchLeft());
}

TEST(BinaryEndToEnd, SwapSendsTextAreaFilesEncodedAndBinaryFilesAsText) {
  ScopedTempDir dir;
  writeFile("TEXT/PROG.BIN", "abc");
  writeFile("BIN/PLAIN.TXT", crlf("plain\n"));
  writeConfig({});
  // /I swaps the area but not the way of sending: D looks in TEXT and encodes, YD looks in BIN and
  // sends plain text. Each file exists in one area only, so finding it proves which area was
  // searched.
  writeFile("EXPORT.REQ", crlf(requestMessage("N0CALL", "PROG.BIN|D/I") +
                               requestMessage("N0CALL", "PLAIN.TXT|YD/I")));
  runTolbek(dir.path());
  EXPECT_EQ(readFile("IMPORT.MSG"), head("N0CALL", "BIN XFR => PROG.BIN") + kProgR95 +
                                        crlf("\n/EX\n") + head("N0CALL", "TXT XFR => PLAIN.TXT") +
                                        crlf("plain\n\n/EX\n"));
}

TEST(BinaryEndToEnd, MissingAndTooLargeBinaryFiles) {
  ScopedTempDir dir;
  StationConfig config;
  config.maxSize = "1";
  // One byte over the limit: a maxSize of 1 means 1000 bytes, not 1024, so 1001 is refused while
  // the 1000 bytes of EXACT.BIN in the next test pass.
  writeFile("BIN/BIG.BIN", std::string(1001, '\0'));
  writeConfig(config);
  writeFile("EXPORT.REQ",
            crlf(requestMessage("N0CALL", "NONE.BIN|YD") + requestMessage("N0CALL", "BIG.BIN|YD")));
  runTolbek(dir.path());
  EXPECT_EQ(readFile("IMPORT.MSG"), noneFound("N0CALL", "BIN XFR => NONE.BIN") +
                                        head("N0CALL", "OUT OF MAX. SIZE") +
                                        crlf("File size too big, Maximum size is 1 K\n\n/EX\n"));
}

TEST(BinaryEndToEnd, EncodedFileLargerThanTheMaximumIsStillSent) {
  ScopedTempDir dir;
  StationConfig config;
  config.maxSize = "1";
  writeFile("BIN/EXACT.BIN", std::string(1000, '\x55'));
  serve(dir, "N0CALL", "EXACT.BIN|YD", config);
  std::string reply = readFile("IMPORT.MSG");
  EXPECT_EQ(reply.rfind(head("N0CALL", "BIN XFR => EXACT.BIN"), 0), 0u);
  // More than the 1000 bytes of the source, so the limit applies to the file as stored and not to
  // its encoded form.
  EXPECT_GT(reply.size(), 1300u);
}

TEST(BinaryEndToEnd, RealEncodedNamesInTheWorkingDirectorySurvive) {
  ScopedTempDir dir;
  // Encoding PROG.BIN produces files of these two names, so a run that wrote them straight into
  // the working directory would destroy these.
  writeFile("PROG.R95", "operator's own R95");
  writeFile("PROG.CDX", "operator's own CDX");
  // Here the source itself has the name its encoded form could take. It lies outside TEXT and BIN,
  // where the operator N0OP can still reach it; the later plain request for it shows that encoding
  // left it whole.
  writeFile("X.R95", "a binary file named like an encoded file");
  writeFile("BIN/PROG.BIN", "abc");
  writeConfig({});
  writeFile(
      "EXPORT.REQ",
      crlf(requestMessage("N0CALL", "PROG.BIN|YD") + requestMessage("N0CALL", "PROG.BIN|YD/C") +
           requestMessage("N0OP", "X.R95|YD") + requestMessage("N0OP", "X.R95|D")));
  runTolbek(dir.path());
  EXPECT_EQ(readFile("PROG.R95"), "operator's own R95");
  EXPECT_EQ(readFile("PROG.CDX"), "operator's own CDX");
  EXPECT_EQ(readFile("X.R95"), "a binary file named like an encoded file");
  std::string reply = readFile("IMPORT.MSG");
  EXPECT_NE(reply.find(kProgR95), std::string::npos);
  EXPECT_NE(reply.find(kProgCdx), std::string::npos);
  EXPECT_NE(reply.find("(RADIX 95 - [X.R95 : 12/21/24])"), std::string::npos);
  EXPECT_NE(reply.find("a binary file named like an encoded file"), std::string::npos);
  EXPECT_FALSE(scratchLeft());
}

}  // namespace
}  // namespace tolbek::testing
