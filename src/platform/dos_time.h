// The DOS date and time words of a directory entry, made from a host
// modification time in local time. DOS dates run from 1980-01-01 to
// 2107-12-31; a time outside is clamped to the nearest end.
#pragma once

#include <cstdint>
#include <ctime>

namespace tolbek {

struct DosStamp {
  uint16_t date = 0;  // bits 15-9 year - 1980, 8-5 month, 4-0 day
  uint16_t time = 0;  // bits 15-11 hour, 10-5 minute, 4-0 seconds / 2
};

/// The DOS stamp of a host time, in local time, clamped to the DOS range.
DosStamp dosStampOf(std::time_t when);

/// The DOS date word of a calendar day from 1980 to 2107.
uint16_t dosDateWord(int year, int month, int day);

/// The fields of a DOS date word.
struct DosDateFields {
  int year = 1980;  // the full year, 1980 to 2107
  int month = 0;    // as the word holds it: 1 to 12 in a valid date
  int day = 0;
};
DosDateFields splitDateWord(uint16_t date);

}  // namespace tolbek
