// The command-line fields of a reply head: the addressee, the route and the
// bulletin id as a BBS takes them.
#include "core/reply.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/request.h"

namespace tolbek {
namespace {

// The rows cover an SSID dropped, a long call cut to six, and the fallback to the operator call. "
// N0CALL" falls back too, because leading blanks are not skipped, and the fallback is cut by the
// same rules: "N0-OP" gives "N0".
TEST(ReplyHead, AddresseeIsOneCallOfSixAtMost) {
  const struct {
    const char* addressee;
    const char* operatorCall;
    const char* written;
  } cases[] = {
      {"N0CALL", "N0OP", "N0CALL"}, {"KA1XYZ-12", "N0OP", "KA1XYZ"},
      {"ALL", "N0OP", "ALL"},       {"DL1ABCDEF", "N0OP", "DL1ABC"},
      {"W1AW X", "N0OP", "W1AW"},   {"-5", "N0OP", "N0OP"},
      {"", "N0OP", "N0OP"},         {" N0CALL", "N0OP", "N0OP"},
      {"", "N0OPERATO", "N0OPER"},  {"+", "N0-OP", "N0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(headerAddressee(c.addressee, c.operatorCall).view(), c.written)
        << '"' << c.addressee << '"';
  }
}

// Blanks are skipped only between '@' and the word. A character outside the route's set, a second
// '@' included, ends the word, and an '@' with no word behind it gives an empty route. The row of
// 38 letters shows that the limit of 31 does not count the '@'.
TEST(ReplyHead, RouteIsOneWordOfThirtyOneAtMost) {
  const struct {
    std::string route;
    std::string written;
  } cases[] = {
      {"", ""},
      {"@WW", "@WW"},
      {"@WW ", "@WW"},
      {"@ N0BBS NOW", "@N0BBS"},
      {"@   N0BBS.#NY.USA.NOAM", "@N0BBS.#NY.USA.NOAM"},
      {"@" + std::string(38, 'R'), "@" + std::string(31, 'R')},
      {"@A@B >X", "@A"},
      {"@W+W", "@W"},
      {"@", ""},
      {"@   ", ""},
      {"@-X", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(headerRoute(c.route).view(), c.written) << c.route;
}

// The table pins the layout of stamp, counter and call. Counter 35 is still two digits, 0Z; 1296
// is 36 * 36 and needs three, 100, which pushes the last letter of N0OP out of the 12 characters.
TEST(ReplyHead, BulletinIdsAreShortUniqueAndOfTheirAlphabet) {
  // 2024-12-21 12:00 UTC is 788097600 s after 2000, D17O00 in base 36.
  const struct {
    int64_t clock;
    uint32_t counter;
    const char* operatorCall;
    const char* id;
  } cases[] = {
      {1734782400, 0, "N0OP", "D17O0000N0OP"},
      {1734782400, 1, "N0OP", "D17O0001N0OP"},
      {1734782401, 0, "N0OP", "D17O0100N0OP"},
      {1734782400, 35, "DL1ABC", "D17O000ZDL1A"},
      {1734782400, 1296, "N0OP", "D17O00100N0O"},
      {1734782400, 0, "N0-OP", "D17O0000N0"},
      {0, 0, "N0OP", "00000000N0OP"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(bulletinId(c.clock, c.counter, c.operatorCall).view(), c.id) << c.id;
  }

  // Every message of a long run, and of runs a second apart, differs.
  std::set<std::string> seen;
  for (int64_t clock : {1734782400, 1734782401, 1734786000}) {
    // Going to 3000 passes 1296, so ids with two-digit and three-digit counters are compared with
    // each other in one set.
    for (uint32_t counter = 0; counter < 3000; ++counter) {
      std::string id = bulletinId(clock, counter, "N0OP").str();
      ASSERT_LE(id.size(), kBulletinIdRoom);
      for (char ch : id) ASSERT_TRUE((ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z')) << id;
      ASSERT_TRUE(seen.insert(id).second) << id;
    }
  }
}

TEST(ReplyWriter, TakesBackTheMessagesWrittenSinceAMark) {
  // The replies go into an unnamed scratch file.
  char name[] = "/tmp/tolbek-reply-XXXXXX";
  const int fd = ::mkstemp(name);
  ASSERT_GE(fd, 0);
  ::unlink(name);
  TextWriter out(fd, 0);
  Request request;
  request.replyFrom.assign("TOLBEK");
  request.sender.assign("N0OP");
  // Both flags are needed for an SB head; without either one no bulletin number would be taken and
  // the count would stay at 3.
  request.fromOperator = true;
  request.bulletin = true;
  BulletinCount bulletins{1000000000, 3};
  ReplyWriter reply(out, request, "N0OP", bulletins);
  reply.writeReplyHeader("FIRST");
  // The first head took number 3, so the mark holds a count of 4. The second head raises it to 5
  // and the lines after it change title and flag, so each restored value differs from the one it
  // replaces.
  const ReplyWriter::Mark mark = reply.mark();
  const uint64_t kept = out.bytesWritten();
  reply.writeReplyHeader("SECOND");
  reply.writeNoneFoundLine();
  out.write(std::string(70000, 'x'));  // most of it out in the file already
  ASSERT_TRUE(reply.backTo(mark));
  EXPECT_EQ(bulletins.written, 4u) << "the next bulletin id is the one it was";
  EXPECT_EQ(reply.title().view(), "FIRST");
  EXPECT_FALSE(reply.noneFound());
  EXPECT_EQ(out.bytesWritten(), kept);
  // The flush brings the file level with the writer before the descriptor's offset is compared
  // with the kept length.
  ASSERT_TRUE(out.flush());
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(kept));
}

}  // namespace
}  // namespace tolbek
