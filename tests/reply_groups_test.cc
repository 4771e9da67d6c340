// Groups of requests whose replies reach the reply file in one append, in
// process on real stations. Each run is set beside the same run with every
// request's replies appended alone (groups of one request), which must leave
// the same bytes: where a group ends (a megabyte of replies, 64 requests, two
// seconds of the clock, another reply file, the last request, a broken
// configuration) and what the progress record says after each append; a
// stop or a kill while a group is in hand (nothing of it in the reply file,
// and the next run answers it, byte for byte); and a request whose replies
// are lost in the middle of a group (the requests before it go, the record
// stops at it, and the next run answers it and the rest exactly once).
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "intake/progress.h"
#include "intake/run_cycle.h"
#include "intake/server.h"
#include "reply_shape.h"
#include "support/capturing_env.h"
#include "support/file_size_limit.h"
#include "support/listing_fixture.h"
#include "support/station.h"

namespace tolbek::testing {
namespace {

namespace fs = std::filesystem;

/// What the progress record and the reply file say right after an append.
struct Mark {
  std::string replyPath;
  uint64_t resumeOffset = 0;
  uint32_t bulletins = 0;
  uint64_t replyLength = 0;
  uint64_t lengthThere = 0;  // of the reply file, as the test sees it

  bool operator==(const Mark&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Mark& m) {
  return out << m.replyPath << " resume " << m.resumeOffset << " bulletins " << m.bulletins
             << " length " << m.replyLength << " there " << m.lengthThere;
}

/// The real platform with a clock the test moves, a hook at the start of
/// every cycle (the n-th read of TOLBEK.CNF, from 1), another when the
/// reply file's lock is taken, and a mark taken whenever that lock is
/// released, that is right after each append.
class GroupEnv : public CapturingEnv {
 public:
  int64_t clock = 1766491200;
  std::function<void(GroupEnv&, int)> atCycle;
  std::function<void(int)> atReplyLock;
  std::vector<Mark> marks;

  int64_t now() override { return clock; }
  Opened<TextReader> openTextRead(std::string_view p) override {
    if (p == "TOLBEK.CNF" && atCycle) atCycle(*this, ++cycles_);
    return CapturingEnv::openTextRead(p);
  }
  LockTry takeLockFile(std::string_view p) override {
    LockTry taken = CapturingEnv::takeLockFile(p);
    if (p != "EXPORT.LCK" && atReplyLock) atReplyLock(++replyLocks_);
    return taken;
  }
  void releaseLockFile(std::string_view p) override {
    if (p != "EXPORT.LCK") {
      std::optional<Progress> record = parseProgress(readFile(kProgressFile));
      Mark m;
      if (record && record->hasReply) {
        m = {record->replyPath, record->resumeOffset, record->bulletins.written,
             record->replyLength, 0};
        m.lengthThere = readFile(record->replyPath).size();
      }
      marks.push_back(m);
    }
    CapturingEnv::releaseLockFile(p);
  }

