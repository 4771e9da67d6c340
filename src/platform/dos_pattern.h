// DOS 8.3 names and search patterns. A name or pattern is laid into the two
// fixed fields of a directory entry (8 for the name, 3 for the extension,
// padded with blanks) and compared field against field; the directory search
// uses this to decide which host names it shows and which match.
#pragma once

#include <string_view>

#include "platform/ascii.h"

namespace tolbek {

/// The 8 + 3 fields of a name or a pattern, blank padded, upper case.
struct DosFields {
  char chars[11];
};

/// A search pattern laid into fields: '?' there matches any character or a blank.
struct DosPattern {
  DosFields fields;
  bool wild = false;  // holds '*' or '?'
};

/// True for a character allowed in an 8.3 name: an ASCII letter, a digit or
/// one of ! # $ % & ' ( ) - @ ^ _ ` { } ~.
bool isDosNameChar(char c);

/// True for a valid 8.3 name: 1 to 8 name characters, optionally a '.' and
/// 1 to 3 more. Either case counts.
bool isValidDosName(std::string_view name);

/// Lays a valid 8.3 name, or one of the directory entries "." and "..", into
/// fields in upper case.
DosFields layDosName(std::string_view name);

/// Lays the last component of a search path into fields: trailing blanks are
/// dropped, the text is cut at its first '.' into a name part (at most 8
/// characters) and an extension (at most 3), and a '*' fills the rest of its
/// field with '?' and ends that part.
DosPattern layDosPattern(std::string_view pattern);

/// True when the laid name matches the pattern: position by position a '?'
/// matches anything, any other character itself ignoring ASCII case.
bool matchesDosPattern(const DosPattern& pattern, const DosFields& name);

/// For a pattern without wildcards: the one 8.3 name (upper case) it can
/// match, written back from its fields. Empty when it cannot match a valid
/// name (such as a blank inside a field).
std::string_view patternName(const DosPattern& pattern, char (&out)[13]);

/// What every name the pattern matches begins with (upper case): the name
/// field up to its first '?' or blank. A view into pattern's fields.
std::string_view patternLead(const DosPattern& pattern);

}  // namespace tolbek
