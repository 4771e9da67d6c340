// The ARC member walk. A header is a mark byte, the method, a 13-byte name
// field, the compressed size, date, time, CRC and (except for method 1, the
// old form) the uncompressed size; the member's data follows.
#include "listing/archive_members.h"
#include "listing/member_walk.h"

namespace tolbek {

namespace {

constexpr int kOldFormMethod = 1;  // stored, header without an uncompressed size
constexpr int kNameField = 12;     // written characters of the 13-byte name field

/// Lists one member; false when the walk ends.
bool listArcMember(ByteReader& archive, MemberList& list) {
  archive.readByte();  // header mark, not tested
  int method = archive.readByte();
  if (method <= 0) return false;  // 0 marks the end of the archive

  // The name up to its first byte 0, then blanks: always 12 characters.
  bool nameEnded = false;
  for (int i = 0; i < kNameField; ++i) {
    int byte = archive.readByte();
    if (byte < 0) return false;
    if (byte == 0) nameEnded = true;
    if (nameEnded) {
      list.writeBlank();
    } else {
      list.writeNameByte(static_cast<uint8_t>(byte));
    }
  }
  archive.readByte();  // the 13th byte of the name field

  uint32_t compressed = readLong32(archive);
  uint16_t date = readMemberDate(archive);
  readLong32(archive);  // time and CRC, read so that a cut header ends the walk
  uint32_t original = method == kOldFormMethod ? compressed : readLong32(archive);
  if (walkEnded(archive)) return false;

  list.writeMemberEntry(kNameField, original, date);
  archive.skip(compressed);
  return true;
}

}  // namespace

void listArcMembers(ByteReader& in, MemberList& list) {
  while (listArcMember(in, list)) {
  }
}

}  // namespace tolbek
