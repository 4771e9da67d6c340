// The parts that every archive member walk uses: opening an archive under its
// caption line, reading header values, and writing the fields of one member.
#include "listing/archive_members.h"

#include <string_view>

#include "intake/server.h"
#include "intake/text_rules.h"
#include "listing/directory_listing.h"
#include "listing/member_walk.h"

namespace tolbek {

std::unique_ptr<ByteReader> openArchive(Server& server) {
  ListingState& listing = server.listing;
  // The archive lies where the listing found it: the listed area's prefix,
  // the directory part of the requested name, the name as the search gave it.
  listing.archivePath.assign(listing.areaDir);
  listing.archivePath.append(server.request.subPath);
  listing.archivePath.append(server.findData.name);
  listing.archiveListed = true;

  TextWriter& list = *listing.memberListFile;
  list.printf("\n----- %s%s", server.lineBuffer.c_str(), server.sizeText.c_str());
  if (server.request.switchD) {
    list.printf("%02u%02u%02u\n ", unsigned{server.dateYear}, unsigned{server.dateMonth},
                unsigned{server.dateDay});
  } else {
    list.printf("\n ");
  }
  return server.env.openBytes(listing.archivePath);
}

uint32_t readLong32(ByteReader& archive) {
  uint32_t value = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    int byte = archive.readByte();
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

void readMemberDate(Server& server, ByteReader& archive) {
  splitDosDate(server, readWord16(archive));
}

void writeNameByte(Server& server, uint8_t byte) {
  char c = static_cast<char>(byte);
  server.listing.memberListFile->put(c == '\n' ? kControlReplacement : safeChar(c));
}

void writeMemberEntry(Server& server) {
  ListingState& listing = server.listing;
  TextWriter& list = *listing.memberListFile;
  ++listing.memberSlot;
  if (listing.nameLength < 12) {
    list.write(std::string_view("            ", 12 - listing.nameLength));
  }
  if (server.request.switchD) {
    bool lineFull = listing.memberSlot > 2;
    list.printf(lineFull ? "%s%02u%02u%02u\n " : "%s%02u%02u%02u | ", server.sizeText.c_str(),
                unsigned{server.dateYear}, unsigned{server.dateMonth}, unsigned{server.dateDay});
    if (lineFull) listing.memberSlot = 0;
  } else {
    bool lineFull = listing.memberSlot > 3;
    list.printf(lineFull ? "%s\n " : "%s ", server.sizeText.c_str());
    if (lineFull) listing.memberSlot = 0;
  }
}

void endMemberBlock(Server& server) {
  if (server.listing.memberSlot != 0) server.listing.memberListFile->printf("\n");
}

}  // namespace tolbek
