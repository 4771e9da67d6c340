/*
 * Runs the encoder on sources written into a temporary directory and checks the encoded file, the
 * console text and the returned EncodeResult against each other. A test writes BIN/<name>, builds
 * a CapturingEnv and then an EncodeStation on it, calls encode(), and reads the outcome from
 * station.result, which holds nothing useful before that call. Expected bytes come from literals,
 * from one run of the Radix95Encoder core, or from reading the written file back through the Env's
 * text reader. SourceFaultEnv covers sources that go wrong between being found and being read.
 */
#include "transfer/encoder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/capturing_env.h"
#include "support/station.h"
#include "support/transfer_fixture.h"
#include "transfer/frame_lines.h"
#include "transfer/radix95.h"

namespace tolbek {
namespace {

using testing::CapturingEnv;
using testing::crlf;
using testing::fileExists;
using testing::readFile;
using testing::ScopedTempDir;
using testing::writeFile;

// Printed above the progress marks. A mark begins with a backspace, so it overwrites the last
// character of the mark before it.
const std::string kRuler =
    "0% -------------- 25% ------------- 50% ------------- 75% ------------- 100%";

/// An encoding of BIN/<name> into a fresh scratch directory, the way the
/// dispatcher asks for it.
struct EncodeStation {
  // The scratch directory is made here, not in encode(), so a test can clear or replace scratchDir
  // in between. A name without a dot is its own base name: find gives npos and substr then takes
  // the whole string.
  explicit EncodeStation(Env& env, const std::string& name = "PROG.BIN", bool codex = false)
      : env(env),
        sourcePath("BIN/" + name),
        name(name),
        baseName(name.substr(0, name.find('.'))),
        scratchDir(env.makeScratchDir("")),
        codex(codex) {}

  /// Encodes; the result is kept in result.
  void encode() {
    // The job holds views of this station's strings, so they must stay unchanged during the call.
    // sourceSize is left out, which makes the encoder look the source up itself; the "can't find"
    // case depends on that.
    result = encodeBinaryFile(env, EncodeJob{sourcePath, name, baseName, scratchDir, codex});
  }
  std::string encodedName() const { return result.encodedName.str(); }
  // Put together from scratchDir rather than taken from result.encodedPath, so a failed encoding
  // can also be checked for a leftover file.
  std::string encodedPath() const { return scratchDir + encodedName(); }

