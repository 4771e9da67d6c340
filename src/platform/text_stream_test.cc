#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "support/station.h"

namespace tolbek {
namespace {

using testing::readFile;
using testing::ScopedTempDir;
using testing::writeFile;

std::unique_ptr<TextReader> readerOf(const std::string& bytes) {
  writeFile("in.txt", bytes);
  return std::make_unique<TextReader>(::open("in.txt", O_RDONLY));
}

std::vector<std::string> allPieces(const std::string& bytes) {
  auto reader = readerOf(bytes);
  std::vector<std::string> pieces;
  Piece p;
  while (reader->readPiece(p)) pieces.push_back(p.str());
  EXPECT_FALSE(reader->failed());
  return pieces;
}

struct PieceCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> pieces;
};

TEST(TextReader, CutsPiecesByTheDosRules) {
  const std::string x79(79, 'x');
  const std::vector<PieceCase> cases = {
      {"CR LF becomes LF", "ab\r\ncd\r\n", {"ab\n", "cd\n"}},
      {"bare LF ends a piece too", "ab\ncd", {"ab\n", "cd"}},
      {"a lone CR stays", "a\rb\r\n", {"a\rb\n"}},
      {"CR CR LF keeps the first CR", "a\r\r\n", {"a\r\n"}},
      {"a CR at the very end stays", "ab\r", {"ab\r"}},
      {"Ctrl-Z ends the file", "ab\r\ncd\x1a\r\nef\r\n", {"ab\n", "cd"}},
      {"Ctrl-Z after a lone CR", "ab\r\x1azz", {"ab\r"}},
      {"Ctrl-Z first: no piece at all",
       "\x1a"
       "abc\r\n",
       {}},
      {"empty file", "", {}},
      {"79 characters and LF: the LF is a piece", x79 + "\r\n", {x79, "\n"}},
      {"78 characters and CR LF count as 79",
       std::string(78, 'y') + "\r\nz",
       {std::string(78, 'y') + "\n", "z"}},
      {"long line in 79-character pieces",
       std::string(170, 'q'),
       {std::string(79, 'q'), std::string(79, 'q'), std::string(12, 'q')}},
      {"bytes above 127 and NUL are text",
       std::string("\xff\x00\x7f\n", 4),
       {std::string("\xff\x00\x7f\n", 4)}},
  };
  ScopedTempDir dir;
  for (const PieceCase& c : cases) {
    EXPECT_EQ(allPieces(c.bytes), c.pieces) << c.what;
  }
}

TEST(TextReader, JoinsCrLfAcrossTheEndOfABufferFill) {
  ScopedTempDir dir;
  // 16383 bytes put the CR last in the first fill of 16384 bytes and its LF
  // first in the next one.
  std::string body(16383, 'x');
  std::vector<std::string> pieces = allPieces(body + "\r\nnext\r\n");
  ASSERT_GE(pieces.size(), 2u);
  EXPECT_EQ(pieces[pieces.size() - 2], std::string(16383 % 79, 'x') + "\n");
  EXPECT_EQ(pieces.back(), "next\n");

  // A lone CR in the same place stays, and the byte after it is kept.
  pieces = allPieces(body + "\rZ\r\n");
  EXPECT_EQ(pieces.back(), std::string(16383 % 79, 'x') + "\rZ\n");

  // A Ctrl-Z right after the boundary still ends the file.
  pieces = allPieces(body +
                     "\r\x1a"
                     "after\r\n");
  EXPECT_EQ(pieces.back(), std::string(16383 % 79, 'x') + "\r");
}

TEST(TextReader, EndLeavesThePieceUntouchedAndStaysEnded) {
  ScopedTempDir dir;
  auto reader = readerOf("one\r\n\x1atwo\r\n");
  Piece p;
  ASSERT_TRUE(reader->readPiece(p));
  EXPECT_EQ(p, "one\n");
  EXPECT_FALSE(reader->readPiece(p));
  EXPECT_EQ(p, "one\n");
  EXPECT_FALSE(reader->readPiece(p));
  EXPECT_FALSE(reader->failed());
}

TEST(TextReader, ReadsNoFurtherThanTheLengthAtOpening) {
  ScopedTempDir dir;
  struct Case {
    const char* what;
    long long limit;  // -1: none given
    std::string read;
  };
  const Case cases[] = {
      {"what grew after the open is not read", -1, "one\ntwo\n"},
      {"a lower limit cuts", 6, "one\nt"},
      {"a higher limit is no more than the length", 1000, "one\ntwo\n"},
  };
  for (const Case& c : cases) {
    auto reader = readerOf("one\r\ntwo\r\n");
    EXPECT_EQ(reader->lengthAtOpen(), 10);
    // The file grows, as a reply file being appended to does.
    int fd = ::open("in.txt", O_WRONLY | O_APPEND);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "three\r\n", 7), 7);
    ::close(fd);
    if (c.limit >= 0) reader->limitTo(c.limit);
    std::string text;
    Piece p;
    while (reader->readPiece(p)) text += p.str();
    EXPECT_EQ(text, c.read) << c.what;
    EXPECT_FALSE(reader->failed()) << c.what;
  }
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  TextReader pipeReader(fds[0]);
  EXPECT_EQ(pipeReader.lengthAtOpen(), -1);  // no regular file: read to its end
  ::close(fds[1]);
}

