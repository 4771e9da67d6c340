// printf-style formatting into a std::string, for the decoder's problem and
// report lines (their formats are fixed texts of the decoder).
#pragma once

#include <string>

namespace tolbek {

std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace tolbek
