/*
 * Checks the encoder's body and count in three ways: against a table of short bodies, against a
 * slow model that packs one byte at a time, and by the form of the lines alone. encodeAll feeds an
 * encoder in pieces, ends it with finish() and returns text and count for comparison with the
 * table or with encodeByDefinition. The model shares no code with the encoder, and the two must
 * agree whatever the walk, line setting or piece size.
 */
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

// body holds a line end as one "\n" while count takes it as two: "8L3#$\n" has 6 characters and a
// count of 7.
struct Encoded {
  std::string body;
  uint64_t count = 0;
};

/// Encodes bytes in pieces of at most `piece` bytes and finishes the body.
Encoded encodeAll(const std::string& bytes, unsigned lineSetting, std::size_t piece,
                  Radix95Encoder::Walk walk = Radix95Encoder::Walk::kFastest) {
  Radix95Encoder encoder(lineSetting, walk);
  Encoded out;
  std::size_t at = 0;
  while (at < bytes.size()) {
    // piece must be at least 1, or the loop never advances. Empty input skips the loop, so its
    // body is just what finish() writes.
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
  // Read after finish(), which adds its own characters to the count: empty input gives 4, two
  // characters and a line end taken twice.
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

// "abc" traced: 0x61 starts with 011000 = 24 and a 0 bit, so 24 + 32 is '8' and one bit stays.
// With 0x62 the top six bits are 101100 = 44, above 30, giving 'L'; with 0x63, 010011 = 19 and a 0
// give '3'. The bits 0011 remain: '#' is 32 + 3, '$' is 32 + 4.
TEST(Radix95EncoderTest, BodiesAndCounts) {
  // 61 zero bytes are 488 bits: 69 groups of seven leave 5. The remainder is the 70th character
  // and the bit count '%' the 71st, so the full line's end comes before the final one.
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
    // Pieces of 1 and 7 bytes make the encoder carry bits and column between calls; 65536 takes
    // each non-empty input here in one call.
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
// paths (whole lines from 64-bit windows, blocks walked in scalar or vector
// lanes) must give exactly these bytes.
Encoded encodeByDefinition(const std::string& bytes, unsigned lineSetting) {
  Encoded out;
  uint32_t accumulator = 0, bits = 0, column = 0;
  auto emit = [&](char c) {
    out.body.push_back(c);
    ++out.count;
    // column counts the characters before this one, so a setting of 70 ends the line at the 71st.
    if (column == lineSetting) {
      out.body.push_back('\n');
      out.count += 2;
      column = 0;
    } else {
      ++column;
    }
  };
  for (char ch : bytes) {
    // Without the cast, a signed char such as 0xFF would be sign-extended and set all the bits
    // above it.
    accumulator = (accumulator << 8) | static_cast<uint8_t>(ch);
    bits += 8;
    // At most 6 waiting bits plus 8 make 14, so this can run twice: a 7-bit group leaves 7, enough
    // for another.
    while (bits >= 7) {
      uint32_t t = accumulator >> (bits - 6), code;
      // Six bits above 30 are a code by themselves, 31 to 63. Otherwise a seventh bit adds 0 or
      // 64, giving 0 to 30 or 64 to 94. The ranges do not overlap, so the code itself tells how
      // many bits it holds.
      if (t > 30) {
        code = t;
        bits -= 6;
      } else {
        code = t + 64 * ((accumulator >> (bits - 7)) & 1);
        bits -= 7;
      }
      emit(static_cast<char>(code + 32));
      // Drops the bits just written. t is taken without a mask, so bits left above would spoil the
      // next code.
      accumulator &= (1u << bits) - 1;
    }
  }
  // The remainder goes through emit because it can fill a line, which leaves the bit count alone
  // on the next.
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

constexpr Radix95Encoder::Walk kWalks[] = {Radix95Encoder::Walk::kFastest,
                                           Radix95Encoder::Walk::kPortable};

std::string walkName(Radix95Encoder::Walk walk) {
  return walk == Radix95Encoder::Walk::kFastest ? ", fastest walk" : ", portable walk";
}

TEST(Radix95EncoderTest, FastPathsGiveTheDefinedBody) {
  std::mt19937_64 random(95);
  // Random bytes, and data whose group walks repeat with a period (zeros,
  // 0xFF, a short pattern), for which the lanes of a block never meet.
  auto fill = [&](std::size_t n, int kind) {
    std::string bytes(n, '\0');
    for (std::size_t i = 0; i < n; ++i) {
      // Zeros make only 7-bit groups and 0xFF only 6-bit ones, so walks that start one bit apart
      // stay one bit apart.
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
          for (Radix95Encoder::Walk walk : kWalks) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", " + std::to_string(n) +
                         " bytes, line " + std::to_string(lineSetting) + ", pieces of " +
                         std::to_string(piece) + walkName(walk));
            Encoded got = encodeAll(bytes, lineSetting, piece, walk);
            ASSERT_EQ(got.body, expected.body);
            ASSERT_EQ(got.count, expected.count);
          }
        }
      }
    }
  }
}