// The position after each piece is the offset of the next byte in the file
// (a dropped CR counted, a Ctrl-Z not passed), across many buffer fills and
// a CR LF split by one; a reader resumed at any such position reads the
// pieces that followed it.
TEST(TextReader, PositionsAreFileOffsetsToResumeAt) {
  ScopedTempDir dir;
  std::string bytes;
  std::vector<uint64_t> expected;  // offset after each piece
  for (int i = 0; i < 700; ++i) {
    bytes += std::string(static_cast<std::size_t>(10 + i % 90), static_cast<char>('A' + i % 26));
    bytes += i % 3 == 0 ? "\r\n" : "\n";
  }
  bytes.insert(16383, "\r\n");  // a CR LF across the end of the first fill
  bytes += "LAST\x1atrailing bytes";
  for (std::size_t at = 0, piece = 0; at < bytes.size() && bytes[at] != '\x1a'; ++at) {
    ++piece;
    bool ends = bytes[at] == '\n' || (bytes[at] == '\r' && bytes[at + 1] == '\n') || piece == 79 ||
                bytes[at + 1] == '\x1a';
    if (bytes[at] == '\r' && bytes[at + 1] == '\n') ++at;
    if (ends) {
      expected.push_back(at + 1);
      piece = 0;
    }
  }
  auto reader = readerOf(bytes);
  std::vector<uint64_t> positions;
  std::vector<std::string> pieces;
  Piece p;
  while (reader->readPiece(p)) {
    pieces.push_back(p.str());
    positions.push_back(reader->position());
  }
  EXPECT_EQ(positions, expected);
  EXPECT_EQ(reader->position(), bytes.find('\x1a'));
  for (std::size_t k : {std::size_t{0}, std::size_t{1}, positions.size() / 2, positions.size() - 2,
                        positions.size() - 1}) {
    TextReader resumed(::open("in.txt", O_RDONLY));
    ASSERT_TRUE(resumed.resumeAt(positions[k]));
    std::vector<std::string> rest;
    while (resumed.readPiece(p)) rest.push_back(p.str());
    EXPECT_EQ(rest,
              std::vector<std::string>(pieces.begin() + static_cast<long>(k) + 1, pieces.end()))
        << "resumed after piece " << k;
    EXPECT_FALSE(resumed.failed());
  }
}

