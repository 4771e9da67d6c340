// The radix-95 body decoder: turns the characters of an encoded file's body
// (the 6- and 7-bit groups, then the remainder character and the bit-count
// character) back into bytes. It takes the characters in pieces of any size,
// so a body of any length streams through a small buffer, and it is told the
// number of characters in advance (the decoder has counted them), so it knows
// which two close the stream. One table gives each character's group.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tolbek {

inline constexpr const char* kBodyTooShort = "its body is too short";
inline constexpr const char* kBodyBadCharacter = "its body holds a character outside the code";
inline constexpr const char* kBadBitCount = "its bit-count character is out of range";
inline constexpr const char* kBadRemainder = "its remainder character is out of range";
inline constexpr const char* kBitsNotWhole = "its bits do not end on a whole byte";

class BodyDecoder {
 public:
  /// A body of characters characters in all, line ends not counted.
  explicit BodyDecoder(uint64_t characters);

  /// The room that decode() may fill for n characters.
  static constexpr std::size_t maxOutput(std::size_t n) { return n - n / 8 + 8; }

  /// Decodes the next n characters into out, which has maxOutput(n) bytes of
  /// room; returns the bytes written. After a fault nothing more is written.
  std::size_t decode(const char* chars, std::size_t n, char* out);

  /// After every character: null when the body decodes, else what is wrong
  /// with it. Writes the last byte, when there is one, to out (one byte of
  /// room) and sets written.
  const char* finish(char* out, std::size_t& written);

 private:
  std::size_t decodeSlowly(const char* chars, std::size_t n, char* out);

  uint64_t groupsLeft_;        // group characters still to come
  uint64_t accumulator_ = 0;   // bits not yet written, the last of them lowest
  unsigned bits_ = 0;          // how many bits the accumulator holds (below 8 between calls)
  int closing_[2] = {-1, -1};  // the remainder and the bit-count character
  int closingSeen_ = 0;
  const char* problem_ = nullptr;
};

}  // namespace tolbek
