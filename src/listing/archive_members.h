// The archive member walks: for a ZIP, LZH or ARC archive met by a /V
// listing, a caption line and one entry per member into "ZIPLZH.LST".
// They read headers only, stepping over member data by seeking, and end on
// any input: sizes are unsigned, every step goes forward, and the end of the
// file ends the walk. Member names are outside input: control bytes and line
// feeds in them reach the member list as kControlReplacement.
#pragma once

#include <cstdint>
#include <memory>

namespace tolbek {

struct Server;
class ByteReader;

/// Writes the block of the ZIP archive in findData: local headers (PK 3 4)
/// up to the first other record; sizes left to a data descriptor are taken
/// from the central directory.
void listZipMembers(Server& server);
/// Writes the block of the LZH archive in findData: headers of level 0, 1
/// and 2, up to the closing byte 0 or the end of the file.
void listLzhMembers(Server& server);
/// Writes the block of the ARC archive in findData, up to a method byte 0;
/// an old-form header (method 1) shows its compressed size.
void listArcMembers(Server& server);
/// Builds archivePath, sets archiveListed, writes the caption line and opens
/// the archive; null when it cannot be opened.
std::unique_ptr<ByteReader> openArchive(Server& server);
/// Four bytes, little-endian.
uint32_t readLong32(ByteReader& archive);
/// Two bytes as a DOS date word, split into the server's date fields.
void readMemberDate(Server& server, ByteReader& archive);
/// Writes what follows a member's name: blanks, size, date, separator.
void writeMemberEntry(Server& server);

}  // namespace tolbek
