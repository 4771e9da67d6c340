// The ZIP member walk over the local file headers, from the start of the
// archive to the first record that is not one (the central directory). A
// member whose sizes follow its data (general flag bit 3) takes them from its
// central directory record, which is found through the end record.
#include <cstring>

#include "listing/archive_members.h"
#include "listing/member_walk.h"

namespace tolbek {

namespace {

constexpr uint16_t kSizesInDescriptor = 0x0008;
constexpr uint16_t kLongestListedName = 13;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralRecordSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr uint32_t kLongestComment = 0xFFFF;

uint16_t word16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t long32At(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
bool signatureAt(const uint8_t* p, uint8_t third, uint8_t fourth) {
  return p[0] == 'P' && p[1] == 'K' && p[2] == third && p[3] == fourth;
}

/// The central directory of the archive being walked, opened on a second
/// stream when a member first needs it. Its records are searched forward from
/// where the last search stopped; once per walk a search that fails goes
/// round again from the start. Records in the order of the members thus cost
/// one pass, and no order of records costs more than about three.
class CentralDirectory {
 public:
  CentralDirectory(Env& env, const ArchiveFile& archive) : env_(env), archive_(archive) {}

  /// The sizes that the central record of the member at localOffset gives;
  /// false when the archive has no such record.
  bool findSizes(uint64_t localOffset, uint32_t& compressed, uint32_t& original) {
    if (!located_) {
      located_ = true;
      found_ = locate();
    }
    if (!found_) return false;
    if (!opened_ && !openRecords()) return false;
    if (searchForward(localOffset, compressed, original)) return true;
    if (restarted_) return false;
    restarted_ = true;
    return openRecords() && searchForward(localOffset, compressed, original);
  }

 private:
  bool openRecords() {
    opened_ = true;
    records_ = env_.openBytes(archive_.path);
    if (!records_) return false;
    records_->skip(start_);
    return true;
  }

  /// Reads records from where the stream stands; on a miss the stream is spent.
  bool searchForward(uint64_t localOffset, uint32_t& compressed, uint32_t& original) {
    if (!records_) return false;
    uint8_t record[kCentralRecordSize];
    while (records_->read(record, sizeof record) == sizeof record && signatureAt(record, 1, 2)) {
      records_->skip(uint32_t{word16At(record + 28)} + word16At(record + 30) +
                     word16At(record + 32));  // name, extra field, comment
      if (long32At(record + 42) == localOffset) {
        compressed = long32At(record + 20);
        original = long32At(record + 24);
        return true;
      }
    }
    records_.reset();
    return false;
  }

  /// Finds the end record among the archive's last 22 + 65535 bytes and
  /// takes from it where the central directory starts. A record whose
  /// comment reaches exactly to the end of the file wins over other matches.
  bool locate() {
    std::unique_ptr<ByteReader> tail = env_.openBytes(archive_.path);
    if (!tail) return false;
    uint32_t fileSize = archive_.size;
    uint64_t position = fileSize > kEndRecordSize + kLongestComment
                            ? fileSize - kEndRecordSize - kLongestComment
                            : 0;
    tail->skip(position);
    uint8_t window[kEndRecordSize];
    std::size_t held = 0;
    bool any = false;
    bool exact = false;
    for (int byte; (byte = tail->readByte()) >= 0;) {
      if (held == kEndRecordSize) {
        std::memmove(window, window + 1, kEndRecordSize - 1);
        --held;
      }
      window[held++] = static_cast<uint8_t>(byte);
      ++position;
      if (held < kEndRecordSize || !signatureAt(window, 5, 6)) continue;
      bool endsFile = position + word16At(window + 20) == fileSize;
      if (endsFile || !exact) {
        start_ = long32At(window + 16);
        any = true;
        exact = exact || endsFile;
      }
    }
    return any;
  }

  Env& env_;
  const ArchiveFile& archive_;
  bool located_ = false;
  bool found_ = false;
  bool opened_ = false;
  bool restarted_ = false;
  uint32_t start_ = 0;
  std::unique_ptr<ByteReader> records_;
};

/// Steps over the data descriptor after a member's data: CRC-32 and the two
/// sizes, led by the signature PK 7 8 when it has one. Returns its length.
uint64_t skipDataDescriptor(ByteReader& archive) {
  uint8_t lead[4] = {0, 0, 0, 0};
  archive.read(lead, sizeof lead);
  uint64_t rest = signatureAt(lead, 7, 8) ? 12 : 8;
  archive.skip(rest);
  return sizeof lead + rest;
}

/// Lists the member whose local header starts at offset and moves offset to
/// the next header; false when the walk ends.
bool listZipMember(ByteReader& archive, MemberList& list, CentralDirectory& central,
                   uint64_t& offset) {
  if (archive.readByte() != 'P' || archive.readByte() != 'K') return false;
  if (archive.readByte() != 3 || archive.readByte() != 4) return false;  // not a local header
  archive.skip(2);                                                       // version needed
  uint16_t flags = readWord16(archive);
  archive.skip(4);  // method, time
  uint16_t date = readMemberDate(archive);
  archive.skip(4);  // CRC-32
  uint32_t compressed = readLong32(archive);
  uint32_t original = readLong32(archive);
  uint16_t nameLength = readWord16(archive);
  uint16_t extraLength = readWord16(archive);
  if (walkEnded(archive)) return false;
  if (flags & kSizesInDescriptor) central.findSizes(offset, compressed, original);

  if (nameLength >= 1 && nameLength <= kLongestListedName) {
    for (uint16_t i = 0; i < nameLength; ++i) {
      int byte = archive.readByte();
      if (byte <= 0) return false;              // end of file, or a byte 0 in the name
      if (i == 0 && byte == '.') return false;  // a name that begins with '.'
      list.writeNameByte(static_cast<uint8_t>(byte));
    }
    list.writeMemberEntry(nameLength, original, date);
  } else {
    archive.skip(nameLength);
  }
  archive.skip(extraLength);
  archive.skip(compressed);
  offset += kLocalHeaderSize + nameLength + extraLength + compressed;
  if (flags & kSizesInDescriptor) offset += skipDataDescriptor(archive);
  return true;
}

}  // namespace

void listZipMembers(Env& env, const ArchiveFile& archive, ByteReader& in, MemberList& list) {
  CentralDirectory central(env, archive);
  uint64_t offset = 0;
  while (listZipMember(in, list, central, offset)) {
  }
}

}  // namespace tolbek
