/*
 * Stores line lengths as runs and finds a line by walking them, taking each run's count off the
 * index until it falls inside one.
 */
#include "transfer/line_map.h"

#include <cstring>

namespace tolbek {

bool LineMap::addLines(uint32_t length, uint64_t count) {
  if (count == 0) return true;
  if (!runs_.empty() && runs_.back().length == length) {
    runs_.back().count += count;
  } else {
    // Refused before anything changes, so the totals still match the runs.
    if (runs_.size() == kMaxRuns) return false;
    runs_.push_back(Run{length, count});
  }
  lines_ += count;
  return true;
}

bool LineMap::addCutting(uint64_t line, const char start[3]) {
  if (cutting_.size() == kMaxCutting) return false;
  CuttingLine c;
  c.line = line;
  std::memcpy(c.start, start, 3);
  cutting_.push_back(c);
  return true;
}

uint32_t LineMap::lengthOf(uint64_t i) const {
  for (const Run& run : runs_) {
    if (i < run.count) return run.length;
    i -= run.count;
  }
  return 0;
}

uint64_t LineMap::lengthBefore(uint64_t i) const {
  uint64_t total = 0;
  for (const Run& run : runs_) {
    // With 3 lines of 72 and 1 of 10, i = 4 passes 216 characters and returns 226.
    if (i <= run.count) return total + i * run.length;
    total += run.count * run.length;
    i -= run.count;
  }
  return total;
}

}  // namespace tolbek
