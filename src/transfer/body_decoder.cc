#include "transfer/body_decoder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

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

// Two characters at once, indexed by the two bytes as one little-endian
// 16-bit load gives them (the second character high): the two groups in a
// row, their width in bits 16 to 19, their bits in 0 to 13, and kPairValid;
// 0 when either character is outside the code. Only 95 x 95 entries in
// rows of 95 are ever read, so what is read stays in the cache.
constexpr uint32_t kPairValid = 0x80000000u;

std::vector<uint32_t> makePairTable() {
  std::vector<uint32_t> table(65536, 0);
  for (unsigned a = 32; a <= 126; ++a) {
    for (unsigned b = 32; b <= 126; ++b) {
      unsigned wa = kGroup[a] >> 8 & 0x0F;
      unsigned wb = kGroup[b] >> 8 & 0x0F;
      uint32_t bits = (static_cast<uint32_t>(kGroup[a] & 0x7F) << wb) | (kGroup[b] & 0x7F);
      table[b << 8 | a] = kPairValid | (wa + wb) << 16 | bits;
    }
  }
  return table;
}

const std::vector<uint32_t> kPair = makePairTable();

inline uint16_t groupOf(char c) { return kGroup[static_cast<unsigned char>(c)]; }

// Writes the whole bytes of the accumulator, most significant first, as one
// 8-byte store (out has the room); keeps the bits that make no whole byte.
inline char* emitWhole(uint64_t& accumulator, unsigned& bits, char* out) {
  unsigned whole = bits / 8;
  if (whole == 0) return out;
  uint64_t aligned = __builtin_bswap64(accumulator << (64 - bits));
  std::memcpy(out, &aligned, 8);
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
  // Eight groups at a time: at most 7 + 8 * 7 = 63 bits, then the whole
  // bytes. The state is kept in locals so that it stays in registers.
  uint64_t accumulator = accumulator_;
  unsigned bits = bits_;
  uint64_t blocks = std::min<uint64_t>(n / 8, groupsLeft_ / 8);
  const unsigned char* in = reinterpret_cast<const unsigned char*>(chars);
  const uint32_t* pair = kPair.data();
  uint64_t done = 0;
  for (; done < blocks; ++done, in += 8) {
    uint32_t p[4];
    for (int i = 0; i < 4; ++i) p[i] = pair[in[2 * i + 1] << 8 | in[2 * i]];
    if (!(p[0] & p[1] & p[2] & p[3] & kPairValid)) break;  // found one by one below
    for (int i = 0; i < 4; ++i) {
      unsigned width = p[i] >> 16 & 0x0F;
      accumulator = (accumulator << width) | (p[i] & 0x3FFF);
      bits += width;
    }
    out = emitWhole(accumulator, bits, out);
  }
  accumulator_ = accumulator;
  bits_ = bits;
  groupsLeft_ -= done * 8;
  std::size_t used = static_cast<std::size_t>(done * 8);
  return static_cast<std::size_t>(out - start) + decodeSlowly(chars + used, n - used, out);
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