TEST(TextReader, ReadErrorSetsFailed) {
  ScopedTempDir dir;
  // A directory opens but cannot be read.
  TextReader reader(::open(".", O_RDONLY | O_DIRECTORY));
  Piece p("kept");
  EXPECT_FALSE(reader.readPiece(p));
  EXPECT_TRUE(reader.failed());
  EXPECT_EQ(p, "kept");

  TextReader none(-1);
  EXPECT_FALSE(none.readPiece(p));
  EXPECT_TRUE(none.failed());
}

int createFile(const char* path) { return ::open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644); }

// What a reader's remaining pieces give when each is written with write():
// the bytes a copy of the text must give.
std::string writtenPieces(TextReader& reader) {
  {
    TextWriter w(createFile("pieces.out"), 0);
    Piece p;
    while (reader.readPiece(p)) w.write(p);
    EXPECT_TRUE(w.close());
  }
  return readFile("pieces.out");
}

std::string copiedText(TextReader& reader) {
  {
    TextWriter w(createFile("copy.out"), 0);
    reader.copyTextTo(w);
    EXPECT_TRUE(w.close());
  }
  return readFile("copy.out");
}

// A copy of the text gives the bytes that its pieces give, written one by
// one: random texts thick with CR, LF and Ctrl-Z, CR LF split by a buffer
// fill, a copy that starts after pieces were read, and a limit.
TEST(TextReader, CopyOfTheTextGivesWhatItsPiecesGive) {
  ScopedTempDir dir;
  std::mt19937 random(14);
  const char alphabet[] = {'a', 'b', ' ', '\r', '\n', '\r', '\n', '\x80'};
  std::vector<std::string> texts = {"", "a", "\n", "\r", "\r\n", "a\r\r\nb\n\rc", "x\x1Ay\n"};
  for (std::size_t length : {1u, 79u, 80u, 16383u, 16384u, 16385u, 40000u}) {
    for (int variant = 0; variant < 6; ++variant) {
      std::string text(length, 'q');
      for (char& c : text) {
        c = alphabet[random() % sizeof alphabet];
        // Now and then an end mark, in the later variants only.
        if (variant >= 3 && random() % 4000 == 0) c = 0x1A;
      }
      if (variant == 1 && length > 2) text.replace(16383 % (length - 1), 2, "\r\n");
      if (variant == 2) text.replace(0, length, std::string(length, 'z')).back() = '\r';
      texts.push_back(text);
    }
  }
  for (std::size_t t = 0; t < texts.size(); ++t) {
    for (int start : {0, 1, 3}) {
      for (long long limit : {-1LL, 16385LL, 7LL}) {
        SCOPED_TRACE("text " + std::to_string(t) + ", after " + std::to_string(start) +
                     " pieces, limit " + std::to_string(limit));
        auto byPieces = readerOf(texts[t]);
        auto byCopy = readerOf(texts[t]);
        byPieces->limitTo(limit);
        byCopy->limitTo(limit);
        Piece a;
        Piece b;
        for (int i = 0; i < start; ++i) {
          ASSERT_EQ(byPieces->readPiece(a), byCopy->readPiece(b));
        }
        EXPECT_EQ(copiedText(*byCopy), writtenPieces(*byPieces));
        EXPECT_FALSE(byCopy->readPiece(b));  // the copy took the rest
        EXPECT_FALSE(byCopy->failed());
      }
    }
  }
}

TEST(TextWriter, TurnsEveryLineFeedIntoCrLf) {
  ScopedTempDir dir;
  {
    TextWriter w(createFile("out.txt"), 0);
    w.write("a\nb");
    w.put('\n');
    w.put('\r');  // a CR of its own is not doubled or dropped
    w.printf("%s=%d\n\n", "n", 5);
    w.write(std::string_view("z\0\n", 3));
    EXPECT_TRUE(w.close());
  }
  EXPECT_EQ(readFile("out.txt"), std::string("a\r\nb\r\n\rn=5\r\n\r\nz\0\r\n", 18));
}

