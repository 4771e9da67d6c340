// Lock files end to end, as packet BBSs use them: build/tolbek holds the
// request file's lock ("EXPORT.LCK") from opening the file to deleting it
// and the reply file's ("IMPORT.LCK") while it appends, waits for another
// program's, takes over one left over, and leaves none of its own behind,
// whether the run ends, is stopped or is killed.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>

#include "e2e_util.h"
#include "intake/progress.h"
#include "platform/posix_env.h"

namespace tolbek::testing {
namespace {

const std::string kText = crlf("read me\n");

/// A station with one request for README.TXT; returns the request file's bytes.
std::string layOutStation(StationConfig config = {}) {
  writeConfig(config);
  writeFile("TEXT/README.TXT", kText);
  std::string requests = crlf(requestMessage("N0CALL", "README.TXT|D"));
  writeFile(config.requestFile, requests);
  return requests;
}

std::string answered() { return head("N0CALL", "TXT XFR => README.TXT") + kText + crlf("\n/EX\n"); }

/// The names of the working directory that end in ".lck" in any case.
std::vector<std::string> lockFiles() {
  std::vector<std::string> names;
  DIR* d = opendir(".");
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name.size() > 4) {
      std::string ext = name.substr(name.size() - 4);
      for (char& c : ext) c = static_cast<char>(tolower(c));
      if (ext == ".lck") names.push_back(name);
    }
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

void makeOld(const std::string& path) {
  struct timespec times[2];
  times[0].tv_sec = times[1].tv_sec = std::time(nullptr) - 2 * 3600;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

/// The id of a process that has ended.
pid_t endedProcess() {
  pid_t pid = fork();
  if (pid == 0) _exit(0);
  int status = 0;
  waitpid(pid, &status, 0);
  return pid;
}

TEST(LockFilesE2e, ForeignLockIsWaitedForThenTheRunGoesOn) {
  for (const std::string lock : {"EXPORT.LCK", "IMPORT.LCK"}) {
    ScopedTempDir dir;
    layOutStation();
    writeFile(lock, "");
    WatchedProgram run(TOLBEK_BINARY, dir.path(), {"TOLBEK_LOCK_WAIT=60"});
    ASSERT_TRUE(run.readUntil(crlf("\nWaiting for " + lock + ": another program holds it\n")))
        << lock;
    // Nothing is written while it waits; the request file is its own.
    EXPECT_EQ(readFile("IMPORT.MSG"), "") << lock;
    EXPECT_TRUE(fileExists("EXPORT.REQ")) << lock;
    if (lock == "IMPORT.LCK") {
      EXPECT_EQ(readFile("EXPORT.LCK").rfind("tolbek ", 0), 0u);
    }
    ASSERT_EQ(unlink(lock.c_str()), 0);
    RunResult r = run.finish();
    EXPECT_EQ(r.exitStatus, 0) << lock << r.console;
    EXPECT_EQ(readFile("IMPORT.MSG"), answered()) << lock;
    EXPECT_FALSE(fileExists("EXPORT.REQ")) << lock;
    EXPECT_EQ(lockFiles(), std::vector<std::string>{}) << lock;
  }
}

TEST(LockFilesE2e, LeftOverLocksAreTakenOver) {
  const struct {
    const char* lock;
    std::string content;
    bool old;
  } cases[] = {
      {"EXPORT.LCK", "", true},
      {"IMPORT.LCK", "", true},
      {"EXPORT.LCK", "tolbek " + std::to_string(endedProcess()) + "\n", false},
      {"IMPORT.LCK", "tolbek " + std::to_string(endedProcess()) + "\n", false},
  };
  for (const auto& c : cases) {
    ScopedTempDir dir;
    layOutStation();
    writeFile(c.lock, c.content);
    if (c.old) makeOld(c.lock);
    RunResult r = runTolbek(dir.path(), {"TOLBEK_LOCK_WAIT=0"});
    EXPECT_EQ(r.exitStatus, 0) << c.lock << r.console;
    EXPECT_NE(r.console.find(
                  crlf("\nTook over " + std::string(c.lock) + ", left by a program that ended\n")),
              std::string::npos)
        << r.console;
    EXPECT_EQ(readFile("IMPORT.MSG"), answered()) << c.lock;
    EXPECT_EQ(lockFiles(), std::vector<std::string>{}) << c.lock;
  }
}

TEST(LockFilesE2e, LockThatStaysMeansNothingWrittenAndStatus3) {
  for (const std::string lock : {"EXPORT.LCK", "IMPORT.LCK"}) {
    ScopedTempDir dir;
    std::string requests = layOutStation();
    // Another program's lock, made just now: not left over.
    writeFile(lock, "held by the BBS\n");
    RunResult r = runTolbek(dir.path(), {"TOLBEK_LOCK_WAIT=0"});
    EXPECT_EQ(r.exitStatus, 3) << lock << r.console;
    EXPECT_NE(r.console.find(crlf("\n" + lock + " is still held after 0 s\a\n" +
                                  "\nNothing more written: EXPORT.REQ is kept\a\n")),
              std::string::npos)
        << r.console;
    EXPECT_EQ(readFile("IMPORT.MSG"), "") << lock;
    EXPECT_EQ(readFile("EXPORT.REQ"), requests) << lock;
    EXPECT_EQ(readFile(lock), "held by the BBS\n") << lock;
    EXPECT_EQ(lockFiles(), std::vector<std::string>{lock});

    // Once the lock has gone, the next run answers the request once.
    ASSERT_EQ(unlink(lock.c_str()), 0);
    EXPECT_EQ(runTolbek(dir.path(), {"TOLBEK_LOCK_WAIT=0"}).exitStatus, 0);
    EXPECT_EQ(readFile("IMPORT.MSG"), answered()) << lock;
    EXPECT_EQ(lockFiles(), std::vector<std::string>{});
  }
}

TEST(LockFilesE2e, LockNamesFollowTheCaseOfTheTypedNames) {
  ScopedTempDir dir;
  StationConfig config;
  config.requestFile = "export.req";
  config.replyFile = "import.msg";
  layOutStation(config);
  // The BBS's lock in another case is the same lock.
  writeFile("IMPORT.LCK", "");
  WatchedProgram run(TOLBEK_BINARY, dir.path(), {"TOLBEK_LOCK_WAIT=60"});
  ASSERT_TRUE(run.readUntil("Waiting for import.lck"));
  EXPECT_EQ(lockFiles(), (std::vector<std::string>{"IMPORT.LCK", "export.lck"}));
  ASSERT_EQ(unlink("IMPORT.LCK"), 0);
  RunResult r = run.finish();
  EXPECT_EQ(r.exitStatus, 0) << r.console;
  EXPECT_EQ(readFile("import.msg"), answered());
  EXPECT_EQ(lockFiles(), std::vector<std::string>{});
}

TEST(LockFilesE2e, RequestAndReplyFilesOfOneNameShareOneLock) {
  ScopedTempDir dir;
  StationConfig config;
  config.replyFile = "EXPORT.MSG";  // its lock is EXPORT.LCK, as the request file's
  layOutStation(config);
  RunResult r = runTolbek(dir.path(), {"TOLBEK_LOCK_WAIT=0"});
  EXPECT_EQ(r.exitStatus, 0) << r.console;
  EXPECT_EQ(readFile("EXPORT.MSG"), answered());
  EXPECT_EQ(lockFiles(), std::vector<std::string>{});
}

TEST(LockFilesE2e, StoppedRunRemovesItsLockAndTheNextRunTakesOverAKilledOne) {
  for (int sig : {SIGTERM, SIGKILL}) {
    ScopedTempDir dir;
    std::string requests = layOutStation();
    writeFile("IMPORT.LCK", "");
    WatchedProgram run(TOLBEK_BINARY, dir.path(), {"TOLBEK_LOCK_WAIT=60"});
    ASSERT_TRUE(run.readUntil("Waiting for IMPORT.LCK"));
    run.signal(sig);
    RunResult stopped = run.finish();
    EXPECT_EQ(stopped.exitStatus, 128 + sig);
    EXPECT_EQ(readFile("EXPORT.REQ"), requests);
    EXPECT_EQ(readFile("IMPORT.MSG"), "");
    // A stopped run removes its own lock; a killed one cannot.
    std::vector<std::string> left = {"IMPORT.LCK"};
    if (sig == SIGKILL) left.insert(left.begin(), "EXPORT.LCK");
    EXPECT_EQ(lockFiles(), left) << sig;

    ASSERT_EQ(unlink("IMPORT.LCK"), 0);
    RunResult next = runTolbek(dir.path(), {"TOLBEK_LOCK_WAIT=0"});
    EXPECT_EQ(next.exitStatus, 0) << next.console;
    EXPECT_EQ(next.console.find("Took over") != std::string::npos, sig == SIGKILL) << next.console;
    EXPECT_EQ(readFile("IMPORT.MSG"), answered());
    EXPECT_EQ(lockFiles(), std::vector<std::string>{});
  }
}

// What a run killed inside its append leaves: part of a reply at the end of
// the reply file, its progress record, and its locks, which keep the BBS
// from importing the part. The next run cuts the part away under the reply
// file's lock, taken over, and answers the requests whole; while the BBS
// holds the lock, it cuts nothing and writes nothing.
TEST(LockFilesE2e, RepairAfterAKilledAppendIsMadeUnderTheReplyLock) {
  for (bool bbsHoldsIt : {false, true}) {
    ScopedTempDir dir;
    std::string requests = layOutStation();
    const std::string partial = "SP N0CALL < TOLBEK\r\nTXT XF";
    writeFile("IMPORT.MSG", partial);
    PosixEnv env;
    Progress killed;
    killed.request = *env.identifyFile("EXPORT.REQ");
    killed.hasReply = true;
    killed.replyPath = "IMPORT.MSG";
    killed.reply = *env.identifyFile("IMPORT.MSG");
    writeFile(kProgressFile, formatProgress(killed));
    const std::string dead = "tolbek " + std::to_string(endedProcess()) + "\n";
    writeFile("EXPORT.LCK", dead);
    writeFile("IMPORT.LCK", bbsHoldsIt ? "" : dead);

    RunResult r = runTolbek(dir.path(), {"TOLBEK_LOCK_WAIT=0"});
    if (bbsHoldsIt) {
      EXPECT_EQ(r.exitStatus, 3) << r.console;
      EXPECT_EQ(readFile("IMPORT.MSG"), partial);
      EXPECT_EQ(readFile("EXPORT.REQ"), requests);
      EXPECT_EQ(lockFiles(), std::vector<std::string>{"IMPORT.LCK"});
    } else {
      EXPECT_EQ(r.exitStatus, 0) << r.console;
      EXPECT_NE(r.console.find("Took over IMPORT.LCK"), std::string::npos) << r.console;
      EXPECT_EQ(readFile("IMPORT.MSG"), answered());
      EXPECT_FALSE(fileExists("EXPORT.REQ"));
      EXPECT_EQ(lockFiles(), std::vector<std::string>{});
    }
  }
}

}  // namespace
}  // namespace tolbek::testing
