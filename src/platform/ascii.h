// The ASCII character rules every layer uses: letters and digits are the
// ASCII ones only, and upper-casing turns a to z into A to Z and changes
// nothing else. No locale is ever consulted.
#pragma once

namespace tolbek {

inline bool isLowerCaseLetter(char c) { return c >= 'a' && c <= 'z'; }
inline bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || isLowerCaseLetter(c); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isLetterOrDigit(char c) { return isLetter(c) || isDigit(c); }
inline char upperCase(char c) { return isLowerCaseLetter(c) ? static_cast<char>(c - 32) : c; }

}  // namespace tolbek