TEST(TextWriter, LongOutputIsNeverCut) {
  ScopedTempDir dir;
  std::string big(5000, 'p');
  std::string huge;
  for (int i = 0; i < 3000; ++i) huge += "line " + std::to_string(i) + "\n";
  {
    TextWriter w(createFile("out.txt"), 0);
    w.printf("<%s>\n", big.c_str());
    w.write(huge);
    EXPECT_TRUE(w.close());
  }
  EXPECT_EQ(readFile("out.txt"), testing::crlf("<" + big + ">\n" + huge));
}

TEST(TextWriter, DeviceFullFailsAtCloseAndStopsWriting) {
  TextWriter w(::open("/dev/full", O_WRONLY), -1);
  w.write("short text\n");
  EXPECT_TRUE(w.ok());  // still in the buffer
  EXPECT_FALSE(w.flush());
  EXPECT_FALSE(w.ok());
  w.printf("more %d\n", 1);
  EXPECT_FALSE(w.close());
  EXPECT_FALSE(w.close());
}

TEST(TextWriter, FailureKeepsLaterTextOut) {
  ScopedTempDir dir;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  ::close(fds[0]);
  // With the read end gone, the first write fails (SIGPIPE is ignored for it).
  struct sigaction ignore = {}, old = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGPIPE, &ignore, &old);
  TextWriter w(fds[1], -1);
  w.write("lost\n");
  EXPECT_FALSE(w.flush());
  EXPECT_FALSE(w.close());
  ::sigaction(SIGPIPE, &old, nullptr);
}

/// Where a copy of another file's bytes may go, and how it may be made.
struct CopyCase {
  const char* what;
  const char* source;  // the file copied from
  bool append;         // the target appends to what it held
  bool inKernel;
  std::size_t size;  // bytes of the source
};

TEST(TextWriter, CopiesAnotherFilesBytesInEveryWay) {
  ScopedTempDir dir;
  // /dev/shm is another file system, which the kernel may not copy from.
  const std::string shm = "/dev/shm/tolbek-copy-" + std::to_string(::getpid());
  const bool haveShm = ::access("/dev/shm", W_OK) == 0;
  const CopyCase cases[] = {
      {"into a new file, in the kernel", "src.bin", false, true, 70000},
      {"into a new file, through the buffer", "src.bin", false, false, 70000},
      {"appending, in the kernel", "src.bin", true, true, 70000},
      {"appending, through the buffer", "src.bin", true, false, 70000},
      {"several steps, writeback started", "src.bin", true, true, (9u << 20) + 77},
      {"from another file system", shm.c_str(), true, true, 300000},
      {"from another file system, a new file", shm.c_str(), false, true, 300000},
  };
  for (const CopyCase& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.source == shm && !haveShm) continue;
    std::string bytes(c.size, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) >> 5);
    writeFile(c.source, bytes);
    writeFile("out.txt", "earlier\r\n");
    int fd =
        c.append ? ::open("out.txt", O_WRONLY | O_APPEND) : ::open("out.txt", O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    TextReader source(::open(c.source, O_RDONLY));
    TextWriter w(fd, c.append ? 9 : 0);
    CopyWay way;
    way.inKernel = c.inKernel;
    way.startWriteback = true;
    w.write("before\n");  // still buffered: it goes out first
    EXPECT_TRUE(w.copyFrom(source, 5, bytes.size() - 10, way));
    w.write("after\n");
    EXPECT_TRUE(w.copyFrom(source, 0, 3, way));
    ASSERT_TRUE(w.close());
    const std::string expected = std::string(c.append ? "earlier\r\n" : "") + "before\r\n" +
                                 bytes.substr(5, bytes.size() - 10) + "after\r\n" +
                                 bytes.substr(0, 3);
    EXPECT_TRUE(readFile("out.txt") == expected);
  }
  if (haveShm) ::unlink(shm.c_str());
}

