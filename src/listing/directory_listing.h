// The directory listing: the body of a "TXT DIR" / "BIN DIR" reply, with
// sizes, the /D dates and date filter, and the appendix of archive member
// lists copied from "ZIPLZH.LST". Also the size and date field builders.
#pragma once

#include <cstdint>

namespace tolbek {

struct Server;

inline constexpr const char* kMemberListFile = "ZIPLZH.LST";

/// Lists lineBuffer (the area prefix) + request.fileSpec into server.reply,
/// ending with "\n/EX\n".
void listDirectory(Server& server);
/// Builds the six-character size field in server.sizeText.
void formatSizeText(Server& server, uint32_t size);
/// Splits a DOS date word into dateYear (the last two digits of the year), dateMonth, dateDay.
void splitDosDate(Server& server, uint16_t date);

}  // namespace tolbek
