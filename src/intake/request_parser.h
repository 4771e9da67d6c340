// The request parser turns a request message's header line and title line
// into a Request, then applies the /I area swap, the operator rule and the
// confinement to the areas to the settings in effect for this one request.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/request.h"
#include "core/settings.h"

namespace tolbek {

/// Sets request.sender from the letters and digits behind the first '<'.
void parseHeaderLine(std::string_view line, Request& request);

/// Sets every other field of request (not replyFrom) from the title line and
/// the settings as loaded, then applies the area swap, the operator rule and
/// the confinement.
void parseTitleLine(std::string_view line, const Settings& settings, Request& request);

/// The DOS date word of a digit text YYMMDD, in wrapping 16-bit arithmetic.
uint16_t dateWordFromDigits(std::string_view digits);

}  // namespace tolbek