TEST(TextWriter, CountsTheBytesItWroteOut) {
  ScopedTempDir dir;
  writeFile("src.bin", std::string(70000, 'b'));
  writeFile("out.txt", "earlier\r\n");
  TextWriter w(::open("out.txt", O_WRONLY | O_APPEND), 9);
  w.write("a\nb");  // buffered: not out yet
  EXPECT_EQ(w.bytesOut(), 0u);
  ASSERT_TRUE(w.flush());
  EXPECT_EQ(w.bytesOut(), 4u);
  const std::string block(40000, 'x');  // larger than the buffer: straight out
  w.writeBytes(block.data(), block.size());
  TextReader source(::open("src.bin", O_RDONLY));
  EXPECT_TRUE(w.copyFrom(source, 0, 70000, CopyWay{}));
  w.printf("%d\n", 7);
  ASSERT_TRUE(w.close());
  EXPECT_EQ(w.bytesOut(), 4u + 40000u + 70000u + 3u);
  EXPECT_EQ(readFile("out.txt").size(), 9 + w.bytesOut());
}

TEST(TextWriter, CopyOfMoreThanTheSourceHoldsFails) {
  ScopedTempDir dir;
  writeFile("src.bin", "0123456789");
  for (bool inKernel : {true, false}) {
    SCOPED_TRACE(inKernel);
    TextReader source(::open("src.bin", O_RDONLY));
    TextWriter w(createFile("out.txt"), 0);
    CopyWay way;
    way.inKernel = inKernel;
    EXPECT_FALSE(w.copyFrom(source, 4, 7, way));
    EXPECT_FALSE(w.ok()) << "what went out is not the file's bytes";
    w.write("more\n");
    EXPECT_FALSE(w.close());
    EXPECT_EQ(readFile("out.txt"), "456789");
  }
  // A stream that failed copies nothing; neither does a failed source.
  TextWriter failed(-1, -1);
  TextReader source(::open("src.bin", O_RDONLY));
  EXPECT_FALSE(failed.copyFrom(source, 0, 3));
  TextWriter w(createFile("out.txt"), 0);
  TextReader none(-1);
  EXPECT_FALSE(w.copyFrom(none, 0, 3));
}

TEST(TextWriter, CutsBackToAMarkInTheBufferOrInTheFile) {
  ScopedTempDir dir;
  writeFile("src.bin", std::string(70000, 'c'));
  struct CutCase {
    const char* what;
    bool append;
    std::size_t after;  // bytes written after the mark
    bool copy;          // they include an in-kernel copy
  };
  const CutCase cases[] = {
      {"appending, the mark still in the buffer", true, 100, false},
      {"appending, the bytes after it out in the file", true, 40000, false},
      {"appending, after an in-kernel copy", true, 10, true},
      {"at the descriptor's position, in the buffer", false, 100, false},
      {"at the descriptor's position, out in the file", false, 40000, true},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile("out.txt", "earlier\r\n");
    int fd = c.append ? ::open("out.txt", O_WRONLY | O_APPEND) : ::open("out.txt", O_WRONLY);
    ASSERT_GE(fd, 0);
    if (!c.append) {
      ASSERT_EQ(::lseek(fd, 9, SEEK_SET), 9);
    }
    TextWriter w(fd, 9);
    w.write("kept\n");
    const uint64_t mark = w.bytesWritten();
    EXPECT_EQ(mark, 6u);
    w.writeBytes(std::string(c.after, 'x').data(), c.after);
    TextReader source(::open("src.bin", O_RDONLY));
    if (c.copy) {
      EXPECT_TRUE(w.copyFrom(source, 0, 70000));
    }
    ASSERT_TRUE(w.cutBackTo(mark));
    EXPECT_EQ(w.bytesWritten(), mark);
    w.write("then\n");
    ASSERT_TRUE(w.close());
    EXPECT_EQ(w.bytesOut(), 12u);
    const std::string got = readFile("out.txt");
    // A descriptor that is not appending writes over what it took back.
    EXPECT_EQ(got.substr(0, 21), "earlier\r\nkept\r\nthen\r\n");
    if (c.append) {
      EXPECT_EQ(got.size(), 21u);
    }
  }
  // A stream that failed, or a device that cannot go back, cannot cut back.
  TextWriter failed(-1, -1);
  EXPECT_FALSE(failed.cutBackTo(0));
  TextWriter device(::open("/dev/null", O_WRONLY), -1);
  device.writeBytes(std::string(20000, 'd').data(), 20000);
  EXPECT_FALSE(device.cutBackTo(0));
  TextWriter w(createFile("out.txt"), 0);
  w.write("abc");
  EXPECT_FALSE(w.cutBackTo(4)) << "a mark past what was written";
  EXPECT_FALSE(w.ok());
}