  // Held by reference: the Env must outlive the station.
  Env& env;
  std::string sourcePath;
  std::string name;
  std::string baseName;
  std::string scratchDir;
  bool codex;
  EncodeResult result;
};

// The search resumes one character after each hit, so overlapping hits would count too. A progress
// mark cannot overlap itself, as its backspace stands only at its start.
int countOf(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(EncoderTest, ThreeBytesInBothFormats) {
  struct Case {
    bool codex;
    std::string name;
    std::string file;
  };
  // The number in the end frame line counts the body as it lies on disk: the five characters 8L3#$
  // and a two-byte line end make 7.
  const Case cases[] = {
      {false, "PROG.R95",
       "(RADIX 95 - [PROG.BIN : 12/21/24])\n8L3#$\n(RADIX 95 - END [PROG.BIN : 12/21/24]) <7>\n"},
      {true, "PROG.CDX",
       "(CODEX v1.12D CDX : PROG.BIN 12/21/24)\n8L3#$\n(CODEX v1.12D END : PROG.BIN <7>)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    writeFile("BIN/PROG.BIN", "abc");
    CapturingEnv env;
    EncodeStation station(env, "PROG.BIN", c.codex);
    station.encode();

    EXPECT_TRUE(station.result.ok());
    EXPECT_EQ(station.encodedName(), c.name);
    const std::string bytes = readFile(station.encodedPath());
    EXPECT_EQ(bytes, crlf(c.file));
    // Every line end takes two bytes. RADIX 95: 34 + 2, 5 + 2 and 42 + 2 make 87; CODEX: 38 + 2, 5
    // + 2 and 33 + 2 make 82.
    EXPECT_EQ(bytes.size(), c.codex ? 82u : 87u);
    EXPECT_EQ(env.consoleText(),
              crlf("Encoding : PROG.BIN ==\x10 " + c.name + "\n" + kRuler + "\n" +
                   "\x08=\x10\x08=\x10\x08=\x10" + "\nEncode finished\r"));
    EXPECT_FALSE(fileExists(c.name)) << "nothing is written to the working directory";
  }
}

// An empty source still gets a body line, two spaces and a line end, hence the count <4>. With no
// bytes to pass there is no progress mark, and the size of zero must not upset the step
// calculation.
TEST(EncoderTest, EmptyFileAndNameWithoutExtension) {
  ScopedTempDir dir;
  writeFile("BIN/README", "");
  CapturingEnv env;
  EncodeStation station(env, "README");
  station.encode();
  EXPECT_EQ(station.encodedName(), "README.R95");
  EXPECT_EQ(
      readFile(station.encodedPath()),
      crlf("(RADIX 95 - [README : 12/21/24])\n  \n(RADIX 95 - END [README : 12/21/24]) <4>\n"));
  EXPECT_EQ(countOf(env.consoleText(), "\x08=\x10"), 0);
}

TEST(EncoderTest, ProgressMarks) {
  // One mark for every S / 75 bytes, rounded up: at most 75.
  const std::pair<std::size_t, int> cases[] = {{1, 1},    {75, 75},   {76, 38},    {150, 75},
                                               {151, 50}, {1000, 71}, {200000, 74}};
  // The step is the size divided by 75, rounded up, and a mark stands for a full step. For 76
  // bytes the step is 2, giving 38 marks; for 151 it is 3, giving 50 with one byte left over; for
  // 200000 it is 2667, giving 74.
  for (auto [size, marks] : cases) {
    SCOPED_TRACE(size);
    ScopedTempDir dir;
    writeFile("BIN/PROG.BIN", std::string(size, 'x'));
    CapturingEnv env;
    EncodeStation station(env);
    station.encode();
    EXPECT_EQ(countOf(env.consoleText(), "\x08=\x10"), marks);
  }
}

TEST(EncoderTest, LongFileReadInChunksMatchesTheCoreAndItsCount) {
  ScopedTempDir dir;
  // A fixed seed keeps the bytes the same from run to run.
  std::mt19937_64 random(3);
  std::string bytes(3 * 65536 + 1234, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  bytes[100] = '\x1A';  // Ctrl-Z is data in a binary file
  bytes[101] = '\r';
  bytes[102] = '\n';
  writeFile("BIN/DATA.BIN", bytes);
  CapturingEnv env;
  EncodeStation station(env, "DATA.BIN", true);
  station.encode();

  // The reference takes the whole source in a single encode call, so any state lost between the
  // encoder's own reads would show up as a difference.
  Radix95Encoder core(kCodexLineSetting);
  std::string body(Radix95Encoder::maxEncodeOutput(bytes.size()) + 8, '\0');
  std::size_t n =
      core.encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), body.data());
  // finish() writes what encode() still held back, directly behind its output, and must come
  // before bodyCount() is read. The body then ends with its own line feed, which is why the end
  // frame line is appended without one.
  n += core.finish(body.data() + n);
  body.resize(n);
  const std::string expected = "(CODEX v1.12D CDX : DATA.BIN 12/21/24)\n" + body +
                               "(CODEX v1.12D END : DATA.BIN <" + std::to_string(core.bodyCount()) +
                               ">)\n";
  const std::string got = readFile(station.encodedPath());
  ASSERT_EQ(got, crlf(expected));
  // The body count is the body's size on disk, between the two frame lines.
  const std::size_t first = got.find("\r\n") + 2;
  // Searched from the end, so that the first frame line, which starts the same way, is not found
  // instead.
  const std::size_t last = got.rfind("(CODEX");
  EXPECT_EQ(std::to_string(last - first), std::to_string(core.bodyCount()));
}

/// The pieces a text reader takes from a file.
std::vector<std::string> piecesOnDisk(Env& env, const std::string& dosPath) {
  // A file that cannot be opened yields no pieces, which the callers then see as a wrong piece
  // count.
  std::unique_ptr<TextReader> reader = env.openTextRead(dosPath);
  std::vector<std::string> pieces;
  Piece piece;
  while (reader && reader->readPiece(piece)) pieces.push_back(piece.str());
  return pieces;
}

/// Checks what the encoder reported against the file it wrote, read back
/// piece by piece: the pieces, the size and the line map.
void expectReportedAsWritten(Env& env, const EncodeStation& station) {
  ASSERT_TRUE(station.result.ok());
  const std::vector<std::string> pieces = piecesOnDisk(env, station.encodedPath());
  ASSERT_TRUE(station.result.pieces.has_value());
  EXPECT_EQ(*station.result.pieces, pieces.size());
  EXPECT_EQ(station.result.size, readFile(station.encodedPath()).size());
  ASSERT_TRUE(station.result.lines.has_value());
  const LineMap& map = *station.result.lines;
  ASSERT_EQ(map.lines(), pieces.size());
  std::vector<CuttingLine> cutting;
  uint64_t offset = 0;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    ASSERT_EQ(map.lengthOf(i), pieces[i].size()) << i;
    ASSERT_EQ(map.bytesBefore(i), offset) << i;
    // A piece keeps its line feed, so the one byte added is the CR. The three-byte RADIX 95 file
    // has pieces of 35, 6 and 43 characters; with three CRs that makes its 87 bytes.
    offset += pieces[i].size() + 1;
    const std::string start = pieces[i].substr(0, 3);
    for (const char* cut : {"/EX", "/AB"}) {
      // The length is tested first because a short line gives fewer than three characters to
      // index. Case is ignored for the match, but the start is kept as written, and the map must
      // report it that way.
      if (start.size() == 3 && start[0] == '/' && std::toupper(start[1]) == cut[1] &&
          std::toupper(start[2]) == cut[2]) {
        cutting.push_back(CuttingLine{i, {start[0], start[1], start[2], '\0'}});
      }
    }
  }
  // The offset after the last line is the size of the whole file.
  EXPECT_EQ(map.bytesBefore(map.lines()), station.result.size);
  ASSERT_EQ(map.cutting().size(), cutting.size());
  for (std::size_t i = 0; i < cutting.size(); ++i) {
    EXPECT_EQ(map.cutting()[i].line, cutting[i].line);
    EXPECT_STREQ(map.cutting()[i].start, cutting[i].start);
  }
}

/// BIN/DATA.BIN: size random bytes, the same for the same size.
void writeRandomSource(std::size_t size) {
  // Seeding with the size lets both formats encode the same source.
  std::mt19937_64 random(size);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  writeFile("BIN/DATA.BIN", bytes);
}

TEST(EncoderTest, ReportsThePiecesSizeAndLinesOfTheFileItWrote) {
  for (bool codex : {false, true}) {
    for (std::size_t size :
         {0u, 1u, 3u, 60u, 61u, 70u, 71u, 72u, 500u, 65536u, 3u * 65536u + 17u, 300000u}) {
      SCOPED_TRACE(std::to_string(size) + (codex ? " codex" : " radix"));
      ScopedTempDir dir;
      writeRandomSource(size);
      CapturingEnv env;
      EncodeStation station(env, "DATA.BIN", codex);
      station.encode();
      expectReportedAsWritten(env, station);
    }
  }
}

TEST(EncoderTest, MapsTheLinesABbsWouldCutAt) {
  // Body lines that begin with /EX or /AB in any case, also in the first
  // and the last line of the body, and some that only look alike.
  for (bool codex : {false, true}) {
    SCOPED_TRACE(codex ? "codex" : "radix");
    // The characters in a full body line of each format. Each start below must be padded to
    // exactly this width, or the following ones would slide away from the beginning of their
    // lines.
    const std::size_t full = codex ? 74 : 71;
    auto line = [&](const std::string& start) {
      return start + std::string(full - start.size(), 'A');
    };
    std::string chars = line("/EX") + line("/ab") + line("A/EX") + line("/EY") + line("/eX");
    for (int i = 0; i < 2000; ++i) chars += line(i % 7 == 0 ? "/Ab" : "/E");
    chars += "/AB";  // the last body line
    ScopedTempDir dir;
    // Works backwards: the source is made of the bytes whose encoding is the wanted text.
    writeFile("BIN/CUT.BIN", testing::bytesEncodedAs(chars));
    CapturingEnv env;
    EncodeStation station(env, "CUT.BIN", codex);
    station.encode();
    expectReportedAsWritten(env, station);
    ASSERT_TRUE(station.result.lines.has_value());
    // Of the first five lines /EX, /ab and /eX count, while A/EX and /EY do not. In the loop i =
    // 0, 7, ... 1995 give 286 lines, and the final /AB adds one.
    EXPECT_EQ(station.result.lines->cutting().size(), 3u + 286u + 1u);
  }
}

TEST(EncoderTest, StraightIntoAStreamGoTheBytesOfTheEncodedFile) {
  for (bool codex : {false, true}) {
    for (std::size_t size : {0u, 61u, 500u, 3u * 65536u + 17u, 300000u}) {
      SCOPED_TRACE(std::to_string(size) + (codex ? " codex" : " radix"));
      ScopedTempDir dir;
      writeRandomSource(size);
      CapturingEnv fileEnv;
      EncodeStation station(fileEnv, "DATA.BIN", codex);
      station.encode();
      ASSERT_TRUE(station.result.ok());

      CapturingEnv env;
      TextWriter out(::open("straight.out", O_WRONLY | O_CREAT | O_TRUNC, 0644), 0);
      // Text already in the stream must stay in front and must not enter the reported size, pieces
      // or line map, which are compared below with those of the separate file.
      out.write("before\n");
      const EncodeResult straight =
          encodeBinaryInto(env, EncodeJob{station.sourcePath, "DATA.BIN", "DATA", "", codex}, out);
      ASSERT_TRUE(straight.ok());
      // Closed before the file is read back, so that buffered bytes have reached it.
      ASSERT_TRUE(out.close());
      // Compared inside EXPECT_TRUE, so a mismatch does not print hundreds of thousands of bytes.
      EXPECT_TRUE(readFile("straight.out") == "before\r\n" + readFile(station.encodedPath()));
      EXPECT_EQ(straight.encodedName.view(), station.result.encodedName.view());
      EXPECT_EQ(straight.pieces, station.result.pieces);
      EXPECT_EQ(straight.size, station.result.size);
      ASSERT_TRUE(straight.lines.has_value());
      EXPECT_EQ(straight.lines->lines(), station.result.lines->lines());
      EXPECT_EQ(env.consoleText(), fileEnv.consoleText());
      EXPECT_LE(straight.size, encodedSizeBound(size, 8));
    }
  }
}

TEST(EncoderTest, SizeBoundHoldsForBytesOfEveryKind) {
  // Runs of zeros and of ones take the most and the fewest characters.
  const std::vector<std::pair<const char*, std::string>> kinds = {
      {"zeros", std::string(100000, '\0')},
      {"ones", std::string(100000, '\xff')},
      {"a rising pattern",
       [] {
         std::string b(100000, '\0');
         // The cast keeps the low eight bits. As 37 is odd, the pattern passes through all 256
         // byte values before it repeats.
         for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>(i * 37);
         return b;
       }()},
  };
  for (bool codex : {false, true}) {
    for (const auto& [what, all] : kinds) {
      for (std::size_t size : {0u, 1u, 2u, 5u, 71u, 1000u, 100000u}) {
        SCOPED_TRACE(std::string(what) + " " + std::to_string(size) + (codex ? " codex" : ""));
        ScopedTempDir dir;
        writeFile("BIN/ABCDEFGH.BIN", all.substr(0, size));
        CapturingEnv env;
        EncodeStation station(env, "ABCDEFGH.BIN", codex);
        station.encode();
        ASSERT_TRUE(station.result.ok());
        // 12 is the length of ABCDEFGH.BIN, the longest form an 8.3 name can take; the name counts
        // because both frame lines carry it.
        EXPECT_LE(station.result.size, encodedSizeBound(size, 12));
      }
    }
  }
}

TEST(EncoderTest, RealFileOfTheScratchNameSurvives) {
  ScopedTempDir dir;
  writeFile("BIN/PROG.BIN", "abc");
  // Same name as the encoded file, once in the working directory and once beside the source;
  // neither may be overwritten.
  writeFile("PROG.R95", "the operator's own file");
  writeFile("BIN/PROG.R95", "another real file");
  CapturingEnv env;
  EncodeStation station(env);
  station.encode();
  EXPECT_EQ(readFile("PROG.R95"), "the operator's own file");
  EXPECT_EQ(readFile("BIN/PROG.R95"), "another real file");
  EXPECT_TRUE(fileExists(station.encodedPath()));
}

// An Env whose source file changes or fails after the encoder found it.
class SourceFaultEnv : public CapturingEnv {
 public:
  enum class Fault { kShrinks, kReadFails, kVanishes };
  explicit SourceFaultEnv(Fault fault) : fault_(fault) {}

