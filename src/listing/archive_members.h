// The archive member walks: for a ZIP, LZH or ARC archive met by a /V
// listing, a caption line and one entry per member into "ZIPLZH.LST".
// They read headers only, stepping over member data by seeking.
#pragma once

#include <cstdint>
#include <memory>

namespace tolbek {

struct Server;
class ByteReader;

void listZipMembers(Server& server);
void listLzhMembers(Server& server);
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