TEST(TextWriter, GoesOnInAnotherFileOncePastItsLimit) {
  ScopedTempDir dir;
  writeFile("src.bin", std::string(5000, 's'));
  const int stageFd = createFile("stage.bin");
  writeFile("next.txt", "earlier\r\n");
  TextWriter next(::open("next.txt", O_WRONLY | O_APPEND), 9);
  TextWriter w(stageFd, 0, false, true);
  std::vector<uint64_t> asked;
  w.moveOnAfter(100, [&](uint64_t out) {
    asked.push_back(out);
    // What went out so far is the caller's to carry over.
    EXPECT_EQ(readFile("stage.bin").size(), out);
    return &next;
  });
  w.write(std::string(60, 'a'));
  ASSERT_TRUE(w.flush());         // under the limit: into the stage
  w.write(std::string(30, 'b'));  // still under it, out before the copy
  TextReader source(::open("src.bin", O_RDONLY));
  EXPECT_TRUE(w.copyFrom(source, 0, 5000));  // past it: the rest goes on
  w.write(std::string(20000, 'c'));
  ASSERT_TRUE(w.close());
  EXPECT_EQ(asked, std::vector<uint64_t>{90});
  EXPECT_EQ(readFile("stage.bin"), std::string(60, 'a') + std::string(30, 'b'));
  EXPECT_EQ(w.bytesOut(), 60u + 30u + 5000u + 20000u);
  EXPECT_TRUE(readFile("next.txt") ==
              "earlier\r\n" + std::string(5000, 's') + std::string(20000, 'c'));
  ::close(stageFd);

  // Nowhere to go on: the stream fails, and nothing passes the limit.
  const int again = createFile("stage.bin");
  TextWriter lost(again, 0, false, true);
  lost.moveOnAfter(10, [](uint64_t) -> TextWriter* { return nullptr; });
  lost.write(std::string(20000, 'x'));
  EXPECT_FALSE(lost.close());
  EXPECT_EQ(readFile("stage.bin"), "");
  ::close(again);
}

TEST(TextWriter, NegativeDescriptorHasFailed) {
  TextWriter w(-1, -1);
  EXPECT_FALSE(w.ok());
  w.write("x\n");
  EXPECT_FALSE(w.flush());
  EXPECT_FALSE(w.close());
  EXPECT_FALSE(w.rollback());
}

TEST(TextWriter, WritingAfterCloseCountsAsLost) {
  ScopedTempDir dir;
  TextWriter w(createFile("out.txt"), 0);
  w.write("kept\n");
  EXPECT_TRUE(w.close());
  w.write("late\n");
  EXPECT_FALSE(w.ok());
  EXPECT_EQ(readFile("out.txt"), "kept\r\n");
}

