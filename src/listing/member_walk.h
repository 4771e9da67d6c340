// What the three archive member walks share: little-endian words and the
// test that a read met the end of the archive. Used by the walks only.
#pragma once

#include <cstdint>

#include "platform/env.h"

namespace tolbek {

/// Two bytes, little-endian; what was read when the archive ends first.
uint16_t readWord16(ByteReader& archive);
/// Four bytes, little-endian; what was read when the archive ends first.
uint32_t readLong32(ByteReader& archive);
/// A member's DOS date word.
inline uint16_t readMemberDate(ByteReader& archive) { return readWord16(archive); }
/// True once a read met the end of the archive or failed: the walk ends there.
inline bool walkEnded(const ByteReader& archive) { return archive.atEnd() || archive.failed(); }

}  // namespace tolbek
