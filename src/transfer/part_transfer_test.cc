#include "transfer/part_transfer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/reply.h"
#include "support/capturing_env.h"
#include "support/pieces.h"
#include "support/station.h"
#include "support/transfer_fixture.h"
#include "transfer/encoder.h"
#include "transfer/frame_lines.h"

namespace tolbek {
namespace {

using testing::CapturingEnv;
using testing::crlf;
using testing::piecesOf;
using testing::readFile;
using testing::ScopedTempDir;
using testing::writeFile;

std::string head(const std::string& title) {
  return "SP N0CALL < TOLBEK\n" + title + "\n\n" + kProgramTitle + "\n\n";
}

/// A send of TEXT/<name> to N0CALL the way the dispatcher asks for it; the
/// directory, the title and the other parts of the job can be changed first.
struct SendStation {
  SendStation(Env& env, const std::string& name, const std::string& digits, bool codex = false)
      : env(env), dir("TEXT/"), name(name), requestedName(name), digits(digits), codex(codex) {
    request.sender.assign("N0CALL");
    request.replyFrom.assign("TOLBEK");
  }
  /// Sends, closes the reply file and returns its bytes.
  std::string send() {
    std::unique_ptr<TextWriter> out = env.openTextWrite("IMPORT.MSG");
    BulletinCount bulletins;
    ReplyWriter reply(*out, request, "N0OP", bulletins);
    const std::string path = dir + name;
    const std::string baseName = name.substr(0, name.find('.'));
    SendJob job;
    job.path = path;
    job.shownPath = shownPath.empty() ? path : shownPath;
    job.fileName = name;
    job.baseName = baseName;
    if (title) job.title = *title;
    job.requestedName = requestedName;
    job.partSizeText = digits;
    job.codex = codex;
    job.encoded = encoded;
    job.lines = lines;
    sendFile(env, reply, job);
    lastTitle = reply.title().str();
    noneFound = reply.noneFound();
    EXPECT_TRUE(out->close());
    return readFile("IMPORT.MSG");
  }

