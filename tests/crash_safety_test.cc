// Stops and crashes under whole runs of build/tolbek, and what the next run
// makes of them. A run killed (SIGKILL) at a random instant and then run
// once more leaves the reply file byte for byte as one uninterrupted run
// does, also when the BBS took the reply file away in between, and serves a
// request file that was replaced in between from its start; a stop signal
// withdraws the request being served and ends the process by that signal;
// nothing of the server is left behind; the reply file is on stable storage
// before the request file goes. The kill instants are random but few, and
// each lies within the time of one uninterrupted run.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <random>
#include <thread>

#include "intake/progress.h"
#include "reply_shape.h"
#include "support/station.h"

namespace tolbek::testing {
namespace {

namespace fs = std::filesystem;

// The clock that stamps the bulletin ids of the runs, and a later one for
// the run after a stop: a run that goes on gives its bulletins the ids the
// stopped run would have given them.
const std::string kClock = "TOLBEK_CLOCK=1766491200";
const std::string kLaterClock = "TOLBEK_CLOCK=1766494800";

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

/// A station with text files, a help file and a few large binary files; the
/// request file is not written.
void layStation() {
  StationConfig config;
  config.defaultPartSize = "5";
  writeConfig(config);
  writeFile("TOLBEK.HLP", crlf("NAME|D sends a text file, NAME|YD a binary one.\n"));
  writeFile("TEXT/LOG.TXT", textLines(40, "QSO"));
  writeFile("TEXT/BANDS.TXT", textLines(400, "Band plan"));
  writeFile("TEXT/NEWS.TXT", textLines(3, "News"));
  for (int i = 1; i <= 3; ++i) {
    writeFile("BIN/PROG" + std::to_string(i) + ".BIN", randomBytes(250000, i));
  }
  writeFile("BIN/SMALL.BIN", randomBytes(900, 9));
}

/// Mixed requests: text files whole and split, large binary files in both
/// formats, listings, refusals, command errors and the operator's bulletins.
std::string mixedRequests() {
  const char* titles[] = {"LOG.TXT|D",      "PROG1.BIN|YD",   "*.*|W",          "BANDS.TXT|2D",
                          "NOPE.TXT|D",     "PROG2.BIN|YD/C", "SMALL.BIN|YD",   "*.*|YW/D",
                          "HELLO",          "NEWS.TXT|D",     "PROG3.BIN|20YD", "LOG.TXT|1D",
                          "MISSING.BIN|YD", "*.TXT|W/D",      "SMALL.BIN|YD/C", "BANDS.TXT|D",
                          "PROG1.BIN|YD/C", "NEWS.TXT|D"};
  // The operator's bulletins carry ids that a run that goes on continues.
  const char* bulletins[] = {"TEXT\\NEWS.TXT|D $>ALL@EU", "TEXT\\LOG.TXT|1D $>ALL@EU"};
  std::string text;
  int n = 0;
  for (const char* title : titles) {
    text += requestMessage(n % 3 == 0 ? "KA1XYZ" : n % 3 == 1 ? "DL1ABC" : "G4XYZ", title);
    if (n % 6 == 5) text += requestMessage("N0OP", bulletins[(n / 6) % 2]);
    ++n;
  }
  return crlf(text);
}

/// Many requests for the large binary files and a few bulletins of the
/// operator: a run long enough to be stopped in its middle.
std::string longRequests() {
  std::string text;
  for (int i = 0; i < 16; ++i) {
    text += requestMessage("KA1XYZ", "PROG" + std::to_string(1 + i % 3) + ".BIN|YD");
    if (i % 4 == 0) text += requestMessage("N0OP", "TEXT\\NEWS.TXT|D $>ALL@EU");
  }
  return crlf(text);
}

struct Reference {
  std::string reply;
  std::chrono::microseconds duration;
};

/// The reply file of one uninterrupted run on a fresh station, and how long
/// that run took.
Reference uninterrupted(const std::string& requests) {
  ScopedTempDir dir;
  layStation();
  writeFile("EXPORT.REQ", requests);
  auto begin = std::chrono::steady_clock::now();
  RunResult r = runTolbek(dir.path(), {kClock});
  auto took = std::chrono::steady_clock::now() - begin;
  EXPECT_EQ(r.exitStatus, 0);
  return {readFile("IMPORT.MSG"), std::chrono::duration_cast<std::chrono::microseconds>(took)};
}

/// The names the server made in the working directory: its scratch
/// directories and its progress file.
std::vector<std::string> serverLeftovers() {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) {
    std::string name = e.path().filename().string();
    if (name.rfind(".tolbek-", 0) == 0) names.push_back(name);
  }
  return names;
}

bool scratchDirectoryLeft() {
  for (const auto& e : fs::directory_iterator(".")) {
    if (e.path().filename().string().rfind(".tolbek-", 0) == 0 && e.is_directory()) return true;
  }
  return false;
}

/// True when prefix is the reference cut after one of its messages.
bool isWholeMessagePrefix(const std::string& prefix, const std::string& reference) {
  if (prefix.empty()) return true;
  if (reference.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::string_view m : splitReplyMessages(reference)) {
    if (static_cast<std::size_t>(m.data() + m.size() - reference.data()) == prefix.size()) {
      return true;
    }
  }
  return false;
}

/// After a kill: true when it came inside the short append of one request's
/// replies, the one moment the reply file may hold part of a message (the
/// next run cuts it back).
bool killedInsideAnAppend(const std::string& reply) {
  std::optional<Progress> record = parseProgress(readFile(kProgressFile));
  return record && record->hasReply && reply.size() > record->replyLength;
}

/// Starts a run, kills it after a random delay within the time of one
/// uninterrupted run, and checks what the kill left: whole messages only,
/// but for a kill inside an append. Returns whether it was one.
bool killAtRandom(const std::string& dir, std::mt19937& random, std::chrono::microseconds within) {
  // The start of the process takes part of that time, and the end more.
  std::uniform_int_distribution<long> delay(0, static_cast<long>(within.count()) * 4 / 5);
  StartedProgram run(TOLBEK_BINARY, dir, {kClock});
  std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
  run.signal(SIGKILL);
  run.wait();
  std::string reply = readFile("IMPORT.MSG");
  bool insideAppend = killedInsideAnAppend(reply);
  if (!insideAppend) {
    EXPECT_EQ(replyShapeFault(reply), "") << reply.size();
  }
  return insideAppend;
}

void expectCleanEnd(const RunResult& r) {
  EXPECT_EQ(r.exitStatus, 0) << r.console;
  EXPECT_FALSE(fileExists("EXPORT.REQ"));
  EXPECT_EQ(serverLeftovers(), std::vector<std::string>{});
}

constexpr int kKills = 6;

TEST(CrashSafety, KilledAtRandomInstantsTheNextRunCompletesTheReplyFileExactly) {
  const std::string requests = mixedRequests();
  const Reference reference = uninterrupted(requests);
  unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (int kill = 0; kill < kKills; ++kill) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", kill " + std::to_string(kill));
    ScopedTempDir dir;
    layStation();
    writeFile("EXPORT.REQ", requests);
    killAtRandom(dir.path(), random, reference.duration);
    RunResult r = runTolbek(dir.path(), {kClock});
    EXPECT_TRUE(readFile("IMPORT.MSG") == reference.reply) << "the replies differ";
    expectCleanEnd(r);
  }
}

