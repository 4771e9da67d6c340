// The member list's fields, the one driver of the member walks, and the
// header values every walk reads.
#include "listing/archive_members.h"

#include <string_view>

#include "core/text_rules.h"
#include "listing/directory_listing.h"
#include "listing/member_walk.h"

namespace tolbek {

void MemberList::writeCaption(std::string_view displayName, std::string_view sizeText,
                              uint16_t date) {
  ++blocks_;
  memberSlot_ = 0;
  out_.write("\n----- ");
  out_.write(displayName);
  out_.write(sizeText);
  if (withDates_) {
    ListingDate split = splitDosDate(date);
    out_.printf("%02u%02u%02u\n ", unsigned{split.year}, unsigned{split.month},
                unsigned{split.day});
  } else {
    out_.printf("\n ");
  }
}

void MemberList::writeNameByte(uint8_t byte) {
  char c = static_cast<char>(byte);
  out_.put(c == '\n' ? kControlReplacement : safeChar(c));
}

// memberSlot_ counts the entries on the open line, this one included, so the third entry with
// dates or the fourth without closes the line and sets the count back to 0. The name must already
// be written, and nameLength must be the characters put for it, or the columns shift.
void MemberList::writeMemberEntry(uint16_t nameLength, uint32_t size, uint16_t date) {
  ++memberSlot_;
  // The test keeps 12 - nameLength from going below 0 and turning into a huge view length: a name
  // of 7 gets 5 blanks, a name of 13 none.
  if (nameLength < 12) out_.write(std::string_view("            ", 12 - nameLength));
  SizeText sizeText = formatSizeText(size);
  if (withDates_) {
    ListingDate split = splitDosDate(date);
    bool lineFull = memberSlot_ > 2;
    out_.printf(lineFull ? "%s%02u%02u%02u\n " : "%s%02u%02u%02u | ", sizeText.c_str(),
                unsigned{split.year}, unsigned{split.month}, unsigned{split.day});
    if (lineFull) memberSlot_ = 0;
  } else {
    bool lineFull = memberSlot_ > 3;
    out_.printf(lineFull ? "%s\n " : "%s ", sizeText.c_str());
    if (lineFull) memberSlot_ = 0;
  }
}

void MemberList::endMemberBlock() {
  // At 0 no entry has followed the last line end, so nothing is added and the blank that opened
  // the line stays.
  if (memberSlot_ != 0) out_.printf("\n");
}

std::optional<ArchiveKind> archiveKindOf(std::string_view name) {
  // The first match decides, so "A.ARC.ZIP" is a ZIP; the search is case-sensitive.
  if (name.find(".ZIP") != std::string_view::npos) return ArchiveKind::kZip;
  if (name.find(".LZH") != std::string_view::npos) return ArchiveKind::kLzh;
  if (name.find(".ARC") != std::string_view::npos) return ArchiveKind::kArc;
  return std::nullopt;
}

void listArchiveMembers(Env& env, std::string_view archivePath, ArchiveKind kind,
                        MemberList& list) {
  if (std::unique_ptr<ByteReader> in = env.openBytes(archivePath)) {
    switch (kind) {
      case ArchiveKind::kZip:
        listZipMembers(env, archivePath, *in, list);
        break;
      case ArchiveKind::kLzh:
        listLzhMembers(*in, list);
        break;
      case ArchiveKind::kArc:
        listArcMembers(*in, list);
        break;
    }
  }
  list.endMemberBlock();
}

uint32_t readLong32(ByteReader& archive) {
  uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int byte = archive.readByte();
    // A cut value keeps the bytes read so far: 0x34, 0x12 and then the end give 0x1234. The result
    // does not tell this from a whole value, so the caller must test for the end.
    if (byte < 0) return value;
    value |= static_cast<uint32_t>(byte) << shift;
  }
  return value;
}

uint16_t readWord16(ByteReader& archive) {
  int low = archive.readByte();
  if (low < 0) return 0;
  int high = archive.readByte();
  if (high < 0) return static_cast<uint16_t>(low);
  return static_cast<uint16_t>(low | (high << 8));
}

}  // namespace tolbek
