/*
 * Measures the formatted text in a first pass, then writes it from a second copy of the arguments.
 */
#include "transfer/format_text.h"

#include <cstdarg>
#include <cstdio>

namespace tolbek {

std::string formatText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string out;
  if (n > 0) {
    // One more for vsnprintf's terminator, cut off again below: "abc" takes 4, then 3.
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), format, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

}  // namespace tolbek
