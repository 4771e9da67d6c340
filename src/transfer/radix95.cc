#include "transfer/radix95.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TOLBEK_RADIX95_AVX2 1
#include <immintrin.h>
#else
#define TOLBEK_RADIX95_AVX2 0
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
struct CharBits {
  uint8_t of[256];
};

constexpr CharBits makeCharBits() {
  CharBits table{};
  for (unsigned c = 0; c < 256; ++c) table.of[c] = (c >= 63 && c <= 95) ? 6 : 7;
  return table;
}

constexpr CharBits kCharBits = makeCharBits();

inline unsigned groupBitsOfChar(uint8_t c) { return kCharBits.of[c]; }

// A run of true groups: count characters from chars.
struct Span {
  const uint8_t* chars;
  std::size_t count;
};

/// Most lanes a block has, in either walk.
constexpr int kMostLanes = 8;
static_assert(kLanes <= kMostLanes);

struct BlockGroups {
  bool allMet = false;  // every lane met the true walk
  int spans = 0;
  Span span[kMostLanes];
};

// Joins the lanes of a block once each lane has walked from its start to
// past the next lane's start: lane l began at start[l], its walk ended at
// lanePos[l], and its laneChars[l] characters lie at area[l]. The true walk
// is lane 0's; from where it ends it goes on group by group (writing into
// its lane's area) until it meets a group start of the next lane, which is
// then true from there on. Moves pos to the end of the true walk.
BlockGroups joinLanes(const uint8_t* in, int lanes, const uint64_t* start, const uint64_t* lanePos,
                      uint8_t* const* area, std::size_t* laneChars, uint64_t& pos) {
  BlockGroups block;
  block.spans = 1;
  std::size_t first = 0;  // the true walk's first character in its lane's area
  uint64_t truePos = lanePos[0];
  int trueLane = 0;  // the lane whose area the true walk writes into
  for (int l = 1; l < lanes; ++l) {
    uint64_t groupStart = start[l];  // start of lane l's group g
    std::size_t g = 0;
    bool met = false;
    bool half = false;  // the true walk's last step is met after its first group
    for (unsigned added = 0; added < kMeetLimit; added += 2) {
      while (groupStart < truePos && g < laneChars[l]) groupStart += groupBitsOfChar(area[l][g++]);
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
      while (groupStart < afterFirst && g < laneChars[l]) {
        groupStart += groupBitsOfChar(area[l][g++]);
      }
      if (groupStart == afterFirst) {
        met = true;
        half = true;
        break;
      }
    }
    block.span[block.spans - 1] = {area[trueLane] + first,
                                   laneChars[trueLane] - first - (half ? 1 : 0)};
    if (!met) {
      pos = truePos;
      return block;
    }
    block.spans++;
    first = g;
    truePos = lanePos[l];
    trueLane = l;
  }
  block.span[block.spans - 1] = {area[trueLane] + first, laneChars[trueLane] - first};
  block.allMet = true;
  pos = truePos;
  return block;
}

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

  return joinLanes(in, kLanes, start, lanePos, area, laneChars, pos);
}

// ---- The vector walk ------------------------------------------------------
// Where the processor has AVX2, a block is walked in eight lanes held in two
// vector registers, four 64-bit windows each, one group a step for all
// lanes at once: the compare of a window with the smallest 6-bit window
// gives the step (6 or 7 bits) that shifts each window. Each step's leading
// bytes are shuffled into place beside the earlier steps'; after seven
// steps they are made into seven characters a lane, and the windows are
// loaded afresh, 42 bits on from where the seven steps began, and moved by
// the rest. All lanes take the same number of steps, until each has passed
// its end; the lanes are then joined as in the scalar walk.

#if TOLBEK_RADIX95_AVX2

