#include "transfer/radix95.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace tolbek {

namespace {

// The character of the group that begins with the seven bits idx: a 6-bit
// group when its six leading bits are greater than 30 (code t), otherwise a
// 7-bit group (code t + 64 * its seventh bit); the character is code + 32.
struct GroupChars {
  char of[128];
};

constexpr GroupChars makeGroupChars() {
  GroupChars table{};
  for (unsigned idx = 0; idx < 128; ++idx) {
    unsigned t = idx >> 1;
    unsigned code = t > 30 ? t : t + 64 * (idx & 1);
    table.of[idx] = static_cast<char>(code + 32);
  }
  return table;
}

constexpr GroupChars kGroupChars = makeGroupChars();

// A window (bits left-aligned in 64) whose six leading bits are greater than
// 30 is at least this value: its group is 6 bits long, otherwise 7.
constexpr uint64_t kSixBitGroupStart = uint64_t{31} << 58;

inline uint64_t loadBigEndian64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::little) v = __builtin_bswap64(v);
  return v;
}

// Bits of the group that begins a window: 7, or 6 for six leading bits > 30.
inline unsigned groupBits(uint64_t window) { return 6 + (window < kSixBitGroupStart); }

// One group step: the window moves past the group's 6 or 7 bits. Both
// shifted windows are made beside the comparison, so the step from one
// window to the next is a compare and a conditional move.
inline uint64_t nextWindow(uint64_t window) {
  uint64_t after6 = window << 6;
  uint64_t after7 = window << 7;
  return window < kSixBitGroupStart ? after7 : after6;
}

// One group: its character goes to out, and the window moves on.
inline void writeGroup(uint64_t& window, char* out) {
  *out = kGroupChars.of[window >> 57];
  window = nextWindow(window);
}

// The 64 bits of the stream from bit position pos; at least 57 are valid.
// The eight bytes at pos / 8 must lie inside the input.
inline uint64_t windowAt(const uint8_t* in, uint64_t pos) {
  return loadBigEndian64(in + (pos >> 3)) << (pos & 7);
}

// Writes count groups from the bit position pos; returns the bits they took.
// Seven groups take at most 49 bits, so the window for the next seven is
// loaded 42 bits ahead while these are written, and moved by the rest. The
// lowest bit of a window is never one of the 49: a marker put there has
// moved up by the bits taken when the seven groups are written.
inline unsigned writeGroups(const uint8_t* in, uint64_t pos, unsigned count, char* out) {
  const uint64_t start = pos;
  uint64_t window = windowAt(in, pos);
  while (count >= 7) {
    uint64_t ahead = windowAt(in, pos + 42);
    window |= 1;
#pragma GCC unroll 7
    for (unsigned g = 0; g < 7; ++g) writeGroup(window, out + g);
    unsigned used = static_cast<unsigned>(__builtin_ctzll(window));
    pos += used;
    window = ahead << (used - 42);
    out += 7;
    count -= 7;
  }
  if (count > 0) {
    window |= 1;
    for (unsigned g = 0; g < count; ++g) writeGroup(window, out + g);
    pos += static_cast<unsigned>(__builtin_ctzll(window));
  }
  return static_cast<unsigned>(pos - start);
}

// ---- The lane path for long inputs --------------------------------------
// The step from one group to the next is a chain of dependent operations,
// so one walk through the bits cannot keep the processor busy. A block is
// therefore walked in kLanes lanes at once: the first from the true
// position through the first part, the others from the start of their
// parts as if a group began there. Then the true walk goes on past the end
// of its part until it meets a group start of the next lane; from there on
// both walks are the same, so that lane's groups are the true ones, and so
// on. Should the walks not meet in a lane's part (periodic data can do
// that), the block ends where the true walk is, the later lanes' work is
// dropped, and the next stretch of input goes through one lane.
//
// A lane moves two groups a step. The bits two groups take depend only on
// the thirteen bits in front of them, and their two characters only on the
// fourteen in front, so one small table gives the length of the step (the
// chain from one step to the next is a shift, a look-up and a shift) and a
// second one its two characters, which go to the lane's area in order.

