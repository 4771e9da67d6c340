/*
 * Checks the decoder against the encoder's own output and against damaged bodies. bodyOf cuts the
 * body characters out of an encoded file; decode feeds them to a fresh BodyDecoder in pieces and
 * then calls finish, so a fault met in either step comes back as the same string. Varying the
 * piece size sends one body through both the eight-at-a-time loop and the one-by-one path.
 */
#include "transfer/body_decoder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "support/transfer_fixture.h"

namespace tolbek {
namespace {

// The body characters of bytes as the encoder writes them, line ends left out.
std::string bodyOf(const std::string& bytes) {
  std::string file = testing::encodedFile(bytes, false, "X");
  std::size_t from = file.find('\n') + 1;
  // Starting one character before the last skips a line feed that closes the file, so the match is
  // the one in front of the last line.
  std::size_t to = file.rfind('\n', file.size() - 2) + 1;
  std::string chars;
  for (char c : file.substr(from, to - from)) {
    if (c != '\n') chars += c;
  }
  return chars;
}

// Decodes chars handed over in pieces of step characters; the problem or "".
std::string decode(const std::string& chars, std::size_t step, std::string& out) {
  BodyDecoder decoder(chars.size());
  out.clear();
  for (std::size_t at = 0; at < chars.size(); at += step) {
    std::size_t n = std::min(step, chars.size() - at);
    // The eight spare bytes matter even for a single character, since whole bytes leave the
    // accumulator as one 8-byte store.
    std::string room(BodyDecoder::maxOutput(n), '\0');
    out.append(room.data(), decoder.decode(chars.data() + at, n, room.data()));
  }
  char last = 0;
  std::size_t written = 0;
  const char* problem = decoder.finish(&last, written);
  out.append(&last, written);
  return problem ? problem : "";
}

TEST(BodyDecoderTest, DecodesTheBodiesOfTheEncoder) {
  // For "abc", 0110000 is code 24 ('8'), 101100 is code 44 ('L') and 0100110 is code 19 ('3'); the
  // 4 bits left, 0011, give '#' for 3 and '$' for the count 4.
  const std::pair<std::string, std::string> known[] = {
      {"", "  "}, {"\x03", "`!!"}, {"\xff", "_#\""}, {"abc", "8L3#$"}};
  for (const auto& [bytes, chars] : known) {
    EXPECT_EQ(bodyOf(bytes), chars);
    std::string out;
    EXPECT_EQ(decode(chars, 1, out), "") << chars;
    EXPECT_EQ(out, bytes);
  }
  std::mt19937 random(11);
  for (std::size_t size : {1u, 7u, 8u, 9u, 61u, 100u, 1000u, 65537u}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    std::string chars = bodyOf(bytes);
    // Steps of 1 and 3 never fill a block of eight; a full step of 71 holds eight blocks and seven
    // characters over.
    for (std::size_t step :
         {std::size_t{1}, std::size_t{3}, std::size_t{8}, std::size_t{71}, chars.size()}) {
      std::string out;
      EXPECT_EQ(decode(chars, step, out), "") << size << " " << step;
      EXPECT_TRUE(out == bytes) << size << " in steps of " << step;
    }
  }
}

// Every fault is named wherever it lies, also inside a run of eight.
TEST(BodyDecoderTest, NamesDamagedBodies) {
  std::string chars = bodyOf(std::string(40, 'x'));
  struct Case {
    std::string chars;
    const char* problem;
  };
  std::string early = chars;
  early[3] = '\x7f';
  std::string late = chars;
  late[chars.size() - 3] = '\n';
  std::string bitCount = chars;
  bitCount.back() = '\'';
  // '0' gives 16, just past the 15 that the 4 bits announced by '$' can hold.
  std::string remainder = "8L30$";
  const Case cases[] = {
      {"", kBodyTooShort},        {" ", kBodyTooShort},        {early, kBodyBadCharacter},
      {late, kBodyBadCharacter},  {bitCount, kBadBitCount},    {"8L3#\x1f", kBadBitCount},
      {remainder, kBadRemainder}, {"8L3\x1f$", kBadRemainder}, {"8L3#%", kBitsNotWhole},
      {"8L#$", kBitsNotWhole},
  };
  for (const Case& c : cases) {
    for (std::size_t step : {std::size_t{1}, std::size_t{64}}) {
      std::string out;
      EXPECT_EQ(decode(c.chars, step, out), c.problem) << c.chars;
    }
  }
}

}  // namespace
}  // namespace tolbek
