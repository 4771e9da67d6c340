// The directory listing: the body of a "TXT DIR" / "BIN DIR" reply, with
// sizes, the /D dates and date filter, and the appendix of archive member
// lists copied from "ZIPLZH.LST". Also the size and date fields that the
// listing and the member lists print.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/reply.h"
#include "platform/env.h"
#include "platform/fixed_text.h"

namespace tolbek {

inline constexpr const char* kMemberListFile = "ZIPLZH.LST";

/// What one listing lists.
struct ListingQuery {
  std::string_view areaDir;          // the area prefix, '\' ended or empty
  std::string_view fileSpec;         // the requested name or pattern, maybe with a directory part
  std::string_view subPath;          // the directory part of fileSpec
  bool fileSpecHeldControl = false;  // fileSpec held a control byte: it matches no entry
  bool memberLists = false;          // /V: the member lists of the archives met
  bool withDates = false;            // /D: dates shown, entries not newer than sinceDate left out
  uint16_t sinceDate = 0;            // DOS date word
};

/// What a listing found.
struct ListingResult {
  uint16_t foundCount = 0;     // entries matched, "." and ".." not counted; never wraps
  bool archiveListed = false;  // a member block went into "ZIPLZH.LST"
};

/// Lists areaDir + fileSpec into the body of the message whose head reply has
/// written, ending with "\n/EX\n". Console lines say what became of the
/// member lists when "ZIPLZH.LST" fails.
ListingResult listDirectory(Env& env, ReplyWriter& reply, const ListingQuery& query);

/// The six-character size field: bytes up to 10000, then K, then M.
using SizeText = FixedText<6>;
SizeText formatSizeText(uint32_t size);

/// A DOS date word as a listing prints it with "%02u%02u%02u".
struct ListingDate {
  uint16_t year = 0;  // the last two digits of the year
  uint16_t month = 0;
  uint16_t day = 0;
};
ListingDate splitDosDate(uint16_t date);

}  // namespace tolbek