/// Bits two groups take, by the thirteen bits in front of them: the first
/// six decide the first group's length, the six after that group the
/// second's.
struct PairBits {
  uint8_t of[1 << 13];
};

constexpr PairBits makePairBits() {
  PairBits table{};
  for (unsigned idx = 0; idx < (1 << 13); ++idx) {
    unsigned first = (idx >> 7) > 30 ? 6 : 7;
    unsigned second = ((idx >> (7 - first)) & 63) > 30 ? 6 : 7;
    table.of[idx] = static_cast<uint8_t>(first + second);
  }
  return table;
}

/// The characters of two groups, by the fourteen bits in front of them, as
/// they lie in memory: the first group's at the lower address.
struct PairChars {
  uint16_t of[1 << 14];
};

constexpr PairChars makePairChars() {
  PairChars table{};
  for (unsigned idx = 0; idx < (1 << 14); ++idx) {
    unsigned first = (idx >> 8) > 30 ? 6 : 7;
    uint8_t c1 = static_cast<uint8_t>(kGroupChars.of[idx >> 7]);
    uint8_t c2 = static_cast<uint8_t>(kGroupChars.of[(idx >> (7 - first)) & 127]);
    table.of[idx] = std::endian::native == std::endian::little ? uint16_t(c1 | c2 << 8)
                                                               : uint16_t(c1 << 8 | c2);
  }
  return table;
}

constexpr PairBits kPairBits = makePairBits();
constexpr PairChars kPairChars = makePairChars();

/// Lanes of a block, and bytes of input per lane: at most kLaneBytes, and
/// at least kMinLaneBytes for a block at the end of the input.
constexpr int kLanes = 4;
constexpr std::size_t kLaneBytes = 1024;
constexpr std::size_t kMinLaneBytes = 256;
/// Groups the true walk may add while it looks for the next lane; walks
/// that have not met by then are taken not to meet.
constexpr unsigned kMeetLimit = 256;
/// Characters a lane's area can hold: its own (a lane passes its end by at
/// most one batch), those the true walk adds there while it looks for the
/// next lane, and the room of sixteen-byte reads past the last.
constexpr std::size_t kLaneRoom = (kLaneBytes * 8 + 64) / 6 + kMeetLimit + 32;
/// Input a block needs beyond its lanes for the window loads.
constexpr std::size_t kBlockSlack = 32;
/// After a block whose lanes did not all meet, the input that goes line by
/// line in one lane before lanes are tried again.
constexpr std::size_t kOneLaneBytes = 8192;

inline unsigned pairBits(uint64_t window) { return kPairBits.of[window >> 51]; }

// Writes the two characters of the step that the window begins.
inline void writePair(uint64_t window, uint8_t* out) {
  uint16_t chars = kPairChars.of[window >> 50];
  std::memcpy(out, &chars, sizeof chars);
}

// Three steps (six groups, 36 to 42 bits) of one lane: writes their
// characters at out and moves the lane on. The window for the next three
// is loaded 36 bits ahead while these are made, and moved by the rest.
inline void laneBatch(const uint8_t* in, uint64_t& pos, uint64_t& window, uint8_t* out) {
  uint64_t ahead = windowAt(in, pos + 36);
  unsigned a = pairBits(window);
  writePair(window, out);
  window <<= a;
  unsigned b = pairBits(window);
  writePair(window, out + 2);
  window <<= b;
  unsigned c = pairBits(window);
  writePair(window, out + 4);
  unsigned used = a + b + c;
  pos += used;
  window = ahead << (used - 36);
}

// Bits of the group whose character is c: 6 for question mark to
// underscore, otherwise 7.
inline unsigned groupBitsOfChar(uint8_t c) { return 6 + (c < 63 || c > 95); }

// A run of true groups in a lane area: count characters from first.
struct Span {
  int lane;
  std::size_t first;
  std::size_t count;
};

struct BlockGroups {
  bool allMet = false;  // every lane met the true walk
  int spans = 0;
  Span span[kLanes];
};

