// The archive member lists: for a ZIP, LZH or ARC archive met by a /V
// listing, a caption line and one entry per member into "ZIPLZH.LST".
// The walks read headers only, stepping over member data by seeking, and end
// on any input: sizes are unsigned, every step goes forward, and the end of
// the file ends the walk. Member names are outside input: control bytes and
// line feeds in them reach the member list as kControlReplacement.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/env.h"

namespace tolbek {

/// The member list file being written, one block per archive: the caption
/// line, then the members four (three with dates) to a line.
class MemberList {
 public:
  MemberList(TextWriter& out, bool withDates) : out_(out), withDates_(withDates) {}

  /// Begins an archive's block with its caption: the entry's display name,
  /// size field and (with dates) date.
  void writeCaption(std::string_view displayName, std::string_view sizeText, uint16_t date);
  /// Writes one byte of a member name. A control byte, and a line feed (a
  /// name never ends a line), becomes kControlReplacement.
  void writeNameByte(uint8_t byte);
  /// Writes a blank of a name field.
  void writeBlank() { out_.put(' '); }
  /// Writes what follows a member's name of nameLength characters: blanks,
  /// size field, date, separator.
  void writeMemberEntry(uint16_t nameLength, uint32_t size, uint16_t date);
  /// Ends an archive's block: a line end when its last member line is open.
  void endMemberBlock();
  /// Blocks begun so far.
  unsigned blocks() const { return blocks_; }

 private:
  TextWriter& out_;
  bool withDates_;
  uint16_t memberSlot_ = 0;
  unsigned blocks_ = 0;
};

enum class ArchiveKind { kZip, kLzh, kArc };

/// The kind of archive a listed name is: ".ZIP", ".LZH" or ".ARC" anywhere in it.
std::optional<ArchiveKind> archiveKindOf(std::string_view name);

/// Writes the members of the archive at archivePath (a DOS path) into the
/// block that list has begun, then ends the block. An archive that cannot be
/// opened gives an empty block.
void listArchiveMembers(Env& env, std::string_view archivePath, ArchiveKind kind, MemberList& list);

/// The member walks, from the start of an open archive. ZIP: local headers
/// (PK 3 4) up to the first other record; sizes left to a data descriptor
/// are taken from the central directory.
/// The walk opens the archive again for the central directory.
void listZipMembers(Env& env, std::string_view archivePath, ByteReader& in, MemberList& list);
/// LZH: headers of level 0, 1 and 2, up to the closing byte 0 or the end.
void listLzhMembers(ByteReader& in, MemberList& list);
/// ARC: up to a method byte 0; an old-form header (method 1) shows its
/// compressed size.
void listArcMembers(ByteReader& in, MemberList& list);

}  // namespace tolbek
