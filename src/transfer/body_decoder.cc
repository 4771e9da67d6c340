#include "transfer/body_decoder.h"

#include <array>
#include <cstring>

namespace tolbek {

namespace {

// Each printable character's group: its width (6 or 7) in bits 8 to 11, its
// bits in 0 to 6, and kValid; 0 for a character outside the code.
constexpr uint16_t kValid = 0x8000;

constexpr std::array<uint16_t, 256> makeGroupTable() {
  std::array<uint16_t, 256> table{};
  for (unsigned c = 32; c <= 126; ++c) {
    unsigned code = c - 32;
    unsigned value;
    unsigned width;
    if (code > 30 && code < 64) {  // a 6-bit group: its leading six bits are above 30
      value = code;
      width = 6;
    } else if (code <= 30) {  // a 7-bit group whose seventh bit is 0
      value = code << 1;
      width = 7;
    } else {  // a 7-bit group whose seventh bit is 1
      value = ((code - 64) << 1) | 1;
      width = 7;
    }
    table[c] = static_cast<uint16_t>(kValid | (width << 8) | value);
  }
  return table;
}

constexpr std::array<uint16_t, 256> kGroup = makeGroupTable();

inline uint16_t groupOf(char c) { return kGroup[static_cast<unsigned char>(c)]; }

// Writes the whole bytes of the accumulator, most significant first, as one
// 8-byte store (out has the room); keeps the bits that make no whole byte.
inline char* emitWhole(uint64_t& accumulator, unsigned& bits, char* out) {
  unsigned whole = bits / 8;
  if (whole == 0) return out;
  uint64_t aligned = accumulator << (64 - bits);
  unsigned char bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<unsigned char>(aligned >> (56 - 8 * i));
  std::memcpy(out, bytes, 8);
  bits -= whole * 8;
  accumulator &= (uint64_t{1} << bits) - 1;
  return out + whole;
}

}  // namespace

BodyDecoder::BodyDecoder(uint64_t characters) : groupsLeft_(characters >= 2 ? characters - 2 : 0) {
  if (characters < 2) problem_ = kBodyTooShort;
}

std::size_t BodyDecoder::decode(const char* chars, std::size_t n, char* out) {
  if (problem_) return 0;
  char* start = out;
  // Eight groups at a time: at most 7 + 8 * 7 = 63 bits, then the whole bytes.
  while (n >= 8 && groupsLeft_ >= 8) {
    uint16_t g[8];
    uint16_t all = kValid;
    for (int i = 0; i < 8; ++i) {
      g[i] = groupOf(chars[i]);
      all &= g[i];
    }
    if (!all) break;  // a character outside the code: found one by one below
    for (int i = 0; i < 8; ++i) {
      unsigned width = (g[i] >> 8) & 0x0F;
      accumulator_ = (accumulator_ << width) | (g[i] & 0x7F);
      bits_ += width;
    }
    out = emitWhole(accumulator_, bits_, out);
    chars += 8;
    n -= 8;
    groupsLeft_ -= 8;
  }
  return static_cast<std::size_t>(out - start) + decodeSlowly(chars, n, out);
}

std::size_t BodyDecoder::decodeSlowly(const char* chars, std::size_t n, char* out) {
  char* start = out;
  for (std::size_t i = 0; i < n && !problem_; ++i) {
    if (groupsLeft_ == 0) {
      if (closingSeen_ < 2) closing_[closingSeen_++] = static_cast<unsigned char>(chars[i]);
      continue;
    }
    uint16_t g = groupOf(chars[i]);
    if (!(g & kValid)) {
      problem_ = kBodyBadCharacter;
      break;
    }
    unsigned width = (g >> 8) & 0x0F;
    accumulator_ = (accumulator_ << width) | (g & 0x7F);
    bits_ += width;
    --groupsLeft_;
    out = emitWhole(accumulator_, bits_, out);
  }
  return static_cast<std::size_t>(out - start);
}

const char* BodyDecoder::finish(char* out, std::size_t& written) {
  written = 0;
  if (problem_) return problem_;
  unsigned remainder = static_cast<unsigned>(closing_[0]);
  unsigned bitCount = static_cast<unsigned>(closing_[1]);
  if (closing_[1] < 32 || bitCount > 38) return problem_ = kBadBitCount;
  bitCount -= 32;
  if (closing_[0] < 32 || remainder - 32 >= (1u << bitCount)) return problem_ = kBadRemainder;
  accumulator_ = (accumulator_ << bitCount) | (remainder - 32);
  bits_ += bitCount;
  if (bits_ >= 8) {
    bits_ -= 8;
    *out = static_cast<char>(accumulator_ >> bits_);
    written = 1;
  }
  if (bits_ != 0) {
    written = 0;
    return problem_ = kBitsNotWhole;
  }
  return nullptr;
}

}  // namespace tolbek