 private:
  int cycles_ = 0;
  int replyLocks_ = 0;
};

constexpr const char* kEarlier = "SP N0OLD < TOLBEK\nAN EARLIER REPLY\n\n/EX\n";

/// A station whose reply file holds an earlier message: a help file, small
/// text files and two of about 600 K (larger ones allowed).
void layStation() {
  StationConfig config;
  config.maxSize = "999";
  writeConfig(config);
  writeFile("TOLBEK.HLP", crlf("NAME|D sends a text file.\n"));
  writeFile("TEXT/NEWS.TXT", textLines(3, "News"));
  writeFile("TEXT/LOG.TXT", textLines(40, "QSO"));
  writeFile("TEXT/LINES.TXT", textLines(400, "Band plan"));
  writeFile("TEXT/BIG1.TXT", textLines(20000, "First big"));
  writeFile("TEXT/BIG2.TXT", textLines(20000, "Second big"));
  writeFile("IMPORT.MSG", crlf(kEarlier));
}

/// Request messages (CR LF) of these titles, every fifth the operator's
/// bulletin, and where each one ends in the request file.
struct Requests {
  std::string text;
  std::vector<uint64_t> ends;
};

Requests requestsOf(const std::vector<std::string>& titles) {
  Requests r;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    if (i % 5 == 4) {
      r.text += crlf(requestMessage("N0OP", "TEXT\\NEWS.TXT|D $>ALL@EU"));
    } else {
      r.text += crlf(requestMessage(i % 2 ? "DL1ABC" : "KA1XYZ", titles[i]));
    }
    r.ends.push_back(r.text.size());
  }
  return r;
}

std::vector<std::string> smallTitles(int n) {
  const char* kinds[] = {"NEWS.TXT|D", "HELLO", "LOG.TXT|D", "*.*|W", "NOPE.TXT|D"};
  std::vector<std::string> titles;
  for (int i = 0; i < n; ++i) titles.push_back(kinds[i % 5]);
  return titles;
}

struct RunSeen {
  int status = -1;
  std::string reply;
  std::string other;
  std::vector<Mark> marks;
  std::string console;
};

/// One run on a fresh station; groupsOfOne appends every request's replies
/// alone; bounds, when given, are the groups' bounds instead.
RunSeen runOnce(const Requests& requests, const std::function<void(GroupEnv&, int)>& atCycle,
                bool groupsOfOne, const std::function<void()>& setUp = nullptr,
                std::optional<GroupBounds> bounds = std::nullopt) {
  ScopedTempDir dir;
  layStation();
  if (setUp) setUp();
  writeFile("EXPORT.REQ", requests.text);
  GroupEnv env;
  env.atCycle = atCycle;
  RunSeen run;
  {
    Server server(env);
    if (groupsOfOne) server.replies.groupBy({.requests = 1});
    if (bounds) server.replies.groupBy(*bounds);
    run.status = runServer(server);
  }
  run.reply = readFile("IMPORT.MSG");
  run.other = readFile(fileExists("TOLBEK.HLP") ? "TOLBEK.HLP" : "OTHER.MSG");
  run.marks = env.marks;
  run.console = env.consoleText();
  return run;
}

/// An append expected after the request of this number (from 1).
struct Append {
  const char* replyFile;
  int after;
};

struct GroupCase {
  const char* name;
  std::vector<std::string> titles;
  std::function<void(GroupEnv&, int)> atCycle;
  int status;
  std::vector<Append> appends;
};

void configureReplyFile(const char* replyFile) {
  StationConfig config;
  config.maxSize = "999";
  config.replyFile = replyFile;
  writeConfig(config);
}

TEST(ReplyGroups, EndWhereTheyMustAndLeaveTheBytesOfRequestsAppendedAlone) {
  std::vector<std::string> big = {"NEWS.TXT|D", "BIG1.TXT|D", "BIG2.TXT|D", "HELLO", "LOG.TXT|D"};
  const GroupCase cases[] = {
      {"the last request ends the group", smallTitles(5), nullptr, 0, {{"IMPORT.MSG", 5}}},
      {"64 requests fill a group",
       smallTitles(70),
       nullptr,
       0,
       {{"IMPORT.MSG", 64}, {"IMPORT.MSG", 70}}},
      {"a megabyte of replies fills a group",
       big,
       nullptr,
       0,
       {{"IMPORT.MSG", 3}, {"IMPORT.MSG", 5}}},
      {"two seconds of the clock end a group",
       smallTitles(6),
       [](GroupEnv& env, int cycle) {
         if (cycle == 3) env.clock += kGroupSeconds;      // the first group's time is up
         if (cycle == 5) env.clock += kGroupSeconds - 1;  // the second's is not yet
       },
       0,
       {{"IMPORT.MSG", 2}, {"IMPORT.MSG", 6}}},
      {"another reply file ends a group",
       smallTitles(6),
       [](GroupEnv&, int cycle) {
         if (cycle == 4) configureReplyFile("OTHER.MSG");
       },
       0,
       {{"IMPORT.MSG", 3}, {"OTHER.MSG", 6}}},
      {"a broken configuration ends the run and the group",
       smallTitles(6),
       [](GroupEnv&, int cycle) {
         if (cycle == 4) writeFile("TOLBEK.CNF", crlf("N0OP ;op\nEXPORT.REQ ;req\n"));
       },
       kExitBrokenSetup,
       {{"IMPORT.MSG", 3}}},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Requests requests = requestsOf(c.titles);
    const RunSeen alone = runOnce(requests, c.atCycle, true);
    const RunSeen grouped = runOnce(requests, c.atCycle, false);
    EXPECT_EQ(grouped.status, c.status);
    EXPECT_EQ(alone.status, c.status);
    EXPECT_TRUE(grouped.reply == alone.reply);
    EXPECT_TRUE(grouped.other == alone.other);
    EXPECT_EQ(replyShapeFault(grouped.reply), "");
    EXPECT_EQ(grouped.console, alone.console);
    // Appended alone, the request of number n left marks[n - 1]; grouped,
    // the record after each append says the same as after its last request.
    ASSERT_EQ(alone.marks.size(), static_cast<std::size_t>(c.appends.back().after));
    std::vector<Mark> expected;
    for (const Append& a : c.appends) {
      Mark m = alone.marks[a.after - 1];
      EXPECT_EQ(m.replyPath, a.replyFile);
      EXPECT_EQ(m.resumeOffset, requests.ends[a.after - 1]);
      EXPECT_EQ(m.replyLength, m.lengthThere);
      expected.push_back(m);
    }
    EXPECT_EQ(grouped.marks, expected);
  }
}

TEST(ReplyGroups, ARequestThatMayReadTheReplyFileSeesTheRepliesBeforeIt) {
  struct ReadCase {
    const char* name;
    std::vector<std::pair<std::string, std::string>> requests;  // sender, title
    std::function<void()> setUp;
  };
  const ReadCase cases[] = {
      {"the operator asks for the reply file",
       {{"KA1XYZ", "NEWS.TXT|D"}, {"N0OP", "IMPORT.MSG|D"}, {"KA1XYZ", "HELLO"}},
       nullptr},
      {"a listing of the reply file's directory",
       {{"KA1XYZ", "HELLO"}, {"DL1ABC", "*.MSG|W"}, {"KA1XYZ", "HELLO"}},
       [] {
         StationConfig config;
         config.textDir = "";
         writeConfig(config);
       }},
      {"the help file is the reply file",
       {{"KA1XYZ", "HELLO"}, {"DL1ABC", "WHAT"}, {"KA1XYZ", "NEWS.TXT|D"}},
       [] {
         StationConfig config;
         config.replyFile = "TOLBEK.HLP";
         writeConfig(config);
       }},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    Requests requests;
    for (const auto& [sender, title] : c.requests) {
      requests.text += crlf(requestMessage(sender, title));
    }
    const RunSeen alone = runOnce(requests, nullptr, true, c.setUp);
    const RunSeen grouped = runOnce(requests, nullptr, false, c.setUp);
    EXPECT_EQ(grouped.status, 0);
    EXPECT_TRUE(grouped.reply == alone.reply) << grouped.reply;
    EXPECT_TRUE(grouped.other == alone.other) << grouped.other;
    // The request that reads it ends the group before it, no other.
    EXPECT_EQ(grouped.marks.size(), 2u);
  }
}

/// The replies of these requests, every request appended alone, and the
/// marks of that run.
RunSeen reference(const Requests& requests) { return runOnce(requests, nullptr, true); }

struct StopCase {
  const char* name;
  int sig;
  int atCycle;      // the signal comes at the start of this cycle, or
  int atReplyLock;  // right after the reply file's lock is taken this often
  int appended;     // the requests whose replies are in the reply file then
};

TEST(ReplyGroups, AStopOrAKillLosesTheGroupInHandWhichTheNextRunAnswers) {
  const Requests requests = requestsOf(smallTitles(70));
  const RunSeen whole = reference(requests);
  ASSERT_EQ(whole.status, 0);
  const StopCase cases[] = {
      {"stopped in the first group", SIGTERM, 40, 0, 0},
      {"stopped in the second group", SIGINT, 67, 0, 64},
      {"killed in the first group", SIGKILL, 40, 0, 0},
      {"killed in the second group", SIGKILL, 67, 0, 64},
      {"killed holding the reply lock for the second append", SIGKILL, 0, 2, 64},
  };
  for (const StopCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    layStation();
    writeFile("EXPORT.REQ", requests.text);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      GroupEnv env;
      env.atCycle = [&](GroupEnv&, int cycle) {
        if (cycle == c.atCycle) ::raise(c.sig);
      };
      env.atReplyLock = [&](int n) {
        if (n == c.atReplyLock) ::raise(c.sig);
      };
      Server server(env);
      ::_exit(runServer(server));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    if (c.sig == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.sig) << status;
    }
    // Nothing of the group in hand reached the reply file.
    const std::string earlier = crlf(kEarlier);
    uint64_t length = c.appended == 0 ? earlier.size() : whole.marks[c.appended - 1].replyLength;
    std::string left = readFile("IMPORT.MSG");
    EXPECT_EQ(left.size(), length);
    EXPECT_EQ(left.compare(0, length, whole.reply, 0, length), 0);
    EXPECT_EQ(readFile("EXPORT.REQ"), requests.text);

    GroupEnv env;
    Server server(env);
    EXPECT_EQ(runServer(server), 0);
    EXPECT_TRUE(readFile("IMPORT.MSG") == whole.reply);
    EXPECT_FALSE(fileExists("EXPORT.REQ"));
    for (const auto& e : fs::directory_iterator(".")) {
      EXPECT_NE(e.path().filename().string().rfind(".tolbek-", 0), 0u) << e.path();
    }
  }
}

TEST(ReplyGroups, ALostReplyInAGroupLetsTheRequestsBeforeItGoAndStopsTheRecordThere) {
  // LINES.TXT's replies do not fit under the limit, and are lost: the other
  // requests' fit.
  const Requests requests =
      requestsOf({"NEWS.TXT|D", "HELLO", "LINES.TXT|1D", "LOG.TXT|1D", "NOPE.TXT|D"});
  const RunSeen whole = reference(requests);
  ASSERT_EQ(whole.status, 0);
  struct Limited {
    int status;
    std::string reply;
    std::vector<Mark> marks;
  };
  auto limitedRun = [&](bool groupsOfOne) {
    ScopedTempDir dir;
    layStation();
    writeFile("EXPORT.REQ", requests.text);
    GroupEnv env;
    env.console();  // made before the limit
    Limited run;
    {
      Server server(env);
      if (groupsOfOne) server.replies.groupBy({.requests = 1});
      FileSizeLimit limit(8192);
      run.status = runServer(server);
    }
    run.reply = readFile("IMPORT.MSG");
    run.marks = env.marks;
    EXPECT_EQ(readFile("EXPORT.REQ"), requests.text);
    EXPECT_NE(env.consoleText().find("Can't write reply file IMPORT.MSG"), std::string::npos);

    // The next run, with room, answers LINES.TXT and what follows it once.
    GroupEnv after;
    Server server(after);
    EXPECT_EQ(runServer(server), 0);
    EXPECT_TRUE(readFile("IMPORT.MSG") == whole.reply);
    return run;
  };
  const Limited alone = limitedRun(true);
  const Limited grouped = limitedRun(false);
  EXPECT_EQ(grouped.status, 255);
  EXPECT_EQ(alone.status, 255);
  EXPECT_TRUE(grouped.reply == alone.reply);
  EXPECT_EQ(replyShapeFault(grouped.reply), "");
  // The first two requests went before the lost one, and the record stays
  // before it, also after the group of the requests after it went.
  ASSERT_EQ(grouped.marks.size(), 2u);
  EXPECT_EQ(grouped.marks[0].resumeOffset, requests.ends[1]);
  EXPECT_EQ(grouped.marks[0], whole.marks[1]);
  EXPECT_EQ(grouped.marks[1].resumeOffset, requests.ends[1]);
  EXPECT_EQ(grouped.marks[1].replyLength, whole.marks[1].replyLength);
  ASSERT_FALSE(alone.marks.empty());
  EXPECT_EQ(alone.marks.back().resumeOffset, requests.ends[1]);
}

// ---- requests that go on straight in the reply file ----

TEST(ReplyGroups, RequestsPastTheStraightBoundLeaveTheBytesAndRecordsOfRequestsAppendedAlone) {
  // Past 5,000 bytes a request's replies go on in the reply file: the big
  // files and LINES.TXT do, each with the small request before it.
  const Requests requests =
      requestsOf({"NEWS.TXT|D", "BIG1.TXT|D", "LOG.TXT|D", "BIG2.TXT|D", "HELLO", "LINES.TXT|D"});
  const RunSeen alone = runOnce(requests, nullptr, true);
  const RunSeen straight =
      runOnce(requests, nullptr, false, nullptr, GroupBounds{.straight = 5000});
  EXPECT_EQ(straight.status, 0);
  EXPECT_TRUE(straight.reply == alone.reply);
  EXPECT_EQ(replyShapeFault(straight.reply), "");
  EXPECT_EQ(straight.console, alone.console);
  // The reply file's lock is let go once a straight request has ended, and
  // the record then says what it says after that request appended alone.
  ASSERT_EQ(alone.marks.size(), 6u);
  EXPECT_EQ(straight.marks, (std::vector<Mark>{alone.marks[1], alone.marks[3], alone.marks[5]}));
  for (const Mark& m : straight.marks) EXPECT_EQ(m.replyLength, m.lengthThere);
}

/// GroupEnv with a signal raised at the n-th archive opened.
class ArchiveSignalEnv : public GroupEnv {
 public:
  ArchiveSignalEnv(int sig, int atArchive) : sig_(sig), atArchive_(atArchive) {}
  Opened<ByteReader> openBytes(std::string_view p) override {
    if (++archives_ == atArchive_) ::raise(sig_);
    return GroupEnv::openBytes(p);
  }