  Env& env;
  Request request;
  std::string dir;                   // the directory it is sent from
  std::string name;                  // the found name
  std::string shownPath;             // empty: the path
  std::optional<std::string> title;  // none: "TXT XFR => " and the name as sent
  std::string requestedName;
  std::string digits;
  bool codex;
  bool encoded = false;            // an encoded file: its cutting lines are named
  const LineMap* lines = nullptr;  // its line map, when it is sent by copying
  std::string lastTitle;           // of the last message head written
  bool noneFound = false;
};

std::string printed(const char* format, const std::string& name, unsigned n) {
  char line[200];
  std::snprintf(line, sizeof line, format, name.c_str(), "12/21/24", n);
  return line;
}
std::string printed(const char* format, unsigned n) {
  char line[200];
  std::snprintf(line, sizeof line, format, n);
  return line;
}

/// The reply of a split transfer of text (LF line ends): every part carries
/// 14 * k pieces, the last one what is left; CODEX v1.12D sends the first
/// piece uncounted and takes the file's last piece out of the count of the
/// part that met the end of the file.
std::string expectedParts(const std::string& text, const std::string& name,
                          const std::string& title, unsigned k, bool codex) {
  const std::vector<std::string> pieces = piecesOf(text);
  const unsigned limit = 14 * k;
  const unsigned m = static_cast<unsigned>(pieces.size()) / limit + 1;
  std::string out;
  std::size_t next = 0;
  for (unsigned n = 1; n <= m; ++n) {
    out += head(title + " <" + std::to_string(n) + "/" + std::to_string(m) + ">");
    out += printed(codex ? kCodexSeqHead : kSplitFrameHead, name, n);
    out += printed(codex ? kCodexSeqTotal : kSplitFrameTotal, m);
    unsigned taken = 0, count = 0;
    if (codex && n == 1 && next < pieces.size()) {
      out += pieces[next++];
      ++taken;
    }
    bool counted = false, metEnd = next == pieces.size() && n > 1;
    while ((n == m || taken < limit) && next < pieces.size()) {
      const std::string& piece = pieces[next++];
      out += piece;
      ++taken;
      count += codex ? piece.size() + 1 : piece.size() - 1;
      counted = true;
      // The end is met by the piece that stops at the end of the file, or by
      // the read after the last piece when the part still has room.
      metEnd = next == pieces.size() && (piece.back() != '\n' || n == m || taken < limit);
    }
    if (codex && counted && metEnd) count -= pieces.back().size() + 1;
    out += printed(codex ? kCodexEosHead : kSplitEndHead, name, n);
    out += printed(codex ? kCodexEosTotal : kSplitEndTotal, m);
    out += printed(codex ? kCodexEosCount : kSplitEndCount, count);
  }
  return out;
}

/// Lines of `width` characters each with a line end, enough for `bytes` on disk.
std::string linesOf(std::size_t count, std::size_t width, char c = 'x') {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += std::string(width, c) + "\n";
  return out;
}

TEST(PartSizeTest, DigitsGiveASigned16BitSize) {
  const std::pair<const char*, int> cases[] = {
      {"5", 5},          {" \t7", 7},           {"+12", 12}, {"-3", -3}, {"70000", 4464},
      {"40000", -25536}, {"65536", 0},          {"0", 0},    {"", 0},    {"abc", 0},
      {"12x", 12},       {"999999999", -13825}, {" -0", 0},
  };
  for (auto [digits, k] : cases) EXPECT_EQ(partSizeK(digits), k) << "'" << digits << "'";
}

TEST(PartTransferTest, SmallerThanThePartSizeGoesAsOneMessage) {
  ScopedTempDir dir;
  CapturingEnv env;
  // 64 lines of 62 characters: 4096 bytes on disk, size in K 4 < 5.
  const std::string text = linesOf(64, 62);
  writeFile("TEXT/NOTES.TXT", crlf(text));
  SendStation station(env, "NOTES.TXT", "5");
  EXPECT_EQ(station.send(), crlf(head("TXT XFR => NOTES.TXT") + text + "\n/EX\n"));
  EXPECT_EQ(env.consoleText(), "");
  EXPECT_EQ(station.lastTitle, "TXT XFR => NOTES.TXT");
}

TEST(PartTransferTest, SizeInKEqualToThePartSizeIsSplit) {
  ScopedTempDir dir;
  CapturingEnv env;
  // 4097 bytes: size in K 5, one piece without a line end at the end.
  const std::string text = linesOf(64, 62) + "z";
  writeFile("TEXT/NOTES.TXT", crlf(text));
  SendStation station(env, "NOTES.TXT", "5");
  const std::string reply = station.send();
  EXPECT_EQ(reply, crlf(expectedParts(text, "NOTES.TXT", "TXT XFR => NOTES.TXT", 5, false)));
  EXPECT_NE(reply.find("TXT XFR => NOTES.TXT <1/1>\r\n"), std::string::npos);
  // 64 pieces of 63 characters count 62 each, "z" counts 0.
  EXPECT_NE(reply.find("(R95SPLIT - END [NOTES.TXT : 12/21/24] 001 of 001 <3968>\r\n/EX\r\n"),
            std::string::npos);
  EXPECT_EQ(env.consoleText(), crlf("Split : Calculating for TEXT/NOTES.TXT\n") +
                                   "Split [NOTES.TXT] : Creating NOTES.001 of 001 (5 K)\r");
}

TEST(PartTransferTest, EncodedFilesOfThreeBytesInBothFormats) {
  // PROG.R95 (87 bytes) and PROG.CDX (82 bytes) of "abc", sent with K = 1.
  struct Case {
    bool codex;
    std::string name;
    std::string file;
    std::string reply;
  };
  const Case cases[] = {
      {false, "PROG.R95",
       "(RADIX 95 - [PROG.BIN : 12/21/24])\n8L3#$\n(RADIX 95 - END [PROG.BIN : 12/21/24]) <7>\n",
       head("BIN XFR => PROG.BIN <1/1>") + "(R95SPLIT - [PROG.R95 : 12/21/24] 001 of 001)\n" +
           "(RADIX 95 - [PROG.BIN : 12/21/24])\n8L3#$\n(RADIX 95 - END [PROG.BIN : 12/21/24]) "
           "<7>\n" +
           "(R95SPLIT - END [PROG.R95 : 12/21/24] 001 of 001 <81>\n/EX\n"},
      {true, "PROG.CDX",
       "(CODEX v1.12D CDX : PROG.BIN 12/21/24)\n8L3#$\n(CODEX v1.12D END : PROG.BIN <7>)\n",
       head("BIN XFR => PROG.BIN <1/1>") + "(CODEX v1.12D SEQ : PROG.CDX 12/21/24 001 of 001)\n" +
           "(CODEX v1.12D CDX : PROG.BIN 12/21/24)\n8L3#$\n(CODEX v1.12D END : PROG.BIN <7>)\n" +
           "(CODEX v1.12D EOS : PROG.CDX 12/21/24 001 of 001 <7>\n/EX\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    CapturingEnv env;
    writeFile("SCRATCH/" + c.name, crlf(c.file));
    SendStation station(env, c.name, "1", c.codex);
    station.dir = "SCRATCH/";
    station.shownPath = c.name;
    station.title = "BIN XFR => PROG.BIN";
    EXPECT_EQ(station.send(), crlf(c.reply));
  }
}

TEST(PartTransferTest, NameWithoutExtensionGetsADotWhenSplit) {
  ScopedTempDir dir;
  CapturingEnv env;
  const std::string text = linesOf(20, 70);  // 1440 bytes, 20 pieces: two parts with K = 1
  writeFile("TEXT/README", crlf(text));
  {
    SendStation station(env, "README", "1");
    const std::string reply = station.send();
    EXPECT_EQ(reply, crlf(expectedParts(text, "README.", "TXT XFR => README.", 1, false)));
    EXPECT_NE(reply.find("TXT XFR => README. <2/2>\r\n"), std::string::npos);
    EXPECT_NE(reply.find("(R95SPLIT - [README. : 12/21/24] 002 of 002)"), std::string::npos);
    EXPECT_EQ(station.lastTitle, "TXT XFR => README. <2/2>");
  }
  EXPECT_EQ(env.consoleText(), crlf("Split : Calculating for TEXT/README\n") +
                                   "Split [README.] : Creating README.001 of 002 (1 K)\r"
                                   "Split [README.] : Creating README.002 of 002 (1 K)\r");
  {
    SendStation station(env, "README", "3");
    EXPECT_EQ(station.send(), crlf(head("TXT XFR => README") + text + "\n/EX\n"));
    EXPECT_EQ(station.lastTitle, "TXT XFR => README");
  }
}

TEST(PartTransferTest, PartCountsAndPartNumbers) {
  struct Case {
    const char* what;
    std::string text;
    unsigned k;
    bool codex;
    unsigned parts;
  };
  const Case cases[] = {
      {"fewer than 14 K pieces: part 1 of 1", linesOf(13, 60), 1, false, 1},
      {"14 K pieces ending in a line end: an empty part follows", linesOf(28, 40), 1, false, 3},
      {"the same in CODEX v1.12D", linesOf(28, 40), 1, true, 3},
      {"14 K pieces, the last without a line end: the empty part m is sent",
       linesOf(27, 40) + std::string(40, 'y'), 1, false, 3},
      {"the same in CODEX v1.12D", linesOf(27, 40) + std::string(40, 'y'), 1, true, 3},
      {"CODEX v1.12D parts after the first carry 14 K pieces", linesOf(50, 30), 1, true, 4},
      {"CODEX v1.12D with K = 2", linesOf(100, 30), 2, true, 4},
      {"long lines are several pieces each", linesOf(30, 100), 1, false, 5},
      {"a Ctrl-Z ends what is counted and sent", linesOf(20, 70) + "\x1A" + linesOf(20, 70), 1,
       false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedTempDir dir;
    CapturingEnv env;
    writeFile("TEXT/LOG.TXT", crlf(c.text));
    SendStation station(env, "LOG.TXT", std::to_string(c.k), c.codex);
    const std::string reply = station.send();
    const std::string sent = c.text.substr(0, c.text.find('\x1A'));
    EXPECT_EQ(reply, crlf(expectedParts(sent, "LOG.TXT", "TXT XFR => LOG.TXT", c.k, c.codex)));
    const std::string last =
        "<" + std::to_string(c.parts) + "/" + std::to_string(c.parts) + ">\r\n";
    EXPECT_NE(reply.find(last), std::string::npos) << reply;
    EXPECT_EQ(reply.find("<" + std::to_string(c.parts + 1) + "/"), std::string::npos);
  }
}

TEST(PartTransferTest, EmptyLastPartsCountZero) {
  ScopedTempDir dir;
  CapturingEnv env;
  writeFile("TEXT/LOG.TXT", crlf(linesOf(27, 40) + std::string(40, 'y')));
  SendStation station(env, "LOG.TXT", "1");
  const std::string reply = station.send();
  const std::string part3 = crlf(head("TXT XFR => LOG.TXT <3/3>") +
                                 "(R95SPLIT - [LOG.TXT : 12/21/24] 003 of 003)\n"
                                 "(R95SPLIT - END [LOG.TXT : 12/21/24] 003 of 003 <0>\n/EX\n");
  ASSERT_GE(reply.size(), part3.size());
  EXPECT_EQ(reply.substr(reply.size() - part3.size()), part3);
}

TEST(PartTransferTest, PartSizeZeroOrNegativeSendsOneMessage) {
  for (const char* digits : {"0", "x", "", "40000", "-1"}) {
    SCOPED_TRACE(digits);
    ScopedTempDir dir;
    CapturingEnv env;
    const std::string text = linesOf(100, 78);
    writeFile("TEXT/BIG.TXT", crlf(text));
    SendStation station(env, "BIG.TXT", digits);
    EXPECT_EQ(station.send(), crlf(head("TXT XFR => BIG.TXT") + text + "\n/EX\n"));
    EXPECT_EQ(env.consoleText(), "");
  }
}

TEST(PartTransferTest, DigitsReducedTo16Bits) {
  // 70000 gives K = 4464: a file of 4464 K is split (into one part).
  ScopedTempDir dir;
  CapturingEnv env;
  const std::string text = linesOf(57139, 78) + linesOf(1, 14);
  writeFile("TEXT/BIG.TXT", crlf(text));
  ASSERT_EQ(std::filesystem::file_size("TEXT/BIG.TXT"), 4464u * 1024u);
  SendStation station(env, "BIG.TXT", "70000");
  const std::string reply = station.send();
  const std::string start =
      crlf(head("TXT XFR => BIG.TXT <1/1>") + "(R95SPLIT - [BIG.TXT : 12/21/24] 001 of 001)\n");
  EXPECT_EQ(reply.substr(0, start.size()), start);
  EXPECT_NE(env.consoleText().find("Creating BIG.001 of 001 (4464 K)\r"), std::string::npos);
}

TEST(PartTransferTest, AGivenTitleIsTheBaseOfEveryPartsTitle) {
  ScopedTempDir dir;
  CapturingEnv env;
  const std::string text = linesOf(20, 70);
  writeFile("TEXT/NOTES.TXT", crlf(text));
  for (bool given : {true, false}) {
    SendStation station(env, "NOTES.TXT", "1");
    if (given) station.title = "MY NOTES";
    const std::string reply = station.send();
    const bool fromOperator = given;
    const std::string title = fromOperator ? "MY NOTES <1/2>" : "TXT XFR => NOTES.TXT <1/2>";
    EXPECT_NE(reply.find("\r\n" + title + "\r\n"), std::string::npos) << reply;
  }
}

TEST(PartTransferTest, CodexPartCountsOfAnEncodedFileAddUpToItsBodyCount) {
  // They add up when the part that carries the end frame line meets the end
  // of the file. 700 bytes give 14 lines, which fill part 1 exactly: part 1
  // stops at its limit before it meets the end, so it counts the end frame
  // line too (36 characters with its line end, + 1), and an empty part 2
  // meets the end.
  const std::pair<std::size_t, unsigned> cases[] = {{1, 0}, {700, 37}, {3000, 0}, {9999, 0}};
  for (auto [size, surplus] : cases) {
    SCOPED_TRACE(size);
    ScopedTempDir dir;
    CapturingEnv env;
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 13);
    writeFile("BIN/PROG.EXE", bytes);
    const std::string scratchDir = env.makeScratchDir("");
    const EncodeResult result =
        encodeBinaryFile(env, EncodeJob{"BIN/PROG.EXE", "PROG.EXE", "PROG", scratchDir, true});
    ASSERT_TRUE(result.ok());
    const std::string encoded = readFile(scratchDir + "PROG.CDX");
    const std::size_t countAt = encoded.rfind('<') + 1;
    const unsigned bodyCount = std::stoul(encoded.substr(countAt));

    SendStation station(env, "PROG.CDX", "1", true);
    station.dir = scratchDir;
    station.shownPath = "PROG.CDX";
    station.title = "BIN XFR => PROG.EXE";
    const std::string reply = station.send();
    unsigned total = 0;
    for (std::size_t at = reply.find("(CODEX v1.12D EOS"); at != std::string::npos;
         at = reply.find("(CODEX v1.12D EOS", at + 1)) {
      total += std::stoul(reply.substr(reply.find('<', at) + 1));
    }
    EXPECT_EQ(total, bodyCount + surplus) << reply;
  }
}

/// Writes bytes as BIN/PROG.EXE and encodes it into scratchDir.
EncodeResult encodeProg(Env& env, const std::string& bytes, const std::string& scratchDir,
                        bool codex) {
  writeFile("BIN/PROG.EXE", bytes);
  return encodeBinaryFile(env, EncodeJob{"BIN/PROG.EXE", "PROG.EXE", "PROG", scratchDir, codex});
}

/// An encoded file sent as a piece-by-piece send and as a copy by its line
/// map: the reply's bytes and the console lines, each way.
struct BothWays {
  std::string read, copied;
  std::string readConsole, copiedConsole;
};

BothWays sendBothWays(CapturingEnv& env, const std::string& scratchDir, const EncodeResult& result,
                      const std::string& digits, bool codex) {
  EXPECT_TRUE(result.lines.has_value());
  SendStation station(env, result.encodedName.str(), digits, codex);
  station.dir = scratchDir;
  station.shownPath = result.encodedName.str();
  station.title = "BIN XFR => PROG.EXE";
  station.encoded = true;
  BothWays got;
  std::size_t before = env.consoleText().size();
  got.read = station.send();
  got.readConsole = env.consoleText().substr(before);
  station.lines = result.lines ? &*result.lines : nullptr;
  before = env.consoleText().size();
  got.copied = station.send();
  got.copiedConsole = env.consoleText().substr(before);
  return got;
}

TEST(PartTransferTest, EncodedFileCopiedByItsLineMapGoesOutAsReadPieceByPiece) {
  // Sizes around the line and part boundaries (K = 1 takes 14 lines a part,
  // K = 2 28), both formats, one message and parts.
  int filled = 0;
  for (bool codex : {false, true}) {
    for (std::size_t size = 0; size <= 1900; size += size < 24 ? 1 : 23) {
      SCOPED_TRACE(std::to_string(size) + (codex ? " codex" : " radix"));
      ScopedTempDir dir;
      CapturingEnv env;
      std::string bytes(size, '\0');
      for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 131 + i / 7);
      const std::string scratchDir = env.makeScratchDir("");
      const EncodeResult result = encodeProg(env, bytes, scratchDir, codex);
      ASSERT_TRUE(result.ok());
      if (result.lines && result.lines->lines() % 14 == 0) ++filled;
      for (const char* digits : {"0", "1", "2"}) {
        SCOPED_TRACE(digits);
        const BothWays got = sendBothWays(env, scratchDir, result, digits, codex);
        ASSERT_EQ(got.copied, got.read);
        ASSERT_EQ(got.copiedConsole, got.readConsole);
      }
    }
  }
  EXPECT_GT(filled, 2) << "some files fill their last part exactly";
}

TEST(PartTransferTest, CuttingLinesOfACopiedFileAreNamedWithTheirPart) {
  for (bool codex : {false, true}) {
    SCOPED_TRACE(codex ? "codex" : "radix");
    const std::size_t full = codex ? 74 : 71;
    auto line = [&](const std::string& start) {
      return start + std::string(full - start.size(), 'A');
    };
    std::string chars;
    for (int i = 0; i < 60; ++i) chars += line(i % 9 == 1 ? "/EX" : i % 13 == 0 ? "/aB" : "");
    ScopedTempDir dir;
    CapturingEnv env;
    const std::string scratchDir = env.makeScratchDir("");
    const EncodeResult result = encodeProg(env, testing::bytesEncodedAs(chars), scratchDir, codex);
    ASSERT_TRUE(result.ok());
    for (const char* digits : {"0", "1", "2"}) {
      SCOPED_TRACE(digits);
      const BothWays got = sendBothWays(env, scratchDir, result, digits, codex);
      EXPECT_EQ(got.copied, got.read);
      EXPECT_EQ(got.copiedConsole, got.readConsole);
      EXPECT_NE(got.copiedConsole.find("begins with /aB"), std::string::npos) << got.copiedConsole;
    }
  }
}

TEST(PartTransferTest, EncodedFileChangedSinceItsMapIsReadPieceByPiece) {
  // The map no longer fits the file: the file goes out as it is now.
  for (const char* change : {"longer", "shorter"}) {
    SCOPED_TRACE(change);
    ScopedTempDir dir;
    CapturingEnv env;
    const std::string scratchDir = env.makeScratchDir("");
    const EncodeResult result = encodeProg(env, std::string(3000, 'x'), scratchDir, false);
    ASSERT_TRUE(result.ok());
    std::string encoded = readFile(scratchDir + "PROG.R95");
    encoded = std::string(change) == "longer" ? encoded + "/EX more\r\n"
                                              : encoded.substr(0, encoded.size() - 40);
    writeFile(scratchDir + "PROG.R95", encoded);
    const BothWays got = sendBothWays(env, scratchDir, result, "1", false);
    EXPECT_EQ(got.copied, got.read);
    EXPECT_EQ(got.copiedConsole, got.readConsole);
  }
}

// An Env whose text file cannot be opened, or changes between the count
// and the send of a split transfer.
class TextFaultEnv : public CapturingEnv {
 public:
  enum class Fault { kNoOpen, kGrows, kShrinks };
  explicit TextFaultEnv(Fault fault) : fault_(fault) {}
  Opened<TextReader> openTextRead(std::string_view path) override {
    ++opens_;
    if (fault_ == Fault::kNoOpen) return nullptr;
    if (opens_ == 2 && fault_ == Fault::kGrows) {
      writeFile("TEXT/LOG.TXT", crlf(linesOf(60, 40)));
    }
    if (opens_ == 2 && fault_ == Fault::kShrinks) writeFile("TEXT/LOG.TXT", crlf(linesOf(5, 40)));
    return CapturingEnv::openTextRead(path);
  }

