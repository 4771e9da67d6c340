/*
 * Builds the eight-character frame date by pushing month, day and year as two digits each; the
 * remainder by 100 turns a year of 2024 into 24.
 */
#include "transfer/frame_lines.h"

namespace tolbek {

namespace {

void appendTwoDigits(FrameDate& out, int value) {
  unsigned v = static_cast<unsigned>(value) % 100;
  out.push_back(static_cast<char>('0' + v / 10));
  out.push_back(static_cast<char>('0' + v % 10));
}

}  // namespace

FrameDate formatFrameDate(const CalendarDate& date) {
  FrameDate out;
  appendTwoDigits(out, date.month);
  out.push_back('/');
  appendTwoDigits(out, date.day);
  out.push_back('/');
  appendTwoDigits(out, date.year);
  return out;
}

}  // namespace tolbek
