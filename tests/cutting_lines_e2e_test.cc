// Lines that a BBS takes as the end of a message ("/EX") or as the order to
// drop it ("/AB"), in any case, end to end: the encoded file keeps them as
// the format makes them and the console names each one with its part; a
// text file goes out as it is, without a word.
#include <gtest/gtest.h>

#include "e2e_util.h"
#include "support/transfer_fixture.h"

namespace tolbek::testing {
namespace {

/// A binary whose RADIX 95 body holds the given full lines (71 characters
/// each), then whatever its last bits give.
std::string binaryEncodedAs(const std::vector<std::string>& bodyLines) {
  std::string chars;
  for (const std::string& line : bodyLines) {
    EXPECT_EQ(line.size(), 71u);
    chars += line;
  }
  return bytesEncodedAs(chars);
}

std::string line71(const std::string& start) { return start + std::string(71 - start.size(), 'A'); }

TEST(CuttingLinesE2e, EncodedLinesABbsCutsAreNamedWithTheirPart) {
  // Body lines 1 to 24 are lines 2 to 25 of the encoded file; a part of 1 K
  // takes 14 lines, so line 3 is in part 1 and lines 16 and 25 in part 2.
  std::vector<std::string> body(24, line71(""));
  body[1] = line71("/EX");
  body[14] = line71("/ab");
  body[23] = line71("/eX");
  body[5] = line71("A/EX");  // not at the start of its line
  body[6] = line71("/EY");
  ScopedTempDir dir;
  writeFile("BIN/CUT.BIN", binaryEncodedAs(body));
  writeConfig({});
  writeFile("EXPORT.REQ",
            crlf(requestMessage("N0CALL", "CUT.BIN|YD") + requestMessage("N0CALL", "CUT.BIN|1YD")));
  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(r.exitStatus, 0);

  auto note = [](int line, int part, int parts, const std::string& start) {
    return crlf("\nLine " + std::to_string(line) + " of CUT.R95 (part " + std::to_string(part) +
                " of " + std::to_string(parts) + ") begins with " + start +
                ": a BBS may cut that part\a\n");
  };
  // In order: the whole message, then the two parts.
  const std::string notes[] = {note(3, 1, 1, "/EX"), note(16, 1, 1, "/ab"), note(25, 1, 1, "/eX"),
                               note(3, 1, 2, "/EX"), note(16, 2, 2, "/ab"), note(25, 2, 2, "/eX")};
  std::size_t at = 0;
  for (const std::string& n : notes) {
    at = r.console.find(n, at);
    ASSERT_NE(at, std::string::npos) << n << r.console;
    ++at;
  }
  std::size_t seen = 0;
  for (std::size_t i = 0; (i = r.console.find("begins with", i)) != std::string::npos; ++i) ++seen;
  EXPECT_EQ(seen, std::size(notes));

  // The lines go out as the format makes them.
  std::string reply = readFile("IMPORT.MSG");
  for (const char* start : {"\r\n/EX", "\r\n/ab", "\r\n/eX"}) {
    std::string line = start + std::string(68, 'A') + "\r\n";
    std::size_t at = reply.find(line);
    ASSERT_NE(at, std::string::npos) << start;
    EXPECT_NE(reply.find(line, at + 1), std::string::npos) << start << " in the parts";
  }
}

TEST(CuttingLinesE2e, TextFilesGoAsTheyAreWithoutANote) {
  ScopedTempDir dir;
  const std::string text = "first\n/EX in a text\n/ab too\n";
  writeFile("TEXT/PLAIN.TXT", crlf(text));
  writeConfig({});
  writeFile("EXPORT.REQ", crlf(requestMessage("N0CALL", "PLAIN.TXT|D")));
  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(readFile("IMPORT.MSG"),
            head("N0CALL", "TXT XFR => PLAIN.TXT") + crlf(text + "\n/EX\n"));
  EXPECT_EQ(r.console.find("begins with"), std::string::npos) << r.console;
}

}  // namespace
}  // namespace tolbek::testing
