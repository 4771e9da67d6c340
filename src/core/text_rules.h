// The text rules shared by every subsystem above the platform: the ASCII
// character rules (platform/ascii.h), the number at the start of a value,
// the replacement of control bytes that come from outside (request lines,
// archive member names) before they can reach the reply file, "ZIPLZH.LST"
// or the console, and the room of a path.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/ascii.h"
#include "platform/fixed_text.h"

namespace tolbek {

/// What a control byte from outside is replaced with. '+' is no wildcard, no
/// separator and no character of a visible 8.3 name, so a replaced
/// requested name still names no file, as the control byte did.
inline constexpr char kControlReplacement = '+';

/// The number at the start of a value: blanks and tabs skipped, an optional
/// sign, then decimal digits up to the first other character. Worked out in
/// wrapping 32-bit arithmetic, so "-1" gives 4294967295.
inline uint32_t leadingNumber(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  uint32_t number = 0;
  for (; i < text.size() && isDigit(text[i]); ++i) {
    number = number * 10u + static_cast<uint32_t>(text[i] - '0');
  }
  return negative ? 0u - number : number;
}

/// A byte below 32, or 127.
inline bool isControlByte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u < 32 || u == 127;
}
/// A control byte other than TAB and LF.
inline bool isUnsafeControl(char c) { return isControlByte(c) && c != '\t' && c != '\n'; }
inline char safeChar(char c) { return isUnsafeControl(c) ? kControlReplacement : c; }

template <std::size_t N>
void upperCaseText(FixedText<N>& text) {
  for (std::size_t i = 0; i < text.size(); ++i) text.set(i, upperCase(text[i]));
}

template <std::size_t N>
void replaceControlBytes(FixedText<N>& text) {
  for (std::size_t i = 0; i < text.size(); ++i) text.set(i, safeChar(text[i]));
}

/// Room of a search or file path: an area prefix and a requested name
/// together, so that no path or pattern is ever cut.
inline constexpr std::size_t kPathRoom = 200;
using PathText = FixedText<kPathRoom>;

/// A path as the console may show it: control bytes replaced.
inline PathText consoleText(std::string_view text) {
  PathText shown(text);
  replaceControlBytes(shown);
  return shown;
}

}  // namespace tolbek
