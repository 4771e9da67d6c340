// Host times to DOS date and time words.
#include "platform/dos_time.h"

namespace tolbek {

namespace {

constexpr int kFirstYear = 1980;
constexpr int kLastYear = 2107;

uint16_t packTime(int hour, int minute, int second) {
  return static_cast<uint16_t>((hour << 11) | (minute << 5) | (second / 2));
}

}  // namespace

uint16_t dosDateWord(int year, int month, int day) {
  return static_cast<uint16_t>(((year - kFirstYear) << 9) | (month << 5) | day);
}

DosDateFields splitDateWord(uint16_t date) {
  DosDateFields fields;
  fields.year = kFirstYear + (date >> 9);
  fields.month = (date >> 5) & 0x0F;
  fields.day = date & 0x1F;
  return fields;
}

DosStamp dosStampOf(std::time_t when) {
  DosStamp stamp;
  struct tm t;
  if (localtime_r(&when, &t) == nullptr) {
    // Too far from now for the C library: the sign tells which end it lies beyond.
    if (when > 0) {
      stamp.date = dosDateWord(kLastYear, 12, 31);
      stamp.time = packTime(23, 59, 58);
    } else {
      stamp.date = dosDateWord(kFirstYear, 1, 1);
    }
    return stamp;
  }
  int year = t.tm_year + 1900;
  if (year < kFirstYear) {
    stamp.date = dosDateWord(kFirstYear, 1, 1);
    stamp.time = 0;
  } else if (year > kLastYear) {
    stamp.date = dosDateWord(kLastYear, 12, 31);
    stamp.time = packTime(23, 59, 58);
  } else {
    // A leap second (60) still fits the 5-bit field as 30.
    stamp.date = dosDateWord(year, t.tm_mon + 1, t.tm_mday);
    stamp.time = packTime(t.tm_hour, t.tm_min, t.tm_sec);
  }
  return stamp;
}

}  // namespace tolbek
