/*
 * Writes small files of known bytes, then reads them back through ByteReader or produces them
 * through ByteWriter, comparing values, end state and failure state. The byte pattern from
 * counting lets a single byte show where a reader stands after a skip. The tests use relative file
 * names, so those that create files declare a ScopedTempDir before anything else.
 */
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <limits>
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

// Bytes 0..255 repeated: every position tells its own offset modulo 256.
std::string counting(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i & 0xff);
  return s;
}

// Overwrites data.bin on each call, so a loop can ask for a fresh reader at offset 0.
std::unique_ptr<ByteReader> readerOf(const std::string& bytes) {
  writeFile("data.bin", bytes);
  return std::make_unique<ByteReader>(::open("data.bin", O_RDONLY));
}

TEST(ByteReader, ReadsRawBytesAndMeetsTheEnd) {
  ScopedTempDir dir;
  // The length is explicit because the zero byte would otherwise end the literal. The last byte
  // must come back as 255, distinct from the -1 that marks the end.
  auto r = readerOf(std::string("\r\n\x1a\x00\xff", 5));
  EXPECT_EQ(r->readByte(), '\r');
  EXPECT_EQ(r->readByte(), '\n');
  EXPECT_EQ(r->readByte(), 0x1a);
  EXPECT_EQ(r->readByte(), 0);
  EXPECT_EQ(r->readByte(), 0xff);
  EXPECT_FALSE(r->atEnd());  // no read has met the end yet
  EXPECT_EQ(r->readByte(), -1);
  EXPECT_TRUE(r->atEnd());
  EXPECT_EQ(r->readByte(), -1);
  EXPECT_FALSE(r->failed());
}

TEST(ByteReader, SkipsForwardInsideAndBeyondTheBuffer) {
  ScopedTempDir dir;
  const std::size_t size = 100000;
  auto r = readerOf(counting(size));
  struct Step {
    uint64_t skip;
    std::size_t expectAt;  // offset of the byte read after the skip
  };
  // Each read moves one byte on, so an offset is the previous one plus 1 plus the skip: 10 + 1 +
  // 100 = 111, then 111 + 1 + 16384 = 16496.
  const std::vector<Step> steps = {
      {0, 0}, {9, 10}, {100, 111}, {16384, 16496}, {40000, 56497}, {0, 56498}, {43000, 99499},
  };
  for (const Step& s : steps) {
    r->skip(s.skip);
    EXPECT_EQ(r->readByte(), static_cast<int>(s.expectAt & 0xff)) << "after skip " << s.skip;
  }
  // The last step read offset 99499, so the reader stands at 99500 and skips 499 bytes to 99999.
  r->skip(size - 99500 - 1);  // to the last byte
  EXPECT_EQ(r->readByte(), static_cast<int>((size - 1) & 0xff));
  EXPECT_FALSE(r->atEnd());
  EXPECT_EQ(r->readByte(), -1);
  EXPECT_TRUE(r->atEnd());
}

TEST(ByteReader, SkipPastTheEndMakesLaterReadsMeetTheEnd) {
  ScopedTempDir dir;
  // One of ten bytes is read first, so even the skip of 11 lands beyond the end, at 12. The
  // largest value cannot be a file offset at all.
  for (uint64_t step : {uint64_t{11}, uint64_t{1} << 40, std::numeric_limits<uint64_t>::max()}) {
    auto r = readerOf("0123456789");
    EXPECT_EQ(r->readByte(), '0');
    r->skip(step);
    EXPECT_FALSE(r->atEnd()) << step;  // a skip alone reads nothing
    EXPECT_EQ(r->readByte(), -1) << step;
    EXPECT_TRUE(r->atEnd()) << step;
    uint8_t buf[4];
    EXPECT_EQ(r->read(buf, 4), 0u);
  }
}

TEST(ByteReader, BulkReadMatchesTheFile) {
  ScopedTempDir dir;
  const std::string bytes = counting(70001);
  auto r = readerOf(bytes);
  std::string got;
  uint8_t small[7];
  got.append(reinterpret_cast<char*>(small), r->read(small, sizeof small));
  std::vector<uint8_t> big(50000);
  got.append(reinterpret_cast<char*>(big.data()), r->read(big.data(), big.size()));
  // The cast makes bytes above 127 compare as 128 to 255, as readByte returns them, even where
  // char is signed.
  EXPECT_EQ(r->readByte(), static_cast<uint8_t>(bytes[got.size()]));
  got.push_back(bytes[got.size()]);
  // Asking for more than is left returns the rest and meets the end.
  std::size_t n = r->read(big.data(), big.size());
  // 7 + 50000 + 1 bytes are gone by now, so this read gets the remaining 19993 of the 50000 asked
  // for.
  got.append(reinterpret_cast<char*>(big.data()), n);
  EXPECT_EQ(got, bytes);
  EXPECT_TRUE(r->atEnd());
}

TEST(ByteReader, LengthIsTheWholeFileBeyond32Bits) {
  ScopedTempDir dir;
  EXPECT_EQ(readerOf(counting(1000))->length(), 1000u);
  writeFile("huge.bin", "");
  // Extends the file without writing data. The size exceeds 2^32, so a length cut to 32 bits would
  // show as 705032704.
  ASSERT_EQ(::truncate("huge.bin", 5000000000LL), 0);  // sparse
  ByteReader huge(::open("huge.bin", O_RDONLY));
  EXPECT_EQ(huge.length(), 5000000000ull);
  EXPECT_EQ(ByteReader(-1).length(), 0u);
}

TEST(ByteReader, ErrorsAreFailuresNotData) {
  ScopedTempDir dir;
  // A directory opens for reading, but reading bytes from it is an error; failed() tells that -1
  // from a plain end.
  ByteReader directory(::open(".", O_RDONLY | O_DIRECTORY));
  EXPECT_EQ(directory.readByte(), -1);
  EXPECT_TRUE(directory.failed());
  ByteReader none(-1);
  EXPECT_EQ(none.readByte(), -1);
  EXPECT_TRUE(none.failed());
  EXPECT_TRUE(none.atEnd());
}

TEST(ByteWriter, WritesBytesThroughItsBuffer) {
  ScopedTempDir dir;
  const std::string bytes = counting(40000) + "\n\r\x1a";
  ByteWriter w(::open("out.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644));
  for (std::size_t i = 0; i < bytes.size(); i += 1000) {
    // The last piece holds just the 3 bytes left after 40 pieces of 1000.
    std::size_t n = std::min<std::size_t>(1000, bytes.size() - i);
    w.write(reinterpret_cast<const uint8_t*>(bytes.data() + i), n);
  }
  EXPECT_TRUE(w.close());
  EXPECT_EQ(readFile("out.bin"), bytes);
}

// Opening /dev/full succeeds and writing to it reports a full device. The three bytes wait in the
// buffer, so the error surfaces when close() flushes them, and ok() keeps it afterwards.
TEST(ByteWriter, FullDeviceFailsAtClose) {
  ByteWriter w(::open("/dev/full", O_WRONLY));
  const uint8_t b[3] = {1, 2, 3};
  w.write(b, 3);
  EXPECT_FALSE(w.close());
  EXPECT_FALSE(w.ok());
  ByteWriter none(-1);
  EXPECT_FALSE(none.close());
}

}  // namespace
}  // namespace tolbek
