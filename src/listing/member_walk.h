// What the three archive member walks share: little-endian words, the test
// that a read met the end of the archive, member-name bytes made safe for the
// member list, and the end of an archive's block. Used by the walks only.
#pragma once

#include <cstdint>

#include "platform/env.h"

namespace tolbek {

struct Server;

/// Two bytes, little-endian.
uint16_t readWord16(ByteReader& archive);
/// True once a read met the end of the archive or failed: the walk ends there.
inline bool walkEnded(const ByteReader& archive) { return archive.atEnd() || archive.failed(); }
/// Writes one byte of a member name into the member list. A control byte, and
/// a line feed (a name never ends a line), becomes kControlReplacement.
void writeNameByte(Server& server, uint8_t byte);
/// Ends an archive's block: a line end when its last member line is open.
void endMemberBlock(Server& server);

}  // namespace tolbek