 private:
  int sig_;
  int atArchive_;
  int archives_ = 0;
};

TEST(ReplyGroups, AStopOrAKillInAStraightRequestLeavesNoneOfItAfterTheNextRun) {
  // A listing with member lists of 1,000 plain files and then 30 archives
  // goes on straight once its entries of the files are out; the signal
  // comes at its 20th archive.
  auto archives = [] {
    for (int i = 0; i < 1000; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "BIN/F%04d.BIN", i);
      writeFile(name, "x");
    }
    for (int i = 0; i < 30; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "BIN/Z%02d.ZIP", i);
      writeFile(name, zipArchive({{.name = "README.TXT", .size = 5, .data = "hello"},
                                  {.name = "PROGRAM.EXE", .size = 3, .data = "abc"}}));
    }
  };
  const Requests requests = requestsOf({"NEWS.TXT|D", "*.*|YW/V", "LOG.TXT|D"});
  const RunSeen whole = runOnce(requests, nullptr, true, archives);
  ASSERT_EQ(whole.status, 0);
  ASSERT_EQ(whole.marks.size(), 3u);
  for (int sig : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(sig);
    ScopedTempDir dir;
    layStation();
    archives();
    writeFile("EXPORT.REQ", requests.text);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ArchiveSignalEnv env(sig, 20);
      Server server(env);
      server.replies.groupBy({.straight = 1000});
      ::_exit(runServer(server));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    const uint64_t afterNews = whole.marks[0].replyLength;
    std::optional<Progress> record = parseProgress(readFile(kProgressFile));
    ASSERT_TRUE(record && record->hasReply);
    EXPECT_EQ(record->resumeOffset, requests.ends[0]);
    EXPECT_EQ(record->replyLength, afterNews);
    const std::string left = readFile("IMPORT.MSG");
    if (sig == SIGKILL) {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
      // Part of the listing is there, past what the record says.
      EXPECT_GT(left.size(), afterNews);
    } else {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + sig) << status;
      // The listing begun was cut back.
      EXPECT_EQ(left.size(), afterNews);
    }
    EXPECT_EQ(left.compare(0, afterNews, whole.reply, 0, afterNews), 0);

    GroupEnv env;
    Server server(env);
    EXPECT_EQ(runServer(server), 0);
    EXPECT_TRUE(readFile("IMPORT.MSG") == whole.reply);
    EXPECT_FALSE(fileExists("EXPORT.REQ"));
  }
}

}  // namespace
}  // namespace tolbek::testing
