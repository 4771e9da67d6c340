// 8.3 name validity, laying names and patterns into their fields, and
// matching one against the other.
#include "platform/dos_pattern.h"

#include <array>
#include <cstring>
#include <string_view>

namespace tolbek {

namespace {

constexpr std::size_t kNameRoom = 8;
constexpr std::size_t kExtRoom = 3;

// Lays one part of a pattern into a field of `room` characters.
void layPatternPart(std::string_view part, char* field, std::size_t room, bool& wild) {
  std::size_t i = 0;
  for (char c : part) {
    if (i == room) break;
    if (c == '*') {
      wild = true;
      while (i < room) field[i++] = '?';
      break;
    }
    if (c == '?') wild = true;
    field[i++] = upperCase(c);
  }
}

}  // namespace

namespace {

// Which bytes an 8.3 name may hold, looked up rather than tested one by one:
// every name of a directory passes here when an area is listed.
constexpr std::array<bool, 256> kDosNameChars = [] {
  std::array<bool, 256> table{};
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = table[c + 32] = true;
  for (char c : std::string_view("!#$%&'()-@^_`{}~")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

}  // namespace

bool isDosNameChar(char c) { return kDosNameChars[static_cast<unsigned char>(c)]; }

bool isValidDosName(std::string_view name) {
  // One pass: the name characters up to the first '.', then the extension's,
  // in which a second '.' is no name character.
  std::size_t i = 0;
  while (i < name.size() && name[i] != '.') {
    if (i == kNameRoom || !isDosNameChar(name[i])) return false;
    ++i;
  }
  if (i == 0) return false;
  if (i == name.size()) return true;
  const std::size_t ext = name.size() - i - 1;
  if (ext == 0 || ext > kExtRoom) return false;
  for (++i; i < name.size(); ++i) {
    if (!isDosNameChar(name[i])) return false;
  }
  return true;
}

DosFields layDosName(std::string_view name) {
  DosFields f;
  std::memset(f.chars, ' ', sizeof f.chars);
  if (name == "." || name == "..") {
    std::memcpy(f.chars, name.data(), name.size());
    return f;
  }
  std::size_t dot = name.find('.');
  std::string_view base = name.substr(0, dot);
  for (std::size_t i = 0; i < base.size() && i < kNameRoom; ++i) f.chars[i] = upperCase(base[i]);
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot + 1);
    for (std::size_t i = 0; i < ext.size() && i < kExtRoom; ++i) {
      f.chars[kNameRoom + i] = upperCase(ext[i]);
    }
  }
  return f;
}

DosPattern layDosPattern(std::string_view pattern) {
  while (!pattern.empty() && pattern.back() == ' ') pattern.remove_suffix(1);
  DosPattern p;
  std::memset(p.fields.chars, ' ', sizeof p.fields.chars);
  std::size_t dot = pattern.find('.');
  layPatternPart(pattern.substr(0, dot), p.fields.chars, kNameRoom, p.wild);
  if (dot != std::string_view::npos) {
    layPatternPart(pattern.substr(dot + 1), p.fields.chars + kNameRoom, kExtRoom, p.wild);
  }
  return p;
}

bool matchesDosPattern(const DosPattern& pattern, const DosFields& name) {
  for (std::size_t i = 0; i < sizeof name.chars; ++i) {
    char p = pattern.fields.chars[i];
    if (p != '?' && p != name.chars[i]) return false;
  }
  return true;
}

std::string_view patternLead(const DosPattern& pattern) {
  const char* f = pattern.fields.chars;
  std::size_t n = 0;
  while (n < kNameRoom && f[n] != '?' && f[n] != ' ') ++n;
  return std::string_view(f, n);
}

std::string_view patternName(const DosPattern& pattern, char (&out)[13]) {
  const char* f = pattern.fields.chars;
  std::size_t n = 0;
  std::size_t baseEnd = kNameRoom;
  while (baseEnd > 0 && f[baseEnd - 1] == ' ') --baseEnd;
  std::size_t extEnd = kExtRoom;
  while (extEnd > 0 && f[kNameRoom + extEnd - 1] == ' ') --extEnd;
  for (std::size_t i = 0; i < baseEnd; ++i) out[n++] = f[i];
  if (extEnd > 0) {
    out[n++] = '.';
    for (std::size_t i = 0; i < extEnd; ++i) out[n++] = f[kNameRoom + i];
  }
  out[n] = '\0';
  std::string_view name(out, n);
  if (!isValidDosName(name)) return {};
  return name;
}

}  // namespace tolbek