 private:
  Fault fault_;
  int opens_ = 0;
};

TEST(PartTransferTest, FileThatCannotBeOpenedIsAnsweredAsNotFound) {
  ScopedTempDir dir;
  TextFaultEnv env(TextFaultEnv::Fault::kNoOpen);
  writeFile("TEXT/LOG.TXT", crlf(linesOf(5, 40)));
  SendStation station(env, "LOG.TXT", "1");
  station.requestedName = "LOG.*";
  EXPECT_EQ(station.send(), crlf(head("TXT XFR => LOG.*") + "NONE FOUND !\n\n/EX\n"));
  EXPECT_TRUE(station.noneFound);
  EXPECT_EQ(env.consoleText(), crlf("\nCan't open TEXT/LOG.TXT\a\n"));
}

TEST(PartTransferTest, FileChangedBetweenCountAndSendStillGivesMParts) {
  // 30 pieces with K = 1 announce 3 parts. A file that grew goes out as it
  // was counted; one that shrank goes out as far as it reaches.
  struct Case {
    TextFaultEnv::Fault fault;
    std::string sent;
  };
  const Case cases[] = {
      {TextFaultEnv::Fault::kGrows, linesOf(30, 40)},
      {TextFaultEnv::Fault::kShrinks, linesOf(5, 40)},
  };
  for (const Case& c : cases) {
    ScopedTempDir dir;
    TextFaultEnv env(c.fault);
    writeFile("TEXT/LOG.TXT", crlf(linesOf(30, 40)));
    SendStation station(env, "LOG.TXT", "1");
    const std::string reply = station.send();
    // Parts 1 and 2 take 14 pieces each when they can, part 3 the rest.
    std::vector<std::string> pieces = piecesOf(c.sent);
    std::string expected;
    std::size_t next = 0;
    for (unsigned n = 1; n <= 3; ++n) {
      expected += head("TXT XFR => LOG.TXT <" + std::to_string(n) + "/3>");
      expected += printed(kSplitFrameHead, "LOG.TXT", n) + printed(kSplitFrameTotal, 3);
      unsigned count = 0;
      for (unsigned taken = 0; next < pieces.size() && (n == 3 || taken < 14); ++taken) {
        expected += pieces[next];
        count += pieces[next++].size() - 1;
      }
      expected += printed(kSplitEndHead, "LOG.TXT", n) + printed(kSplitEndTotal, 3) +
                  printed(kSplitEndCount, count);
    }
    EXPECT_EQ(reply, crlf(expected));
  }
}

}  // namespace
}  // namespace tolbek