TEST(CrashSafety, ReplyFileTakenAwayBetweenTheKillAndTheNextRunHoldsEveryReplyOnce) {
  const std::string requests = mixedRequests();
  const Reference reference = uninterrupted(requests);
  unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (int kill = 0; kill < 3; ++kill) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", kill " + std::to_string(kill));
    ScopedTempDir dir;
    layStation();
    writeFile("EXPORT.REQ", requests);
    // A BBS that honours the reply file's lock never takes it in the middle
    // of an append; the next run repairs that case in place.
    bool taken = !killAtRandom(dir.path(), random, reference.duration) && fileExists("IMPORT.MSG");
    if (taken) fs::rename("IMPORT.MSG", "TAKEN.MSG");
    RunResult r = runTolbek(dir.path(), {kClock});
    std::string both = (taken ? readFile("TAKEN.MSG") : "") + readFile("IMPORT.MSG");
    EXPECT_TRUE(both == reference.reply) << "the replies differ";
    expectCleanEnd(r);
  }
}

TEST(CrashSafety, RequestFileReplacedAfterAKillIsServedFromItsStart) {
  const std::string requests = mixedRequests();
  const std::string replacement =
      crlf(requestMessage("W1ABC", "NEWS.TXT|D") + requestMessage("W1ABC", "*.TXT|W"));
  const Reference reference = uninterrupted(requests);
  const std::string replacementReply = uninterrupted(replacement).reply;
  unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  for (int kill = 0; kill < 2; ++kill) {
    SCOPED_TRACE("seed " + std::to_string(seed) + ", kill " + std::to_string(kill));
    ScopedTempDir dir;
    layStation();
    writeFile("EXPORT.REQ", requests);
    // A BBS that honours the request file's lock exports no new one while a
    // killed run's append is still to be repaired.
    if (killAtRandom(dir.path(), random, reference.duration)) {
      RunResult r = runTolbek(dir.path(), {kClock});
      EXPECT_TRUE(readFile("IMPORT.MSG") == reference.reply) << "the replies differ";
      expectCleanEnd(r);
      continue;
    }
    fs::remove("EXPORT.REQ");
    writeFile("EXPORT.REQ", replacement);
    RunResult r = runTolbek(dir.path(), {kClock});
    std::string reply = readFile("IMPORT.MSG");
    ASSERT_GE(reply.size(), replacementReply.size());
    std::size_t before = reply.size() - replacementReply.size();
    EXPECT_TRUE(reply.compare(before, std::string::npos, replacementReply) == 0);
    EXPECT_TRUE(isWholeMessagePrefix(reply.substr(0, before), reference.reply));
    expectCleanEnd(r);
  }
}