// Walks kLanes lanes of laneBytes bytes (at most kLaneBytes) from the bit
// position pos and moves pos past them. The input must hold kBlockSlack
// bytes after the lanes; the areas are kLaneRoom bytes each from base.
BlockGroups walkBlock(const uint8_t* in, uint64_t& pos, std::size_t laneBytes, uint8_t* base) {
  uint64_t start[kLanes + 1];
  start[0] = pos;
  for (int l = 1; l <= kLanes; ++l) start[l] = ((pos >> 3) + l * laneBytes) * 8;
  uint8_t* area[kLanes];
  for (int l = 0; l < kLanes; ++l) area[l] = base + l * kLaneRoom;

  uint64_t lanePos[kLanes];
  uint64_t window[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    lanePos[l] = start[l];
    window[l] = windowAt(in, start[l]);
  }
  // The lanes go together while none can pass its end (a batch takes at
  // most 42 bits); their areas lie kLaneRoom apart.
  std::size_t written = 0;
  for (std::size_t i = (laneBytes * 8 - 8) / 42; i > 0; --i) {
#pragma GCC unroll 8
    for (int l = 0; l < kLanes; ++l) laneBatch(in, lanePos[l], window[l], area[l] + written);
    written += 6;
  }
  std::size_t laneChars[kLanes];
  for (int l = 0; l < kLanes; ++l) {
    laneChars[l] = written;
    while (lanePos[l] < start[l + 1]) {
      laneBatch(in, lanePos[l], window[l], area[l] + laneChars[l]);
      laneChars[l] += 6;
    }
  }

  BlockGroups block;
  block.spans = 1;
  block.span[0] = {0, 0, 0};
  uint64_t truePos = lanePos[0];
  int trueLane = 0;  // the lane whose area the true walk writes into
  for (int l = 1; l < kLanes; ++l) {
    uint64_t groupStart = start[l];  // start of lane l's group g
    std::size_t g = 0;
    auto reach = [&](uint64_t target) {
      while (groupStart < target && g < laneChars[l]) groupStart += groupBitsOfChar(area[l][g++]);
    };
    bool met = false;
    bool half = false;  // the true walk's last step is met after its first group
    for (unsigned added = 0; added < kMeetLimit; added += 2) {
      reach(truePos);
      if (groupStart == truePos) {
        met = true;
        break;
      }
      if (groupStart < truePos) break;  // lane l ended without meeting the true walk
      const uint64_t step = windowAt(in, truePos);
      writePair(step, area[trueLane] + laneChars[trueLane]);
      laneChars[trueLane] += 2;
      const uint64_t afterFirst = truePos + groupBits(step);
      truePos += pairBits(step);
      reach(afterFirst);
      if (groupStart == afterFirst) {
        met = true;
        half = true;
        break;
      }
    }
    Span& last = block.span[block.spans - 1];
    last.count = laneChars[trueLane] - last.first - (half ? 1 : 0);
    if (!met) {
      pos = truePos;
      return block;
    }
    block.span[block.spans++] = {l, g, 0};
    truePos = lanePos[l];
    trueLane = l;
  }
  Span& last = block.span[block.spans - 1];
  last.count = laneChars[trueLane] - last.first;
  block.allMet = true;
  pos = truePos;
  return block;
}

// Copies count characters sixteen at a time: it may read and write up to 15
// bytes past count.
inline void copyChars(const uint8_t* from, std::size_t count, char* to) {
  for (std::size_t i = 0; i < count; i += 16) {
    char chunk[16];
    std::memcpy(chunk, from + i, 16);
    std::memcpy(to + i, chunk, 16);
  }
}

}  // namespace

Radix95Encoder::Radix95Encoder(unsigned lineSetting)
    : lineSetting_(lineSetting), laneChars_(kLanes * kLaneRoom) {}

char* Radix95Encoder::emitChars(const uint8_t* chars, std::size_t count, char* out) {
  const unsigned fullLine = lineSetting_ + 1;
  while (count > 0) {
    std::size_t take = fullLine - column_;
    if (take > count) take = count;
    copyChars(chars, take, out);
    chars += take;
    count -= take;
    out += take;
    bodyCount_ += take;
    column_ += static_cast<unsigned>(take);
    if (column_ == fullLine) {
      *out++ = '\n';
      bodyCount_ += 2;
      column_ = 0;
    }
  }
  return out;
}

