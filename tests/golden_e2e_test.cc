// The server's fixed texts as literal bytes, written out here rather than
// built from the program's own constants: the console banner, a reply head
// and a whole help reply, from the built program on a real station. A typo
// in one of the format strings fails here even where every other test builds
// its expectation from the same string.
#include <gtest/gtest.h>

#include <string>

#include "support/station.h"

namespace tolbek::testing {
namespace {

TEST(Golden, BannerReplyHeadAndHelpReply) {
  ScopedTempDir dir;
  writeConfig({});
  writeFile("TOLBEK.HLP", "Send NAME.TXT|D for a file.\r\n");
  writeFile("EXPORT.REQ", crlf(requestMessage("N0CALL", "WHAT")));
  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_EQ(r.console,
            "\tTOLBEK batch file server v1.0\r\n"
            "\t\t\t\t\r\n"
            "Batch file server for BBS mail to TOLBEK, REQDIR and REQFIL\r\n"
            "Listings, text files and radix-95 encoded binary files\r\n"
            "\r\n"
            "\r\n"
            "TOLBEK by N0CALL\r\n"
            "\r\n"
            "SERVICE COMMAND ERROR ! \r\n");
  EXPECT_EQ(readFile("IMPORT.MSG"),
            "SP N0CALL < TOLBEK\r\n"
            "COMMAND ERROR !\r\n"
            "\r\n"
            "TOLBEK batch file server v1.0\r\n"
            "\r\n"
            "Send NAME.TXT|D for a file.\r\n"
            "\r\n"
            "/EX\r\n");
}

}  // namespace
}  // namespace tolbek::testing
