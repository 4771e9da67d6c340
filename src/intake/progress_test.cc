// The progress record's text form: what is written reads back the same, and
// a record that is cut off, altered or from elsewhere reads as none.
#include "intake/progress.h"

#include <gtest/gtest.h>

namespace tolbek {
namespace {

Progress served() {
  Progress p;
  p.request = {2049, 1311768, 48213, 1734789012345678901};
  p.resumeOffset = 17344;
  p.bulletins = {1766491200, 7};
  p.hasReply = true;
  p.replyPath = "OUT\\IMPORT MSG.TXT";
  p.reply = {2049, 99, 0, -5};
  p.replyLength = 1342431;
  p.baseOffset = 0;
  p.baseLength = 812;
  p.baseBulletins = 2;
  return p;
}

TEST(Progress, ReadsBackWhatWasWritten) {
  Progress before;
  before.request = {1, 2, 3, 4};
  before.resumeOffset = 0;
  for (const Progress& p : {before, served()}) {
    std::optional<Progress> back = parseProgress(formatProgress(p));
    ASSERT_TRUE(back.has_value()) << formatProgress(p);
    EXPECT_EQ(*back, p);
  }
  // The record file pads with blanks after the record.
  EXPECT_TRUE(parseProgress(formatProgress(served()) + std::string(300, ' ')).has_value());
}

TEST(Progress, AnythingButAWholeRecordIsNone) {
  const std::string good = formatProgress(served());
  std::string altered = good;
  altered[good.find("RESUME ") + 7] = '9';
  std::string otherCheck = good;
  otherCheck[good.size() - 2] = otherCheck[good.size() - 2] == '0' ? '1' : '0';
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty", ""},
      {"cut in the middle", good.substr(0, good.size() / 2)},
      {"cut before the check line end", good.substr(0, good.size() - 1)},
      {"a changed offset", altered},
      {"a changed check sum", otherCheck},
      {"a foreign file", "SP N0CALL < TOLBEK\r\nHELLO\r\n"},
      {"blanks only", std::string(1024, ' ')},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(parseProgress(c.text).has_value()) << c.what;
  }
}

}  // namespace
}  // namespace tolbek