char* Radix95Encoder::emit(char c, char* out) {
  *out++ = c;
  ++bodyCount_;
  if (column_ == lineSetting_) {
    *out++ = '\n';
    bodyCount_ += 2;
    column_ = 0;
  } else {
    ++column_;
  }
  return out;
}

char* Radix95Encoder::drainGroups(char* out) {
  while (bitCount_ >= 7) {
    uint32_t t = accumulator_ >> (bitCount_ - 6);
    uint32_t code;
    if (t > 30) {
      code = t;
      bitCount_ -= 6;
    } else {
      uint32_t u = (accumulator_ >> (bitCount_ - 7)) & 1;
      code = t + 64 * u;
      bitCount_ -= 7;
    }
    out = emit(static_cast<char>(code + 32), out);
    accumulator_ &= (uint32_t{1} << bitCount_) - 1;
  }
  return out;
}

char* Radix95Encoder::encodeByte(uint8_t byte, char* out) {
  accumulator_ = (accumulator_ << 8) | byte;
  bitCount_ += 8;
  return drainGroups(out);
}

std::size_t Radix95Encoder::encode(const uint8_t* in, std::size_t n, char* out) {
  if (n == 0) return 0;
  char* o = encodeByte(in[0], out);

  // The bits not yet written are now the last bitCount_ bits of in[0], so
  // the rest of the stream can be read straight from the input at a bit
  // position: in blocks of lanes while the input is long, otherwise line by
  // line in one lane while it holds a line's worth of bits and the slack of
  // the window loads, and the last bytes one by one.
  uint64_t pos = 8 - bitCount_;
  const uint64_t totalBits = uint64_t{n} * 8;
  const unsigned fullLine = lineSetting_ + 1;
  bool fast = false;
  std::size_t lanesFrom = 0;  // where blocks of lanes may be tried again
  for (;;) {
    const std::size_t at = pos >> 3;
    const std::size_t laneBytes =
        n - at < kBlockSlack ? 0 : std::min(kLaneBytes, (n - at - kBlockSlack) / kLanes);
    if (at >= lanesFrom && laneBytes >= kMinLaneBytes) {
      fast = true;
      BlockGroups block = walkBlock(in, pos, laneBytes, laneChars_.data());
      for (int s = 0; s < block.spans; ++s) {
        const Span& span = block.span[s];
        o = emitChars(laneChars_.data() + span.lane * kLaneRoom + span.first, span.count, o);
      }
      if (!block.allMet) lanesFrom = (pos >> 3) + kOneLaneBytes;
      continue;
    }
    unsigned room = fullLine - column_;
    if (totalBits - pos < uint64_t{room} * 7 + 128) break;
    fast = true;
    pos += writeGroups(in, pos, room, o);
    o += room;
    *o++ = '\n';
    bodyCount_ += room + 2;
    column_ = 0;
  }

  std::size_t next = 1;
  if (fast) {
    // Back to the accumulator: the bits of the byte at pos that are left.
    std::size_t byteIndex = pos >> 3;
    unsigned offset = pos & 7;
    accumulator_ = in[byteIndex] & (0xFFu >> offset);
    bitCount_ = 8 - offset;
    o = drainGroups(o);
    next = byteIndex + 1;
  }
  for (std::size_t i = next; i < n; ++i) o = encodeByte(in[i], o);
  return static_cast<std::size_t>(o - out);
}

std::size_t Radix95Encoder::finish(char* out) {
  char* o = emit(static_cast<char>(32 + accumulator_), out);
  // The bit-count character does not advance the column: a line end follows
  // it only when it fills the line.
  *o++ = static_cast<char>(32 + bitCount_);
  ++bodyCount_;
  if (column_ == lineSetting_) {
    *o++ = '\n';
    bodyCount_ += 2;
    column_ = 0;
  }
  *o++ = '\n';
  bodyCount_ += 2;
  return static_cast<std::size_t>(o - out);
}

}  // namespace tolbek
