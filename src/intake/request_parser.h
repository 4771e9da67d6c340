// The request parser turns a request message's header line and title line
// into server.request, then applies the /I area swap, the operator rule and
// the confinement to the areas to this one request's settings.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolbek {

struct Server;

/// Sets request.sender from the letters and digits behind the first '<'.
void parseHeaderLine(Server& server, std::string_view line);

/// Sets every other field of request (not replyFrom) from the title line,
/// then applies the area swap, the operator rule and the confinement.
void parseTitleLine(Server& server, std::string_view line);

/// The DOS date word of a digit text YYMMDD, in wrapping 16-bit arithmetic.
uint16_t dateWordFromDigits(std::string_view digits);

}  // namespace tolbek
