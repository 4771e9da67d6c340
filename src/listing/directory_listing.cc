// The directory listing: one reply body of entries, four (three with dates)
// to a line, and the appendix of archive member lists.
#include "listing/directory_listing.h"

#include <cstdio>
#include <string_view>

#include "intake/server.h"
#include "intake/text_rules.h"
#include "listing/archive_members.h"

namespace tolbek {

namespace {

constexpr std::size_t kDisplayNameWidth = 12;

/// Puts the display name of the entry in findData into lineBuffer: the name
/// (control bytes replaced) filled with blanks to 12 characters, or cut to 12.
void makeDisplayName(Server& server) {
  std::string_view name = server.findData.name.view();
  if (name.size() > kDisplayNameWidth) name = name.substr(0, kDisplayNameWidth);
  server.lineBuffer.clear();
  for (char c : name) server.lineBuffer.push_back(safeChar(c));
  while (server.lineBuffer.size() < kDisplayNameWidth) server.lineBuffer.push_back(' ');
}

/// Hands an archive entry to its member walk; false when the name is no archive's.
bool listArchive(Server& server) {
  std::string_view name = server.lineBuffer.view();
  if (name.find(".ZIP") != std::string_view::npos) {
    listZipMembers(server);
  } else if (name.find(".LZH") != std::string_view::npos) {
    listLzhMembers(server);
  } else if (name.find(".ARC") != std::string_view::npos) {
    listArcMembers(server);
  } else {
    return false;
  }
  return true;
}

/// Writes one entry with its date, when it is newer than the request date.
void writeDatedEntry(Server& server) {
  ListingState& listing = server.listing;
  // Unsigned words order every date from 1980 to 2107; with no date given
  // (0) every entry with a date is listed.
  if (server.findData.date <= server.request.sinceDate) return;
  const char* format = listing.lineSlot == 3 ? "%s%s%02u%02u%02u\n " : "%s%s%02u%02u%02u | ";
  server.reply->printf(format, server.lineBuffer.c_str(), server.sizeText.c_str(),
                       unsigned{server.dateYear}, unsigned{server.dateMonth},
                       unsigned{server.dateDay});
  listing.lineSlot = listing.lineSlot == 3 ? 1 : listing.lineSlot + 1;
}

/// Writes one entry without a date; the fourth of a line drops its size's blank.
void writePlainEntry(Server& server) {
  ListingState& listing = server.listing;
  if (listing.lineSlot == 4) {
    server.sizeText.truncate(5);
    server.reply->printf("%s%s\n ", server.lineBuffer.c_str(), server.sizeText.c_str());
    listing.lineSlot = 1;
  } else {
    server.reply->printf("%s%s ", server.lineBuffer.c_str(), server.sizeText.c_str());
    ++listing.lineSlot;
  }
}

/// Lists the entry that the directory search put into findData.
void listEntry(Server& server) {
  ListingState& listing = server.listing;
  server.lineBuffer.assign(server.findData.name);
  splitDosDate(server, server.findData.date);
  if (server.lineBuffer[0] == '.') return;  // "." and ".." are no entries
  makeDisplayName(server);
  formatSizeText(server, server.findData.size);
  if (listing.foundCount < UINT16_MAX) ++listing.foundCount;  // never wraps to "none"
  if (server.findData.attribute & kAttrDirectory) server.sizeText.assign("<DIR> ");
  // Without a member list file the archives are listed as plain entries.
  if (server.request.switchV && listing.memberListFile && listArchive(server)) {
    // Each block goes out at once: when it cannot be written (a full disk),
    // this archive and the later ones are listed as plain entries rather
    // than dropped with a member list that never comes.
    if (listing.memberListFile->flush()) return;
    server.console().printf("\nCan't write %s: no member lists\n", kMemberListFile);
    listing.memberListFile.reset();
    // The walk used the size and date fields for the members.
    splitDosDate(server, server.findData.date);
    formatSizeText(server, server.findData.size);
    if (server.findData.attribute & kAttrDirectory) server.sizeText.assign("<DIR> ");
  }
  if (server.request.switchD) {
    writeDatedEntry(server);
  } else {
    writePlainEntry(server);
  }
}

/// Copies the member lists from "ZIPLZH.LST" into the reply after their caption.
void copyMemberLists(Server& server) {
  std::unique_ptr<TextReader> list = server.env.openTextRead(kMemberListFile);
  Piece piece;
  bool more = list && list->readPiece(piece);
  if (!list || (!more && list->failed())) {
    server.console().printf("\nCan't read %s: no member lists\n", kMemberListFile);
    return;
  }
  server.reply->printf("\n\nARC-LZH-ZIP files list:\n");
  while (more) {
    server.reply->printf("%s", piece.c_str());
    more = list->readPiece(piece);
  }
  if (list->failed()) server.console().printf("\nCan't read all of %s\n", kMemberListFile);
}

/// Closes "ZIPLZH.LST"; false (and a console line) when anything written to it was lost.
bool closeMemberListFile(Server& server) {
  ListingState& listing = server.listing;
  if (!listing.memberListFile) return false;
  bool kept = listing.memberListFile->close();
  listing.memberListFile.reset();
  if (!kept) server.console().printf("\nCan't write %s: no member lists\n", kMemberListFile);
  return kept;
}

}  // namespace

void listDirectory(Server& server) {
  if (!server.reply) return;
  ListingState& listing = server.listing;
  const Request& request = server.request;
  listing.areaDir.assign(server.lineBuffer);
  if (request.switchV) {
    listing.memberListFile = server.env.openTextWrite(kMemberListFile);
    listing.archiveListed = false;
    if (!listing.memberListFile) {
      server.console().printf("\nCan't create %s: no member lists\n", kMemberListFile);
    }
  }
  // The work line has room for the longest area prefix and requested name.
  server.lineBuffer.append(request.fileSpec);
  listing.foundCount = 0;

  // A requested name that held a control byte matches no entry.
  std::unique_ptr<DirSearch> search;
  if (!request.fileSpecHeldControl) {
    search = server.env.findFiles(server.lineBuffer, kAttrReadOnly | kAttrDirectory);
  }
  if (search && search->findNext(server.findData)) {
    listing.lineSlot = 1;
    server.reply->printf(" ");
    do {
      listEntry(server);
    } while (search->findNext(server.findData));
  }
  search.reset();

  if (listing.foundCount == 0) {
    server.reply->printf("%s", "NONE FOUND !\n");
    server.noneFoundFlag = true;
  }
  if (request.switchV) {
    bool kept = closeMemberListFile(server);
    if (kept && listing.archiveListed) copyMemberLists(server);
  }
  server.reply->printf("\n/EX\n");
}

void formatSizeText(Server& server, uint32_t size) {
  char field[16];
  if (size <= 10000) {
    std::snprintf(field, sizeof field, "%5u ", unsigned{size});
  } else if (size < 10000000) {
    std::snprintf(field, sizeof field, "%4uK ", unsigned{size / 1000});
  } else {
    // Thousands no longer fit the four places: millions do, up to 4294M.
    std::snprintf(field, sizeof field, "%4uM ", unsigned{size / 1000000});
  }
  server.sizeText.assign(field);
}

void splitDosDate(Server& server, uint16_t date) {
  server.dateDay = date & 0x1F;
  server.dateMonth = (date & 0x1FF) >> 5;
  // The year shows as its last two digits, the form a request date takes.
  server.dateYear = static_cast<uint16_t>(((date >> 9) + 80) % 100);
}

}  // namespace tolbek
