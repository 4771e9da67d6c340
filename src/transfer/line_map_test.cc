/*
 * Checks that a line map built from runs of equal-length lines answers for single lines, and that
 * it refuses what exceeds its fixed room.
 */
#include "transfer/line_map.h"

#include <gtest/gtest.h>

namespace tolbek {
namespace {

TEST(LineMapTest, RunsGiveEveryLinesLengthAndOffset) {
  LineMap map;
  ASSERT_TRUE(map.addLines(40, 1));
  ASSERT_TRUE(map.addLines(72, 3));
  ASSERT_TRUE(map.addLines(72, 2));  // the same run goes on
  ASSERT_TRUE(map.addLines(5, 1));
  // A run of zero lines is accepted but adds nothing, so the total stays 7.
  ASSERT_TRUE(map.addLines(9, 0));
  EXPECT_EQ(map.lines(), 7u);
  const uint32_t lengths[] = {40, 72, 72, 72, 72, 72, 5};
  uint64_t before = 0;
  for (uint64_t i = 0; i < 7; ++i) {
    EXPECT_EQ(map.lengthOf(i), lengths[i]) << i;
    EXPECT_EQ(map.lengthBefore(i), before) << i;
    EXPECT_EQ(map.bytesBefore(i), before + i) << i;
    before += lengths[i];
  }
  EXPECT_EQ(map.lengthBefore(7), before);
}

TEST(LineMapTest, RefusesMoreThanItsRoom) {
  LineMap map;
  // Each length differs from the one before, so every call opens a new run.
  for (uint32_t i = 0; i < LineMap::kMaxRuns; ++i) ASSERT_TRUE(map.addLines(i + 1, 1));
  EXPECT_FALSE(map.addLines(1000, 1));
  EXPECT_TRUE(map.addLines(LineMap::kMaxRuns, 4)) << "the last run goes on";
  for (std::size_t i = 0; i < LineMap::kMaxCutting; ++i) ASSERT_TRUE(map.addCutting(i, "/EX"));
  EXPECT_FALSE(map.addCutting(LineMap::kMaxCutting, "/AB"));
  EXPECT_STREQ(map.cutting().back().start, "/EX");
}

}  // namespace
}  // namespace tolbek
