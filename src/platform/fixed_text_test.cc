#include "platform/fixed_text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tolbek {
namespace {

TEST(FixedText, CutsToItsRoomAndTakesAnEmptyViewWithoutStorage) {
  FixedText<4> text("ab");
  EXPECT_FALSE(text.append("cdef"));
  EXPECT_EQ(text.view(), "abcd");
  // A default view points nowhere; nothing is copied from it.
  EXPECT_TRUE(text.append(std::string_view()));
  text.assign(std::string_view());
  EXPECT_EQ(text.view(), "");
  EXPECT_EQ(text.c_str()[0], '\0');
}

}  // namespace
}  // namespace tolbek