struct StopCase {
  const char* name;
  int sig;
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopSignal : public ::testing::TestWithParam<StopCase> {};

TEST_P(StopSignal, WithdrawsTheRequestBeingServedAndEndsByTheSignal) {
  const std::string requests = longRequests();
  const std::string reference = uninterrupted(requests).reply;
  ScopedTempDir dir;
  layStation();
  writeFile("EXPORT.REQ", requests);
  int status = 0;
  {
    StartedProgram run(TOLBEK_BINARY, dir.path(), {kClock});
    // Stopped once the first request is answered (a bounded wait).
    for (int i = 0; i < 20000 && (!fileExists("IMPORT.MSG") || fs::file_size("IMPORT.MSG") == 0);
         ++i) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    run.signal(GetParam().sig);
    status = run.wait();
  }
  ASSERT_TRUE(WIFSIGNALED(status)) << "wait status " << status;
  EXPECT_EQ(WTERMSIG(status), GetParam().sig);
  std::string reply = readFile("IMPORT.MSG");
  EXPECT_EQ(replyShapeFault(reply), "");
  EXPECT_LT(reply.size(), reference.size());
  EXPECT_TRUE(isWholeMessagePrefix(reply, reference)) << reply.size();
  EXPECT_EQ(readFile("EXPORT.REQ"), requests);
  EXPECT_FALSE(scratchDirectoryLeft());

  RunResult r = runTolbek(dir.path(), {kLaterClock});
  EXPECT_TRUE(readFile("IMPORT.MSG") == reference) << "the replies differ";
  expectCleanEnd(r);
}

INSTANTIATE_TEST_SUITE_P(CrashSafety, StopSignal,
                         ::testing::Values(StopCase{"Term", SIGTERM}, StopCase{"Int", SIGINT},
                                           StopCase{"Hup", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

/// True when strace runs here and may trace (ptrace can be forbidden).
bool straceWorks() {
  if (!fileExists("/usr/bin/strace")) return false;
  RunResult r = runProgram("/usr/bin/strace", ".", {"-o", "/dev/null", "/bin/true"});
  return r.exitStatus == 0;
}

TEST(CrashSafety, ReplyFileIsSyncedOnceBeforeTheRequestFileIsDeleted) {
  if (!straceWorks()) GTEST_SKIP() << "strace is missing or may not trace here";
  ScopedTempDir dir;
  layStation();
  writeFile("EXPORT.REQ", mixedRequests());
  RunResult r = runProgram("/usr/bin/strace", dir.path(),
                           {"-f", "-y", "-e", "trace=fsync,fdatasync,unlink,unlinkat", "-o",
                            dir.path() + ".trace", TOLBEK_BINARY},
                           // The leak check of a sanitizer build cannot run under a tracer.
                           {"ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_EQ(r.exitStatus, 0) << r.console;
  std::string trace = readFile(dir.path() + ".trace");
  fs::remove(dir.path() + ".trace");
  std::vector<std::string> lines;
  for (std::size_t pos = 0; pos < trace.size();) {
    std::size_t end = trace.find('\n', pos);
    if (end == std::string::npos) end = trace.size();
    lines.push_back(trace.substr(pos, end - pos));
    pos = end + 1;
  }
  auto first = [&](auto matches) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (matches(lines[i])) return static_cast<long>(i);
    }
    return -1L;
  };
  auto isSync = [](const std::string& l) { return l.find("fsync(") != std::string::npos; };
  long replySync = first([&](const std::string& l) {
    return isSync(l) && l.find("/IMPORT.MSG>") != std::string::npos;
  });
  long dirSync = first([&](const std::string& l) {
    return isSync(l) && l.find(dir.path() + ">") != std::string::npos;
  });
  long requestGone = first([](const std::string& l) {
    return l.find("unlink") != std::string::npos && l.find("\"EXPORT.REQ\"") != std::string::npos;
  });
  ASSERT_NE(requestGone, -1) << trace;
  ASSERT_NE(replySync, -1) << trace;
  ASSERT_NE(dirSync, -1) << trace;
  EXPECT_LT(replySync, requestGone) << trace;
  EXPECT_LT(dirSync, requestGone) << trace;
  // One sync of the reply file for the whole run, not one per request.
  long replySyncs = 0;
  for (const std::string& l : lines) {
    if (isSync(l) && l.find("/IMPORT.MSG>") != std::string::npos) ++replySyncs;
  }
  EXPECT_EQ(replySyncs, 1) << trace;
}

// A kill between the making of a lock file and the writing of its owner
// would leave a lock that names nobody, which no later run may take over:
// every run after it would wait for it and give up. So a lock is never
// created empty under its own name; it gets that name only holding its owner.
TEST(CrashSafety, LockFilesGetTheirNamesOnlyHoldingTheirOwner) {
  if (!straceWorks()) GTEST_SKIP() << "strace is missing or may not trace here";
  ScopedTempDir dir;
  layStation();
  writeFile("EXPORT.REQ", mixedRequests());
  RunResult r = runProgram("/usr/bin/strace", dir.path(),
                           {"-f", "-e", "trace=open,openat,creat,link,linkat", "-o",
                            dir.path() + ".trace", TOLBEK_BINARY},
                           {"ASAN_OPTIONS=detect_leaks=0"});
  ASSERT_EQ(r.exitStatus, 0) << r.console;
  std::string trace = readFile(dir.path() + ".trace");
  fs::remove(dir.path() + ".trace");
  int named = 0;
  for (std::size_t pos = 0; pos < trace.size();) {
    std::size_t end = trace.find('\n', pos);
    if (end == std::string::npos) end = trace.size();
    std::string line = trace.substr(pos, end - pos);
    pos = end + 1;
    if (line.find(".LCK\"") == std::string::npos) continue;
    bool isLink =
        line.find("link(") != std::string::npos || line.find("linkat(") != std::string::npos;
    EXPECT_FALSE(!isLink && line.find("O_CREAT") != std::string::npos) << line;
    if (isLink && line.find("= 0") != std::string::npos) ++named;
  }
  EXPECT_GE(named, 2) << trace;
}

}  // namespace
}  // namespace tolbek::testing