// Inputs that put every kind of boundary of the lane walks under load: the
// sizes around the smallest and the largest block of both walks, a first
// piece of every length up to two lines (so a block begins at every column
// and bit offset), all 256 byte values in turn and in runs, and random data
// broken by runs that force 6-bit or 7-bit groups for longer than the walks
// look for each other.
TEST(Radix95EncoderTest, LaneWalksGiveTheDefinedBodyAtEveryBoundary) {
  std::mt19937_64 random(1995);
  auto randomBytes = [&](std::size_t n) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random());
    return bytes;
  };
  struct Input {
    std::string what;
    std::string bytes;
    std::size_t firstPiece;  // then pieces of 65536
  };
  std::vector<Input> inputs;
  for (std::size_t n : {1055, 1056, 1057, 2303, 2304, 2305, 4127, 4128, 4129, 8447, 8448, 8449,
                        8256, 8257, 16896, 16897, 25344}) {
    inputs.push_back({std::to_string(n) + " random bytes", randomBytes(n), 65536});
  }
  const std::string block = randomBytes(9000);  // a vector block and a part
  // With 0 the first encode() call gets no bytes and must write nothing; the whole block follows
  // in the next.
  for (std::size_t first = 0; first <= 2 * 74; ++first) {
    inputs.push_back({"a first piece of " + std::to_string(first), block, first});
  }
  std::string cycle;
  for (int round = 0; round < 40; ++round) {
    for (int v = 0; v < 256; ++v) cycle.push_back(static_cast<char>(v));
  }
  inputs.push_back({"all 256 values in turn", cycle, 65536});
  std::string runs;
  // 76800 bytes in all, so the second call starts inside a run: 65536 is 218 runs and 136 bytes.
  for (int v = 0; v < 256; ++v) runs.append(300, static_cast<char>(v));
  inputs.push_back({"all 256 values in runs of 300", runs, 65536});
  std::string patchwork;
  // Random stretches of 200 to 2652 bytes alternate with runs of 37 to 2368. The cycles of 5, 4
  // and 7 share no factor, so no combination recurs within the 24 rounds.
  for (int i = 0; i < 24; ++i) {
    patchwork += randomBytes(200 + 613 * (i % 5));
    const char fill = "\x00\xFF\x7C\x12"[i % 4];
    patchwork.append(std::size_t{37} << (i % 7), fill);
  }
  inputs.push_back({"random data broken by runs", patchwork, 65536});

  for (const Input& input : inputs) {
    for (unsigned lineSetting : {kRadixLineSetting, kCodexLineSetting}) {
      const Encoded expected = encodeByDefinition(input.bytes, lineSetting);
      for (Radix95Encoder::Walk walk : kWalks) {
        SCOPED_TRACE(input.what + ", line " + std::to_string(lineSetting) + walkName(walk));
        Radix95Encoder encoder(lineSetting, walk);
        Encoded got;
        const auto* data = reinterpret_cast<const uint8_t*>(input.bytes.data());
        std::size_t at = 0;
        std::size_t piece = std::min(input.firstPiece, input.bytes.size());
        while (at < input.bytes.size()) {
          std::vector<char> text(Radix95Encoder::maxEncodeOutput(piece));
          got.body.append(text.data(), encoder.encode(data + at, piece, text.data()));
          at += piece;
          // piece is never more than what is left, so the subtraction cannot wrap; it becomes 0
          // only when the loop is about to end.
          piece = std::min<std::size_t>(65536, input.bytes.size() - at);
        }
        char tail[Radix95Encoder::kMaxFinishOutput];
        got.body.append(tail, encoder.finish(tail));
        ASSERT_EQ(got.body, expected.body);
        ASSERT_EQ(encoder.bodyCount(), expected.count);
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
        // The last line end is exempt: the body may stop at any column, or leave an empty line
        // behind a full one.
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
