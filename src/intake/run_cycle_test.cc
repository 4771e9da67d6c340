// The run cycle in process, with faults injected into the platform: the
// configuration vanishing or changing during a run, the request file's
// deletion failing.
#include "intake/run_cycle.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "intake/server.h"
#include "platform/posix_env.h"
#include "support/forwarding_env.h"
#include "support/station.h"

namespace tolbek {
namespace {

using testing::crlf;
using testing::fileExists;
using testing::readFile;
using testing::requestMessage;
using testing::ScopedTempDir;
using testing::writeConfig;
using testing::writeFile;

// Runs a callback whenever the help file is read, that is once per request
// (each one below is a command error) while it is served.
class OnHelpReadEnv : public testing::ForwardingEnv {
 public:
  OnHelpReadEnv(Env& target, std::function<void(int)> onOpen)
      : ForwardingEnv(target), onOpen_(std::move(onOpen)) {}
  // The settings are loaded through openTextReread, so loading them does not come through here.
  // The callback runs before the help file is opened, when the current cycle already has its
  // settings; what it does to TOLBEK.CNF therefore first counts in the next cycle.
  Opened<TextReader> openTextRead(std::string_view p) override {
    if (p == "TOLBEK.HLP") onOpen_(++opened_);
    return target_.openTextRead(p);
  }

 private:
  std::function<void(int)> onOpen_;
  // Raised before the callback gets it, so the first request is number 1.
  int opened_ = 0;
};

class FailingRemoveEnv : public testing::ForwardingEnv {
 public:
  using ForwardingEnv::ForwardingEnv;
  // Nothing is forwarded, so the file really stays on disk.
  bool removeFile(std::string_view) override { return false; }
};

std::string threeRequests() {
  return crlf(requestMessage("N0CALL", "A|Q") + requestMessage("N0CALL", "B|Q") +
              requestMessage("N0CALL", "C|Q"));
}

int countReplies(const std::string& reply) {
  int n = 0;
  // The search resumes one character past the last match, and so ends at npos once no further
  // match is left.
  for (std::size_t at = reply.find("COMMAND ERROR !"); at != std::string::npos;
       at = reply.find("COMMAND ERROR !", at + 1))
    ++n;
  return n;
}

TEST(RunCycleFaults, ConfigurationDeletedDuringTheRunStopsAtTheNextCycle) {
  ScopedTempDir dir;
  writeConfig({});
  writeFile("EXPORT.REQ", threeRequests());
  PosixEnv real(CalendarDate{2024, 12, 21});
  OnHelpReadEnv env(real, [](int n) {
    // Request 1 is still answered with the settings in memory; cycle 2 then finds no file to load.
    if (n == 1) std::remove("TOLBEK.CNF");
  });
  Server server(env);
  EXPECT_EQ(runServer(server), kExitBrokenSetup);
  // The reply still in hand is appended by stopRun before the run ends.
  EXPECT_EQ(countReplies(readFile("IMPORT.MSG")), 1);
  // Requests already served are not cut out of the file: it stays byte for byte.
  EXPECT_EQ(readFile("EXPORT.REQ"), threeRequests());
}

TEST(RunCycleFaults, ConfigurationTruncatedDuringTheRunStopsAtTheNextCycle) {
  ScopedTempDir dir;
  writeConfig({});
  writeFile("EXPORT.REQ", threeRequests());
  PosixEnv real(CalendarDate{2024, 12, 21});
  OnHelpReadEnv env(real, [](int n) {
    if (n == 2) writeFile("TOLBEK.CNF", crlf("N0OP ;op\nEXPORT.REQ ;req\n"));
  });
  Server server(env);
  EXPECT_EQ(runServer(server), kExitBrokenSetup);
  EXPECT_EQ(countReplies(readFile("IMPORT.MSG")), 2);
  EXPECT_EQ(readFile("EXPORT.REQ"), threeRequests());
}

TEST(RunCycleFaults, EditedConfigurationCountsFromTheNextRequest) {
  ScopedTempDir dir;
  writeConfig({});
  writeFile("EXPORT.REQ", threeRequests());
  PosixEnv real(CalendarDate{2024, 12, 21});
  OnHelpReadEnv env(real, [](int n) {
    if (n == 1) {
      testing::StationConfig changed;
      changed.replyFile = "OTHER.MSG";
      writeConfig(changed);
    }
  });
  Server server(env);
  EXPECT_EQ(runServer(server), kExitServed);
  EXPECT_EQ(countReplies(readFile("IMPORT.MSG")), 1);
  // The stream stays open across the change, so requests 2 and 3 still come from EXPORT.REQ, and
  // only their replies move.
  EXPECT_EQ(countReplies(readFile("OTHER.MSG")), 2);
  EXPECT_FALSE(fileExists("EXPORT.REQ"));
}

TEST(RunCycleFaults, TheLastCyclesRequestPathIsDeleted) {
  ScopedTempDir dir;
  writeConfig({});
  writeFile("EXPORT.REQ", threeRequests());
  writeFile("LATER.REQ", "kept until the end");
  PosixEnv real(CalendarDate{2024, 12, 21});
  OnHelpReadEnv env(real, [](int n) {
    // After the third request a fourth cycle loads the settings again before it finds no further
    // header line, so endRun sees LATER.REQ as the request file.
    if (n == 3) {
      testing::StationConfig changed;
      changed.requestFile = "LATER.REQ";
      writeConfig(changed);
    }
  });
  Server server(env);
  EXPECT_EQ(runServer(server), 0);
  EXPECT_EQ(countReplies(readFile("IMPORT.MSG")), 3);
  // The file actually read was opened in the first cycle only; the deletion goes by the path in
  // the settings.
  EXPECT_TRUE(fileExists("EXPORT.REQ"));
  EXPECT_FALSE(fileExists("LATER.REQ"));
}

TEST(RunCycleFaults, FailedDeletionGivesStatus255) {
  ScopedTempDir dir;
  writeConfig({});
  writeFile("EXPORT.REQ", threeRequests());
  PosixEnv real(CalendarDate{2024, 12, 21});
  FailingRemoveEnv env(real);
  Server server(env);
  EXPECT_EQ(runServer(server), 255);
  // The replies are written before the deletion is tried, so its failure changes only the exit
  // status.
  EXPECT_EQ(countReplies(readFile("IMPORT.MSG")), 3);
  EXPECT_TRUE(fileExists("EXPORT.REQ"));
}

}  // namespace
}  // namespace tolbek