  // The fault strikes at opening, when the encoder has already looked up the size. The shrunken
  // file therefore ends after 100 of the 100000 bytes expected, and the removed one fails as
  // "can't open" rather than "can't find".
  Opened<ByteReader> openBytes(std::string_view path) override {
    switch (fault_) {
      case Fault::kShrinks:
        std::filesystem::resize_file("BIN/PROG.BIN", 100);
        break;
      case Fault::kReadFails:
        // A directory opens but cannot be read.
        return std::make_unique<ByteReader>(::open("BIN", O_RDONLY));
      case Fault::kVanishes:
        std::filesystem::remove("BIN/PROG.BIN");
        break;
    }
    return CapturingEnv::openBytes(path);
  }

 private:
  Fault fault_;
};

TEST(EncoderTest, SourceThatCannotBeReadInFullLeavesNoEncodedFile) {
  struct Case {
    SourceFaultEnv::Fault fault;
    std::string console;
  };
  const Case cases[] = {
      {SourceFaultEnv::Fault::kShrinks,
       "\nEncode stopped, source shorter than found: BIN/PROG.BIN\a\n"},
      {SourceFaultEnv::Fault::kReadFails, "\nEncode stopped, read error in BIN/PROG.BIN\a\n"},
      {SourceFaultEnv::Fault::kVanishes, "\nEncode stopped, can't open BIN/PROG.BIN\a\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.console);
    ScopedTempDir dir;
    writeFile("BIN/PROG.BIN", std::string(100000, 'b'));
    SourceFaultEnv env(c.fault);
    EncodeStation station(env);
    station.encode();
    EXPECT_EQ(station.encodedName(), "PROG.R95");
    EXPECT_FALSE(station.result.ok());
    // The result's failure is the same wording that the console line carries.
    EXPECT_NE(c.console.find(station.result.failure), std::string::npos);
    EXPECT_FALSE(fileExists(station.encodedPath()));
    // Looks at the whole directory, so a partial file left under another name would be noticed as
    // well.
    EXPECT_TRUE(std::filesystem::is_empty(station.scratchDir));
    const std::string console = env.consoleText();
    EXPECT_NE(console.find(crlf(c.console)), std::string::npos) << console;
    EXPECT_EQ(console.find("Encode finished"), std::string::npos);
  }
}

TEST(EncoderTest, SourceThatFailsStraightIntoAStreamSaysSo) {
  ScopedTempDir dir;
  writeFile("BIN/PROG.BIN", std::string(100000, 'b'));
  SourceFaultEnv env(SourceFaultEnv::Fault::kShrinks);
  TextWriter out(::open("straight.out", O_WRONLY | O_CREAT | O_TRUNC, 0644), 0);
  const EncodeResult result =
      encodeBinaryInto(env, EncodeJob{"BIN/PROG.BIN", "PROG.BIN", "PROG", "", false}, out);
  EXPECT_FALSE(result.ok());
  // A source failure does not mark the stream as failed, so the caller must look at the result and
  // not just at out.ok() before keeping what was written.
  EXPECT_TRUE(out.ok()) << "the stream is the caller's to take back";
  const std::string console = env.consoleText();
  EXPECT_NE(console.find(crlf("\nEncode stopped, source shorter than found: BIN/PROG.BIN\a\n")),
            std::string::npos)
      << console;
}

TEST(EncoderTest, MissingSourceOrScratchMakesNoFile) {
  ScopedTempDir dir;
  // Shared by the three cases below, so their messages gather in one console text that is checked
  // at the end.
  CapturingEnv env;
  {
    EncodeStation station(env);  // BIN/PROG.BIN does not exist
    station.encode();
    EXPECT_STREQ(station.result.failure, "can't find");
    EXPECT_EQ(station.encodedName(), "PROG.R95");
    EXPECT_FALSE(fileExists(station.encodedPath()));
  }
  {
    writeFile("BIN/PROG.BIN", "abc");
    EncodeStation station(env, "PROG.BIN", true);
    // An empty prefix means that there is no scratch directory. Joined with the name it would
    // point into the working directory, which is why PROG.CDX is looked for there.
    station.scratchDir.clear();
    station.encode();
    EXPECT_STREQ(station.result.failure, "no scratch directory for");
    EXPECT_EQ(station.encodedName(), "PROG.CDX");
    EXPECT_FALSE(fileExists("PROG.CDX"));
  }
  {
    EncodeStation station(env);
    // The encoder must report the missing directory, not create it.
    station.scratchDir = "NO-SUCH-DIR/";
    station.encode();
    EXPECT_STREQ(station.result.failure, "can't create");
    EXPECT_FALSE(fileExists("NO-SUCH-DIR"));
  }
  const std::string console = env.consoleText();
  EXPECT_NE(console.find(crlf("\nEncode stopped, can't find BIN/PROG.BIN\a\n")), std::string::npos);
  // Failures on the output side name the encoded file; the missing source above is named by its
  // own path.
  EXPECT_NE(console.find(crlf("\nEncode stopped, no scratch directory for PROG.CDX\a\n")),
            std::string::npos);
  EXPECT_NE(console.find(crlf("\nEncode stopped, can't create PROG.R95\a\n")), std::string::npos);
}

}  // namespace
}  // namespace tolbek
