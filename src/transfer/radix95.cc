#include "transfer/radix95.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// ---- The three-lane path for long inputs --------------------------------
// The step from one group to the next is a chain of dependent operations,
// so one walk through the bits cannot keep the processor busy. A block is
// therefore walked in three lanes at once: the first from the true
// position through the first third, the others from the start of their
// thirds as if a group began there. Then the true walk goes on past the end
// of its third until it meets a group start of the next lane; from there on
// both walks are the same, so that lane's groups are the true ones, and so
// on. Should the walks not meet in a lane's third (periodic data can do
// that), the block ends where the true walk is, the later lanes' work is
// dropped, and the next stretch of input goes through one lane.
//
// A lane records the leading byte of each group's window, and the
// characters are made from these bytes afterwards, sixteen at a time. To
// record a leading byte without a shift, the lane stores the whole window
// (eight bytes, least significant first) one address lower for every
// group: each store leaves the previous window's leading byte in place and
// covers the rest. A lane's leading bytes thus lie in descending order,
// group j at top[-1 - j] below the top of its area.

/// Lanes of a block and bytes of input per lane.
constexpr int kLanes = 3;
constexpr std::size_t kLaneBytes = 512;
/// Groups a lane's area can hold: its own, and those the true walk adds
/// there while it looks for the next lane.
constexpr std::size_t kLaneGroups = 2 * (kLaneBytes * 8 / 6) + 32;
/// An area also holds the upper seven bytes of its first store and the
/// sixteen-byte reads below its last group.
constexpr std::size_t kLaneRoom = kLaneGroups + 8 + 16;
/// Input a block needs beyond its lanes for the window loads.
constexpr std::size_t kBlockSlack = 32;
/// Groups the true walk may add while it looks for the next lane; walks
/// that have not met by then are taken not to meet.
constexpr unsigned kMeetLimit = 256;
/// After a block whose lanes did not all meet, the input that goes line by
/// line in one lane before lanes are tried again.
constexpr std::size_t kOneLaneBytes = 8192;

// Records one group's window: its leading byte lands at cursor + 7.
inline void recordWindow(uint8_t* cursor, uint64_t window) {
  if constexpr (std::endian::native == std::endian::big) window = __builtin_bswap64(window);
  std::memcpy(cursor, &window, sizeof window);
}

// Seven groups of one lane: records their windows, moves the lane on.
inline void laneBatch(const uint8_t* in, uint64_t& pos, uint64_t& window, uint8_t*& cursor) {
  uint64_t ahead = windowAt(in, pos + 42);
  window |= 1;
#pragma GCC unroll 7
  for (unsigned g = 0; g < 7; ++g) {
    recordWindow(cursor - g, window);
    window = nextWindow(window);
  }
  unsigned used = static_cast<unsigned>(__builtin_ctzll(window));
  pos += used;
  window = ahead << (used - 42);
  cursor -= 7;
}

// Bits of the group whose window has this leading byte.
inline unsigned groupBitsOfLead(uint8_t lead) { return 6 + (lead < (31 << 2)); }

// The groups of a block in order, as spans of leading bytes: span s has
// count[s] groups, group j at top[s][-1 - j].
struct BlockGroups {
  bool allMet = false;  // every lane met the true walk
  int spans = 0;
  const uint8_t* top[kLanes];
  std::size_t count[kLanes];
};