/// Lanes of the vector walk, and bytes of input per lane.
constexpr int kVectors = 2;
constexpr int kVectorLanes = 4 * kVectors;
constexpr std::size_t kVectorLaneBytes = 1024;
constexpr std::size_t kVectorMinLaneBytes = 256;
/// Bytes a lane walks before its part.
constexpr std::size_t kVectorLeadIn = 8;
/// Steps between window loads, and the most rounds of them a lane of
/// kVectorLaneBytes needs to pass its end (a round takes at least 42 bits).
constexpr int kRoundSteps = 7;
constexpr std::size_t kMostRounds = ((kVectorLaneBytes + kVectorLeadIn) * 8 + 41) / 42 + 1;
/// Characters a vector lane's area can hold: its rounds' (each written as
/// eight bytes), those the true walk adds while it looks for the next lane,
/// and the room of sixteen-byte reads past the last.
constexpr std::size_t kVectorLaneRoom = kRoundSteps * kMostRounds + 8 + kMeetLimit + 32;
/// Input a vector block needs beyond its lanes: the last lane may walk
/// past the block's end for as many rounds as the slowest lane needs to
/// pass its own end, up to 49 bits a round, and reads eight bytes from 42
/// bits on.
constexpr std::size_t kVectorBlockSlack = 256;
static_assert(kVectorBlockSlack * 8 >=
              kMostRounds * 49 - (kVectorLaneBytes + kVectorLeadIn) * 8 + 42 + 64 + 8);
/// The true walk looks for the next lane within that lane's part.
static_assert(kMeetLimit * 7 <= kVectorMinLaneBytes * 8);
static_assert(kVectorLanes <= kMostLanes);

/// The byte shuffles that put the leading byte of step s's windows into
/// byte s of its lane's eight: byte 7 of every 64-bit window to byte s of
/// the same, the other bytes 0.
struct PickLead {
  alignas(32) uint8_t of[kRoundSteps][32];
};

constexpr PickLead makePickLead() {
  PickLead table{};
  for (int s = 0; s < kRoundSteps; ++s) {
    for (int b = 0; b < 32; ++b) {
      table.of[s][b] = (b & 7) == s ? static_cast<uint8_t>((b & 8) | 7) : 0x80;
    }
  }
  return table;
}

constexpr PickLead kPickLead = makePickLead();

#define TOLBEK_AVX2 __attribute__((target("avx2")))

// The windows at the bit positions pos: the eight bytes from each pos / 8,
// most significant first, moved left by pos % 8.
TOLBEK_AVX2 inline __m256i windowsAt(const uint8_t* in, __m256i pos) {
  const __m256i byteOrder = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8,
                                             7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  __m256i raw =
      _mm256_i64gather_epi64(reinterpret_cast<const long long*>(in), _mm256_srli_epi64(pos, 3), 1);
  raw = _mm256_shuffle_epi8(raw, byteOrder);
  return _mm256_sllv_epi64(raw, _mm256_and_si256(pos, _mm256_set1_epi64x(7)));
}

// The characters of groups whose windows had these leading bytes (a byte
// a group): the six bits after the first give t, the second bit is the
// seventh bit of a 7-bit group.
TOLBEK_AVX2 inline __m256i charsOfLeads(__m256i lead) {
  const __m256i t = _mm256_and_si256(_mm256_srli_epi16(lead, 2), _mm256_set1_epi8(0x3F));
  const __m256i seven = _mm256_cmpgt_epi8(_mm256_set1_epi8(31), t);
  const __m256i u = _mm256_and_si256(_mm256_slli_epi16(lead, 5), _mm256_set1_epi8(0x40));
  return _mm256_add_epi8(_mm256_add_epi8(t, _mm256_set1_epi8(32)), _mm256_and_si256(seven, u));
}

// Stores the four lanes' eight bytes each at area + lane * kVectorLaneRoom.
TOLBEK_AVX2 inline void storeLanes(__m256i chars, uint8_t* area) {
  const __m128i low = _mm256_castsi256_si128(chars);
  const __m128i high = _mm256_extracti128_si256(chars, 1);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(area), low);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(area + kVectorLaneRoom),
                   _mm_unpackhi_epi64(low, low));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(area + 2 * kVectorLaneRoom), high);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(area + 3 * kVectorLaneRoom),
                   _mm_unpackhi_epi64(high, high));
}

