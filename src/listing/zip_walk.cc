// The ZIP member walk over the local file headers, from the start of the
// archive to the first record that is not one (the central directory). A
// member whose sizes follow its data (general flag bit 3) takes them from its
// central directory record, which is found through the end record at the end
// of the file. ZIP64 sizes and offsets (a field of 0xFFFFFFFF with the value
// in a ZIP64 extra field) are 64-bit; a member's size shows clamped to 32 bits.
#include <algorithm>
#include <cstring>
#include <vector>

#include "listing/archive_members.h"
#include "listing/member_walk.h"

namespace tolbek {

namespace {

constexpr uint16_t kSizesInDescriptor = 0x0008;
constexpr uint16_t kLongestListedName = 13;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr std::size_t kCentralRecordSize = 46;
constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kZip64LocatorSize = 20;
constexpr std::size_t kZip64EndRecordSize = 56;
constexpr uint32_t kLongestComment = 0xFFFF;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint32_t kInZip64 = 0xFFFFFFFF;  // a 32-bit field whose value is in the ZIP64 extra

uint16_t word16At(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t long32At(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint64_t long64At(const uint8_t* p) {
  return static_cast<uint64_t>(long32At(p)) | (static_cast<uint64_t>(long32At(p + 4)) << 32);
}
bool signatureAt(const uint8_t* p, uint8_t third, uint8_t fourth) {
  return p[0] == 'P' && p[1] == 'K' && p[2] == third && p[3] == fourth;
}

/// Reads an extra field of extraLength bytes. When it holds a ZIP64 field,
/// each of the values whose 32-bit field was 0xFFFFFFFF is replaced from it,
/// in their order, and the result is true. Stops early at the end of the file.
bool readExtraField(ByteReader& archive, uint32_t extraLength, uint64_t* const values[],
                    std::size_t count) {
  bool zip64 = false;
  uint32_t left = extraLength;
  while (left >= 4 && !walkEnded(archive)) {
    uint16_t id = readWord16(archive);
    uint32_t size = std::min<uint32_t>(readWord16(archive), left - 4);
    left -= 4 + size;
    if (id != kZip64ExtraId) {
      archive.skip(size);
      continue;
    }
    zip64 = true;
    for (std::size_t i = 0; i < count; ++i) {
      if (*values[i] != kInZip64) continue;
      uint8_t wide[8];
      if (size < sizeof wide || archive.read(wide, sizeof wide) != sizeof wide) break;
      *values[i] = long64At(wide);
      size -= sizeof wide;
    }
    archive.skip(size);
  }
  archive.skip(left);
  return zip64;
}

/// The central directory of the archive being walked, opened on a second
/// stream when a member first needs it. Its records are searched forward from
/// where the last search stopped; once per walk a search that fails goes
/// round again from the start. Records in the order of the members thus cost
/// one pass, and no order of records costs more than about three.
class CentralDirectory {
 public:
  CentralDirectory(Env& env, std::string_view archivePath) : env_(env), path_(archivePath) {}

  /// The sizes that the central record of the member at localOffset gives;
  /// false when the archive has no such record.
  bool findSizes(uint64_t localOffset, uint64_t& compressed, uint64_t& original) {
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
    records_ = env_.openBytes(path_);
    if (!records_) return false;
    records_->skip(start_);
    return true;
  }

  /// Reads records from where the stream stands; on a miss the stream is spent.
  bool searchForward(uint64_t localOffset, uint64_t& compressed, uint64_t& original) {
    if (!records_) return false;
    uint8_t record[kCentralRecordSize];
    while (records_->read(record, sizeof record) == sizeof record && signatureAt(record, 1, 2)) {
      uint64_t recordCompressed = long32At(record + 20);
      uint64_t recordOriginal = long32At(record + 24);
      uint64_t recordOffset = long32At(record + 42);
      records_->skip(word16At(record + 28));  // name
      uint64_t* const wide[] = {&recordOriginal, &recordCompressed, &recordOffset};
      readExtraField(*records_, word16At(record + 30), wide, 3);
      records_->skip(word16At(record + 32));  // comment
      if (recordOffset == localOffset) {
        compressed = recordCompressed;
        original = recordOriginal;
        return true;
      }
    }
    records_.reset();
    return false;
  }

  /// Finds the end record among the last 22 + 65535 bytes of the file, read
  /// in one block, and takes from it where the central directory starts. A
  /// record whose comment reaches exactly to the end of the file wins over
  /// other matches, and a later one over an earlier one.
  bool locate() {
    std::unique_ptr<ByteReader> tail = env_.openBytes(path_);
    if (!tail) return false;
    uint64_t fileSize = tail->length();
    // The ZIP64 locator lies just before the end record.
    uint64_t window =
        std::min<uint64_t>(fileSize, kZip64LocatorSize + kEndRecordSize + kLongestComment);
    uint64_t windowStart = fileSize - window;
    tail->skip(windowStart);
    std::vector<uint8_t> bytes(window);
    if (tail->read(bytes.data(), bytes.size()) != bytes.size()) return false;
    tail.reset();

    std::size_t best = bytes.size();
    for (std::size_t at = bytes.size(); at-- > 0;) {
      if (bytes.size() - at < kEndRecordSize || !signatureAt(&bytes[at], 5, 6)) continue;
      bool endsFile = at + kEndRecordSize + word16At(&bytes[at + 20]) == bytes.size();
      if (best == bytes.size()) best = at;
      if (endsFile) {
        best = at;
        break;
      }
    }
    if (best == bytes.size()) return false;
    const uint8_t* end = &bytes[best];
    start_ = long32At(end + 16);
    if (start_ != kInZip64) return true;

    // A ZIP64 archive: the locator names the ZIP64 end record, which holds
    // the 64-bit start. Without a locator (as written to a pipe), the
    // directory ends where the end record begins.
    if (best >= kZip64LocatorSize && signatureAt(end - kZip64LocatorSize, 6, 7)) {
      return readZip64Start(long64At(end - kZip64LocatorSize + 8));
    }
    uint32_t directorySize = long32At(end + 12);
    uint64_t endOffset = windowStart + best;
    if (directorySize == kInZip64 || directorySize > endOffset) return false;
    start_ = endOffset - directorySize;
    return true;
  }

  bool readZip64Start(uint64_t recordOffset) {
    std::unique_ptr<ByteReader> reader = env_.openBytes(path_);
    if (!reader) return false;
    reader->skip(recordOffset);
    uint8_t record[kZip64EndRecordSize];
    if (reader->read(record, sizeof record) != sizeof record || !signatureAt(record, 6, 6)) {
      return false;
    }
    start_ = long64At(record + 48);
    return true;
  }

  Env& env_;
  std::string_view path_;  // of the archive
  bool located_ = false;
  bool found_ = false;
  bool opened_ = false;
  bool restarted_ = false;
  uint64_t start_ = 0;
  std::unique_ptr<ByteReader> records_;
};

/// Steps over the data descriptor after a member's data: CRC-32 and the two
/// sizes (8 bytes each for a ZIP64 member), led by the signature PK 7 8 when
/// it has one. Returns its length.
uint64_t skipDataDescriptor(ByteReader& archive, bool zip64) {
  uint8_t lead[4] = {0, 0, 0, 0};
  archive.read(lead, sizeof lead);
  uint64_t rest = (signatureAt(lead, 7, 8) ? 4 : 0) + (zip64 ? 16 : 8);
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
  const uint16_t date = readMemberDate(archive);
  archive.skip(4);  // CRC-32
  uint64_t compressed = readLong32(archive);
  uint64_t original = readLong32(archive);
  uint16_t nameLength = readWord16(archive);
  uint16_t extraLength = readWord16(archive);
  if (walkEnded(archive)) return false;

  // The name comes before the extra field that may hold the sizes: a name
  // that is listed is kept until they are known.
  bool listed = nameLength >= 1 && nameLength <= kLongestListedName;
  uint8_t name[kLongestListedName];
  if (listed) {
    for (uint16_t i = 0; i < nameLength; ++i) {
      int byte = archive.readByte();
      bool endsWalk = byte <= 0 || (i == 0 && byte == '.');  // end of file, 0, leading '.'
      if (endsWalk) {
        for (uint16_t j = 0; j < i; ++j) list.writeNameByte(name[j]);
        return false;
      }
      name[i] = static_cast<uint8_t>(byte);
    }
  } else {
    archive.skip(nameLength);
  }
  uint64_t* const wide[] = {&original, &compressed};
  bool zip64 = readExtraField(archive, extraLength, wide, 2);
  if (flags & kSizesInDescriptor) central.findSizes(offset, compressed, original);

  if (listed) {
    for (uint16_t i = 0; i < nameLength; ++i) list.writeNameByte(name[i]);
    list.writeMemberEntry(nameLength,
                          static_cast<uint32_t>(std::min<uint64_t>(original, UINT32_MAX)), date);
  }
  archive.skip(compressed);
  offset += kLocalHeaderSize + nameLength + extraLength + compressed;
  if (flags & kSizesInDescriptor) offset += skipDataDescriptor(archive, zip64);
  return true;
}

}  // namespace

void listZipMembers(Env& env, std::string_view archivePath, ByteReader& in, MemberList& list) {
  CentralDirectory central(env, archivePath);
  uint64_t offset = 0;
  while (listZipMember(in, list, central, offset)) {
  }
}

}  // namespace tolbek
