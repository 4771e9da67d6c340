// The LZH member walk, for headers of level 0, 1 and 2. All three begin with
// the same 21 bytes: header size, checksum (level 2: the size's high byte),
// method, compressed and uncompressed size, time stamp, attribute, level.
// Levels 0 and 1 then hold the name and a DOS time stamp; level 2 carries a
// Unix time and keeps the name in an extended header.
#include <ctime>

#include "listing/archive_members.h"
#include "listing/member_walk.h"
#include "platform/dos_time.h"

namespace tolbek {

namespace {

constexpr int kLevel0 = 0;
constexpr int kLevel2 = 2;
constexpr uint16_t kLongestListedName = 13;
constexpr int kNameExtension = 0x01;      // extended header that holds the file name
constexpr uint32_t kLevel2BaseSize = 26;  // up to and with the first extension's size
constexpr uint16_t kExtensionFrame = 3;   // type byte and the next extension's size

/// The rest of a level-2 header from its CRC on: the extended headers, one
/// of which may hold the name. False when the walk ends.
bool listLevel2Member(ByteReader& archive, MemberList& list, uint32_t headerSize,
                      uint32_t compressed, uint32_t original, uint32_t unixTime) {
  archive.skip(3);  // CRC-16 and system identifier
  uint16_t next = readWord16(archive);
  uint32_t consumed = kLevel2BaseSize;
  uint8_t name[kLongestListedName];
  uint32_t nameLength = 0;
  while (next != 0) {
    // A size too small for its own frame would never move on.
    if (walkEnded(archive) || next < kExtensionFrame) return false;
    int type = archive.readByte();
    uint16_t dataLength = next - kExtensionFrame;
    if (type == kNameExtension) {
      nameLength = dataLength;
      if (dataLength <= kLongestListedName) {
        if (archive.read(name, dataLength) != dataLength) return false;
      } else {
        archive.skip(dataLength);
      }
    } else {
      archive.skip(dataLength);
    }
    consumed += next;
    next = readWord16(archive);
  }
  if (walkEnded(archive)) return false;
  if (headerSize > consumed) archive.skip(headerSize - consumed);  // padding

  if (nameLength <= kLongestListedName) {
    for (uint32_t i = 0; i < nameLength; ++i) list.writeNameByte(name[i]);
    list.writeMemberEntry(static_cast<uint16_t>(nameLength), original,
                          dosStampOf(static_cast<std::time_t>(unixTime)).date);
  }
  archive.skip(compressed);
  return true;
}

/// Lists one member; false when the walk ends.
bool listLzhMember(ByteReader& archive, MemberList& list) {
  int sizeByte = archive.readByte();
  if (sizeByte < 0) return false;
  int sizeHigh = archive.readByte();
  archive.skip(5);  // method identifier
  uint32_t compressed = readLong32(archive);
  uint32_t original = readLong32(archive);
  uint32_t stamp = readLong32(archive);  // DOS time and date; level 2: Unix time
  archive.readByte();                    // attribute
  int level = archive.readByte();
  if (walkEnded(archive)) return false;
  uint32_t headerSize = static_cast<uint32_t>(sizeByte | (sizeHigh << 8));
  // A byte 0 closes the archive, except as the low byte of the 16-bit size
  // of a level-2 header of 256 bytes or more.
  if (sizeByte == 0 && (level != kLevel2 || headerSize == 0)) return false;
  if (level == kLevel2) {
    return listLevel2Member(archive, list, headerSize, compressed, original, stamp);
  }

  const uint16_t date = static_cast<uint16_t>(stamp >> 16);
  int nameLength = archive.readByte();
  if (nameLength < 0) return false;
  if (nameLength <= kLongestListedName) {
    for (int i = 0; i < nameLength; ++i) {
      int byte = archive.readByte();
      if (byte < 0) return false;
      list.writeNameByte(static_cast<uint8_t>(byte));
    }
    list.writeMemberEntry(static_cast<uint16_t>(nameLength), original, date);
  } else {
    archive.skip(static_cast<uint32_t>(nameLength));
  }

  if (level == kLevel0) {
    // The header ends after sizeByte + 2 bytes: CRC-16 and any extension area.
    uint32_t headerEnd = static_cast<uint32_t>(sizeByte) + 2;
    uint32_t read = 22 + static_cast<uint32_t>(nameLength);
    if (headerEnd > read) archive.skip(headerEnd - read);
  } else {
    // Level 1: CRC-16, system identifier, first extension size; the
    // compressed size counts the extended headers that follow.
    archive.skip(5);
  }
  archive.skip(compressed);
  return true;
}

}  // namespace

void listLzhMembers(ByteReader& in, MemberList& list) {
  while (listLzhMember(in, list)) {
  }
}

}  // namespace tolbek
