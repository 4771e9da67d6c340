// The radix-95 encoding core: turns a stream of bytes into the body of an
// encoded file, printable characters from space to tilde with a line end
// after every full body line, and keeps the body count. It knows nothing of
// files or frame lines (encodeBinaryFile adds those), works in constant
// memory, and can be fed the bytes in pieces of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tolbek {

class Radix95Encoder {
 public:
  /// How long inputs are walked: the fastest way this processor has (the
  /// vector walk where it has AVX2), or the portable scalar walk. Both give
  /// the same bytes; tests compare them.
  enum class Walk { kFastest, kPortable };

  /// lineSetting is the format's line-length setting (70 or 73); a full body
  /// line holds lineSetting + 1 characters.
  explicit Radix95Encoder(unsigned lineSetting, Walk walk = Walk::kFastest);

  /// Room the output of encode() may need for n input bytes.
  static constexpr std::size_t maxEncodeOutput(std::size_t n) { return 2 * n + 16; }
  /// Room the output of finish() may need.
  static constexpr std::size_t kMaxFinishOutput = 8;

  /// Encodes n bytes into out: characters, and "\n" after every full line.
  /// Returns the number of characters written (at most maxEncodeOutput(n)).
  std::size_t encode(const uint8_t* in, std::size_t n, char* out);

  /// Ends the body: the remainder character, the bit-count character and the
  /// final line end. Returns the number of characters written.
  std::size_t finish(char* out);

  /// Bytes of the body on disk: every character once, every line end twice.
  uint64_t bodyCount() const { return bodyCount_; }
  /// Bits not yet written (the low bitCount() bits), 0 to 6 between calls.
  uint32_t accumulator() const { return accumulator_; }
  unsigned bitCount() const { return bitCount_; }
  /// Characters already on the current body line.
  unsigned column() const { return column_; }

 private:
  char* emit(char c, char* out);
  char* encodeByte(uint8_t byte, char* out);
  char* drainGroups(char* out);
  char* emitChars(const uint8_t* chars, std::size_t count, char* out);

  unsigned lineSetting_;
  bool vector_;
  uint32_t accumulator_ = 0;
  unsigned bitCount_ = 0;
  unsigned column_ = 0;
  uint64_t bodyCount_ = 0;
  // Scratch of the fast path for long inputs: the characters of its lanes.
  // Allocated once, so memory stays the same whatever the input.
  std::vector<uint8_t> laneChars_;
};

}  // namespace tolbek