TEST(TextWriter, RollbackCutsBackToTheStartLength) {
  ScopedTempDir dir;
  writeFile("out.txt", "old\r\n");
  int fd = ::open("out.txt", O_WRONLY | O_APPEND);
  TextWriter w(fd, 5);
  w.write(std::string(20000, 'n'));  // part of it has reached the file
  EXPECT_TRUE(w.rollback());
  EXPECT_EQ(readFile("out.txt"), "old\r\n");
  EXPECT_FALSE(w.ok());

  // A stream that cannot cut back says so.
  TextWriter device(::open("/dev/null", O_WRONLY), -1);
  EXPECT_FALSE(device.rollback());
}

TEST(TextWriter, RollbackAfterAFailedCloseRestoresTheFile) {
  ScopedTempDir dir;
  writeFile("out.txt", "old\r\n");
  // A file size limit makes the disk "full" halfway through the text.
  struct rlimit oldLimit;
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &oldLimit), 0);
  struct rlimit small = oldLimit;
  small.rlim_cur = 10000;
  struct sigaction ignore = {}, oldAction = {};
  ignore.sa_handler = SIG_IGN;
  ::sigaction(SIGXFSZ, &ignore, &oldAction);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

  TextWriter w(::open("out.txt", O_WRONLY | O_APPEND), 5);
  w.write(std::string(30000, 'n'));
  bool closed = w.close();
  bool cut = w.rollback();

  ::setrlimit(RLIMIT_FSIZE, &oldLimit);
  ::sigaction(SIGXFSZ, &oldAction, nullptr);
  EXPECT_FALSE(closed);
  EXPECT_TRUE(cut);
  EXPECT_EQ(readFile("out.txt"), "old\r\n");
}

TEST(TextWriter, FileThatLostItsNameWhileOpenFailsAtClose) {
  ScopedTempDir dir;
  ::mkdir("out", 0755);
  writeFile("out/reply.txt", "old\r\n");
  TextWriter w(::open("out/reply.txt", O_WRONLY | O_APPEND), 5);
  w.write("new\n");
  // The directory goes while the stream is open: every byte still "works",
  // but ends in a file nobody can reach.
  ASSERT_EQ(::unlink("out/reply.txt"), 0);
  ASSERT_EQ(::rmdir("out"), 0);
  EXPECT_FALSE(w.close());
  EXPECT_FALSE(w.ok());
}

TEST(TextWriter, ConsoleIsNotClosedByClose) {
  ScopedTempDir dir;
  int fd = createFile("console.txt");
  {
    TextWriter console(fd, -1, false);
    console.setFlushEachWrite(true);
    console.printf("a\n");
    EXPECT_EQ(readFile("console.txt"), "a\r\n");  // written out at once
    EXPECT_TRUE(console.close());
    console.write("b\n");
    EXPECT_TRUE(console.ok());
  }
  EXPECT_EQ(::write(fd, "c", 1), 1);  // the descriptor still belongs to its owner
  ::close(fd);
  EXPECT_EQ(readFile("console.txt"), "a\r\nb\r\nc");
}

TEST(TextWriter, AHeldWriteGoesOutWithTheNextOne) {
  ScopedTempDir dir;
  int fd = createFile("console.txt");
  TextWriter console(fd, -1, false);
  console.setFlushEachWrite(true);
  console.holdNextWrite();
  console.printf("\n%s by %s\n", "TOLBEK", "N0CALL");
  EXPECT_EQ(readFile("console.txt"), "");  // held
  console.printf("\nSERVICE %s \n", "X");
  EXPECT_EQ(readFile("console.txt"), "\r\nTOLBEK by N0CALL\r\n\r\nSERVICE X \r\n");
  console.write("a");  // only the one write was held
  EXPECT_EQ(readFile("console.txt").back(), 'a');
  console.holdNextWrite();
  console.write("b");
  EXPECT_TRUE(console.flush());  // a flush takes a held write too
  EXPECT_EQ(readFile("console.txt").back(), 'b');
  ::close(fd);
}

}  // namespace
}  // namespace tolbek