// Walks kVectorLanes lanes of laneBytes bytes (at most kVectorLaneBytes)
// from the bit position pos and moves pos past them. The input must hold
// kVectorBlockSlack bytes after the lanes; the areas are kVectorLaneRoom
// bytes each from base.
TOLBEK_AVX2 BlockGroups walkBlockVector(const uint8_t* in, uint64_t& pos, std::size_t laneBytes,
                                        uint8_t* base, const uint8_t* fetch,
                                        std::size_t fetchLines) {
  // Lane l walks to its end, the start of lane l + 1's part, and begins
  // kVectorLeadIn bytes before its own part, so that the true walk is more
  // likely to have met it by the time it reaches that part's end.
  alignas(32) uint64_t start[kVectorLanes];
  alignas(32) uint64_t end[kVectorLanes];
  for (int l = 0; l < kVectorLanes; ++l) end[l] = ((pos >> 3) + (l + 1) * laneBytes) * 8;
  start[0] = pos;
  for (int l = 1; l < kVectorLanes; ++l) start[l] = end[l - 1] - kVectorLeadIn * 8;
  uint8_t* area[kVectorLanes];
  for (int l = 0; l < kVectorLanes; ++l) area[l] = base + l * kVectorLaneRoom;

  const __m256i flip = _mm256_set1_epi64x(INT64_MIN);
  // Windows below this one (compared with the top bit flipped) begin 7-bit
  // groups.
  const __m256i sixBitStart =
      _mm256_set1_epi64x(static_cast<int64_t>(kSixBitGroupStart ^ (uint64_t{1} << 63)));
  const __m256i six = _mm256_set1_epi64x(6);
  const __m256i roundBits = _mm256_set1_epi64x(6 * kRoundSteps);
  __m256i lanePos[kVectors];
  __m256i window[kVectors];
  for (int v = 0; v < kVectors; ++v) {
    lanePos[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(start + 4 * v));
    window[v] = windowsAt(in, lanePos[v]);
  }
  std::size_t written = 0;
  for (std::size_t round = 0; round < kMostRounds; ++round) {
    if (round < fetchLines) __builtin_prefetch(fetch + 64 * round);
    __m256i aheadPos[kVectors];
    __m256i ahead[kVectors];
    for (int v = 0; v < kVectors; ++v) {
      aheadPos[v] = _mm256_add_epi64(lanePos[v], roundBits);
      ahead[v] = windowsAt(in, aheadPos[v]);
    }
    __m256i leads[kVectors];
    for (int v = 0; v < kVectors; ++v) leads[v] = _mm256_setzero_si256();
#pragma GCC unroll 7
    for (int s = 0; s < kRoundSteps; ++s) {
      const __m256i order = _mm256_load_si256(reinterpret_cast<const __m256i*>(kPickLead.of[s]));
      for (int v = 0; v < kVectors; ++v) {
        leads[v] = _mm256_or_si256(leads[v], _mm256_shuffle_epi8(window[v], order));
        const __m256i seven = _mm256_cmpgt_epi64(sixBitStart, _mm256_xor_si256(window[v], flip));
        const __m256i bits = _mm256_sub_epi64(six, seven);
        window[v] = _mm256_sllv_epi64(window[v], bits);
        lanePos[v] = _mm256_add_epi64(lanePos[v], bits);
      }
    }
    __m256i unfinished = _mm256_setzero_si256();
    for (int v = 0; v < kVectors; ++v) {
      window[v] = _mm256_sllv_epi64(ahead[v], _mm256_sub_epi64(lanePos[v], aheadPos[v]));
      storeLanes(charsOfLeads(leads[v]), area[4 * v] + written);
      const __m256i laneEnd = _mm256_load_si256(reinterpret_cast<const __m256i*>(end + 4 * v));
      unfinished = _mm256_or_si256(unfinished, _mm256_cmpgt_epi64(laneEnd, lanePos[v]));
    }
    written += kRoundSteps;
    if (_mm256_testz_si256(unfinished, unfinished)) break;
  }

  alignas(32) uint64_t finalPos[kVectorLanes];
  for (int v = 0; v < kVectors; ++v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(finalPos + 4 * v), lanePos[v]);
  }
  std::size_t laneChars[kVectorLanes];
  for (int l = 0; l < kVectorLanes; ++l) laneChars[l] = written;
  return joinLanes(in, kVectorLanes, start, finalPos, area, laneChars, pos);
}