// Walks about kLanes * kLaneBytes bytes from the bit position pos and moves
// pos past them. The input must hold kBlockSlack bytes after the lanes; the
// areas are kLaneRoom bytes each from base.
BlockGroups walkBlock(const uint8_t* in, uint64_t& pos, uint8_t* base) {
  uint64_t start[kLanes + 1];
  start[0] = pos;
  for (int l = 1; l <= kLanes; ++l) start[l] = ((pos >> 3) + l * kLaneBytes) * 8;
  uint8_t* top[kLanes];
  for (int l = 0; l < kLanes; ++l) top[l] = base + (l + 1) * kLaneRoom;

  uint64_t pos0 = start[0], pos1 = start[1], pos2 = start[2];
  uint64_t window0 = windowAt(in, pos0), window1 = windowAt(in, pos1), window2 = windowAt(in, pos2);
  uint8_t *cursor0 = top[0] - 8, *cursor1 = top[1] - 8, *cursor2 = top[2] - 8;
  const uint64_t end0 = start[1], end1 = start[2], end2 = start[3];
  while (pos0 < end0 && pos1 < end1 && pos2 < end2) {
    laneBatch(in, pos0, window0, cursor0);
    laneBatch(in, pos1, window1, cursor1);
    laneBatch(in, pos2, window2, cursor2);
  }
  while (pos0 < end0) laneBatch(in, pos0, window0, cursor0);
  while (pos1 < end1) laneBatch(in, pos1, window1, cursor1);
  while (pos2 < end2) laneBatch(in, pos2, window2, cursor2);
  const uint64_t lanePos[kLanes] = {pos0, pos1, pos2};
  uint8_t* cursor[kLanes] = {cursor0, cursor1, cursor2};

  BlockGroups block;
  block.spans = 1;
  block.top[0] = top[0];
  uint64_t truePos = pos0;
  int trueLane = 0;  // the lane whose area the true walk records into
  for (int l = 1; l < kLanes; ++l) {
    const std::size_t laneCount = static_cast<std::size_t>(top[l] - 8 - cursor[l]);
    uint64_t groupStart = start[l];  // start of lane l's group k
    std::size_t k = 0;
    bool met = false;
    for (unsigned added = 0; added < kMeetLimit; ++added) {
      while (groupStart < truePos && k < laneCount)
        groupStart += groupBitsOfLead(top[l][-1 - std::ptrdiff_t(k++)]);
      if (groupStart == truePos) {
        met = true;
        break;
      }
      if (groupStart < truePos) break;  // lane l ended without meeting the true walk
      uint64_t window = windowAt(in, truePos);
      recordWindow(cursor[trueLane]--, window);
      truePos += groupBits(window);
    }
    block.count[block.spans - 1] =
        static_cast<std::size_t>(block.top[block.spans - 1] - (cursor[trueLane] + 8));
    if (!met) {
      pos = truePos;
      return block;
    }
    block.top[block.spans] = top[l] - k;
    block.spans++;
    truePos = lanePos[l];
    trueLane = l;
  }
  block.count[block.spans - 1] =
      static_cast<std::size_t>(block.top[block.spans - 1] - (cursor[trueLane] + 8));
  block.allMet = true;
  pos = truePos;
  return block;
}

// Writes the characters of count groups from their leading bytes (group i
// at top[-1 - i]). Works sixteen at a time: it may read up to 16 bytes
// below the last group and write up to 15 bytes past count.
inline void writeChars(const uint8_t* top, std::size_t count, char* out) {
#if defined(__SSE2__)
  const __m128i low6 = _mm_set1_epi8(0x3F);
  const __m128i bit6 = _mm_set1_epi8(0x40);
  const __m128i thirtyOne = _mm_set1_epi8(31);
  const __m128i space = _mm_set1_epi8(32);
  for (std::size_t i = 0; i < count; i += 16) {
    __m128i lead = _mm_loadu_si128(reinterpret_cast<const __m128i*>(top - i - 16));
    // Into ascending order: dwords, then words in dwords, then bytes in words.
    lead = _mm_shuffle_epi32(lead, 0x1B);
    lead = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lead, 0xB1), 0xB1);
    lead = _mm_or_si128(_mm_slli_epi16(lead, 8), _mm_srli_epi16(lead, 8));
    // t: the six leading bits; the seventh bit counts 64 for a 7-bit group.
    __m128i t = _mm_and_si128(_mm_srli_epi16(lead, 2), low6);
    __m128i seven = _mm_cmpgt_epi8(thirtyOne, t);
    __m128i u = _mm_and_si128(_mm_slli_epi16(lead, 5), bit6);
    __m128i chars = _mm_add_epi8(_mm_add_epi8(t, space), _mm_and_si128(seven, u));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), chars);
  }
#else
  for (std::size_t i = 0; i < count; ++i) out[i] = kGroupChars.of[top[-1 - std::ptrdiff_t(i)] >> 1];
#endif
}

}  // namespace

Radix95Encoder::Radix95Encoder(unsigned lineSetting)
    : lineSetting_(lineSetting), laneLeads_(kLanes * kLaneRoom) {}

char* Radix95Encoder::emitLeads(const uint8_t* top, std::size_t count, char* out) {
  const unsigned fullLine = lineSetting_ + 1;
  while (count > 0) {
    std::size_t take = fullLine - column_;
    if (take > count) take = count;
    writeChars(top, take, out);
    top -= take;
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
    if (at >= lanesFrom && n - at >= kLanes * kLaneBytes + kBlockSlack) {
      fast = true;
      BlockGroups block = walkBlock(in, pos, laneLeads_.data());
      for (int s = 0; s < block.spans; ++s) o = emitLeads(block.top[s], block.count[s], o);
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
