#include "transfer/radix95.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "transfer/frame_lines.h"

namespace tolbek {
namespace {

std::string bytesOf(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

struct Encoded {
  std::string body;
  uint64_t count = 0;
};

/// Encodes bytes in pieces of at most `piece` bytes and finishes the body.
Encoded encodeAll(const std::string& bytes, unsigned lineSetting, std::size_t piece) {
  Radix95Encoder encoder(lineSetting);
  Encoded out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t n = std::min(piece, bytes.size() - at);
    std::vector<char> text(Radix95Encoder::maxEncodeOutput(n));
    std::size_t written =
        encoder.encode(reinterpret_cast<const uint8_t*>(bytes.data()) + at, n, text.data());
    EXPECT_LE(written, text.size());
    out.body.append(text.data(), written);
    at += n;
  }
  char tail[Radix95Encoder::kMaxFinishOutput];
  out.body.append(tail, encoder.finish(tail));
  out.count = encoder.bodyCount();
  return out;
}

struct BodyCase {
  const char* what;
  std::string bytes;
  unsigned lineSetting;
  std::string body;  // characters and "\n"
  uint64_t count;
};

TEST(Radix95EncoderTest, BodiesAndCounts) {
  const std::string spaces69(69, ' ');
  const std::vector<BodyCase> cases = {
      {"abc, three bytes", "abc", kRadixLineSetting, "8L3#$\n", 7},
      {"abc in CODEX v1.12D", "abc", kCodexLineSetting, "8L3#$\n", 7},
      {"empty: remainder and bit count both 0", "", kRadixLineSetting, "  \n", 4},
      {"0x03: 7-bit group with u = 1, one bit left", bytesOf({0x03}), kRadixLineSetting, "`!!\n",
       5},
      {"0xFF: 6-bit group 63, two bits of 3 left", bytesOf({0xFF}), kRadixLineSetting, "_#\"\n", 5},
      {"0x7C: t = 31 is the smallest 6-bit group", bytesOf({0x7C}), kRadixLineSetting, "? \"\n", 5},
      {"0x7A: t = 30 is the largest 7-bit group (u = 1)", bytesOf({0x7A}), kRadixLineSetting,
       "~ !\n", 5},
      {"61 zero bytes: bit count ends a full RADIX 95 line", std::string(61, '\0'),
       kRadixLineSetting, spaces69 + " %\n\n", 75},
      {"63 zero bytes: bit count ends a full CODEX v1.12D line", std::string(63, '\0'),
       kCodexLineSetting, std::string(72, ' ') + "  \n\n", 78},
      {"62 zero bytes: remainder fills the line, bit count alone", std::string(62, '\0'),
       kRadixLineSetting, std::string(71, ' ') + "\n&\n", 76},
      {"54 0xFF bytes: a full line of 71, the last six bits stay the remainder",
       std::string(54, '\xFF'), kRadixLineSetting, std::string(71, '_') + "\n_&\n", 71 + 2 + 2 + 2},
      {"57 0xFF bytes: a full line of 74 in CODEX v1.12D", std::string(57, '\xFF'),
       kCodexLineSetting, std::string(74, '_') + "\n__&\n", 74 + 2 + 3 + 2},
  };
  for (const BodyCase& c : cases) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}}) {
      SCOPED_TRACE(std::string(c.what) + ", pieces of " + std::to_string(piece));
      Encoded got = encodeAll(c.bytes, c.lineSetting, piece);
      EXPECT_EQ(got.body, c.body);
      EXPECT_EQ(got.count, c.count);
    }
  }
}

// The body as the encoding is defined: one byte at a time into an
// accumulator, a group whenever seven bits or more wait. The encoder's fast
// paths (whole lines from 64-bit windows, blocks walked in three lanes)
// must give exactly these bytes.
Encoded encodeByDefinition(const std::string& bytes, unsigned lineSetting) {
  Encoded out;
  uint32_t accumulator = 0, bits = 0, column = 0;
  auto emit = [&](char c) {
    out.body.push_back(c);
    ++out.count;
    if (column == lineSetting) {
      out.body.push_back('\n');
      out.count += 2;
      column = 0;
    } else {
      ++column;
    }
  };
  for (char ch : bytes) {
    accumulator = (accumulator << 8) | static_cast<uint8_t>(ch);
    bits += 8;
    while (bits >= 7) {
      uint32_t t = accumulator >> (bits - 6), code;
      if (t > 30) {
        code = t;
        bits -= 6;
      } else {
        code = t + 64 * ((accumulator >> (bits - 7)) & 1);
        bits -= 7;
      }
      emit(static_cast<char>(code + 32));
      accumulator &= (1u << bits) - 1;
    }
  }
  emit(static_cast<char>(32 + accumulator));
  out.body.push_back(static_cast<char>(32 + bits));
  ++out.count;
  if (column == lineSetting) {
    out.body.push_back('\n');
    out.count += 2;
  }
  out.body.push_back('\n');
  out.count += 2;
  return out;
}

TEST(Radix95EncoderTest, FastPathsGiveTheDefinedBody) {
  std::mt19937_64 random(95);
  // Random bytes, and data whose group walks repeat with a period (zeros,
  // 0xFF, a short pattern), for which the lanes of a block never meet.
  auto fill = [&](std::size_t n, int kind) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
      switch (kind) {
        case 0:
          bytes[i] = static_cast<char>(random());
          break;
        case 1:
          bytes[i] = '\0';
          break;
        case 2:
          bytes[i] = '\xFF';
          break;
        default:
          bytes[i] = "\x12\x34\x56"[i % 3];
          break;
      }
    }
    return bytes;
  };
  const std::size_t sizes[] = {0, 1, 2, 63, 64, 100, 1535, 1536, 1600, 1601, 3000, 5000, 20000};
  const std::size_t pieces[] = {1, 3, 1600, 4096, 65536};
  for (int kind = 0; kind < 4; ++kind) {
    for (std::size_t n : sizes) {
      const std::string bytes = fill(n, kind);
      for (unsigned lineSetting : {kRadixLineSetting, kCodexLineSetting}) {
        const Encoded expected = encodeByDefinition(bytes, lineSetting);
        for (std::size_t piece : pieces) {
          SCOPED_TRACE("kind " + std::to_string(kind) + ", " + std::to_string(n) + " bytes, line " +
                       std::to_string(lineSetting) + ", pieces of " + std::to_string(piece));
          Encoded got = encodeAll(bytes, lineSetting, piece);
          ASSERT_EQ(got.body, expected.body);
          ASSERT_EQ(got.count, expected.count);
        }
      }
    }
  }
}

TEST(Radix95EncoderTest, UsesOnlyPrintableCharactersAndFullLines) {
  std::mt19937_64 random(7);
  std::string bytes(300000, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  for (unsigned lineSetting : {kRadixLineSetting, kCodexLineSetting}) {
    Encoded got = encodeAll(bytes, lineSetting, 65536);
    std::size_t lineStart = 0, lines = 0;
    for (std::size_t i = 0; i < got.body.size(); ++i) {
      char c = got.body[i];
      if (c == '\n') {
        std::size_t length = i - lineStart;
        if (i + 1 < got.body.size()) {
          ASSERT_EQ(length, lineSetting + 1) << "line " << lines;
        }
        lineStart = i + 1;
        ++lines;
      } else {
        ASSERT_GE(c, 32);
        ASSERT_LE(c, 126);
      }
    }
    EXPECT_EQ(got.count, got.body.size() + lines);  // each line end counts twice
  }
}

}  // namespace
}  // namespace tolbek