#undef TOLBEK_AVX2

bool haveAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

BlockGroups walkVector(const uint8_t* in, uint64_t& pos, std::size_t laneBytes, uint8_t* base,
                       const uint8_t* fetch, std::size_t fetchLines) {
  return walkBlockVector(in, pos, laneBytes, base, fetch, fetchLines);
}

#else

constexpr int kVectorLanes = 1;
constexpr std::size_t kVectorLaneBytes = 0;
constexpr std::size_t kVectorMinLaneBytes = 0;
constexpr std::size_t kVectorLaneRoom = 0;
constexpr std::size_t kVectorBlockSlack = 0;

bool haveAvx2() { return false; }

BlockGroups walkVector(const uint8_t*, uint64_t&, std::size_t, uint8_t*, const uint8_t*,
                       std::size_t) {
  return {};
}

#endif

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

Radix95Encoder::Radix95Encoder(unsigned lineSetting, Walk walk)
    : lineSetting_(lineSetting),
      vector_(walk == Walk::kFastest && haveAvx2()),
      laneChars_(vector_ ? kVectorLanes * kVectorLaneRoom : kLanes * kLaneRoom) {}

char* Radix95Encoder::emitChars(const uint8_t* chars, std::size_t count, char* out) {
  // The line state lives in locals here: the stores through out could
  // otherwise be taken to change it.
  const unsigned fullLine = lineSetting_ + 1;
  unsigned column = column_;
  uint64_t bodyCount = bodyCount_ + count;
  while (count > 0) {
    std::size_t take = fullLine - column;
    if (take > count) take = count;
    copyChars(chars, take, out);
    chars += take;
    count -= take;
    out += take;
    column += static_cast<unsigned>(take);
    if (column == fullLine) {
      *out++ = '\n';
      bodyCount += 2;
      column = 0;
    }
  }
  column_ = column;
  bodyCount_ = bodyCount;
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
    const int lanes = vector_ ? kVectorLanes : kLanes;
    const std::size_t slack = vector_ ? kVectorBlockSlack : kBlockSlack;
    const std::size_t laneBytes = n - at < slack ? 0 : (n - at - slack) / lanes;
    if (at >= lanesFrom && laneBytes >= (vector_ ? kVectorMinLaneBytes : kMinLaneBytes)) {
      fast = true;
      BlockGroups block;
      if (vector_) {
        // The vector walk's loads do not set the processor's own fetching
        // ahead going, so the walk asks for the next block's input itself.
        const std::size_t blockBytes = kVectorLanes * kVectorLaneBytes;
        const std::size_t fetchFrom = std::min(n, at + blockBytes);
        const std::size_t fetchLines = (std::min(n, at + 2 * blockBytes) - fetchFrom) / 64;
        block = walkVector(in, pos, std::min(kVectorLaneBytes, laneBytes), laneChars_.data(),
                           in + fetchFrom, fetchLines);
      } else {
        block = walkBlock(in, pos, std::min(kLaneBytes, laneBytes), laneChars_.data());
      }
      for (int s = 0; s < block.spans; ++s)
        o = emitChars(block.span[s].chars, block.span[s].count, o);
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
