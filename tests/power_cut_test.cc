// Power cuts under a whole run, in process, on a model of the disk: the
// PowerCutEnv keeps apart what the run wrote and what it put on stable
// storage. A file's bytes are on storage once syncFile took them; an entry
// of the working directory (a file made or removed there) once
// syncDirectoryOf took that directory; everything before the run is on
// storage. A cut at step N of a run (before its N-th call of the platform)
// leaves the disk as storage held it then: unsynced bytes and entries are
// gone, a removed file whose removal was not synced is back (the same
// file), and directories the run made are empty. After a cut at every step
// of a small run, one normal run must leave the reply file as one
// uninterrupted run does, of whole messages, with no request file and no
// scratch; and a cut right after that normal run must lose no reply. A
// reply file that cannot be synced keeps the request file.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>

#include "intake/run_cycle.h"
#include "intake/server.h"
#include "platform/posix_env.h"
#include "reply_shape.h"
#include "support/forwarding_env.h"
#include "support/station.h"

namespace tolbek::testing {
namespace {

namespace fs = std::filesystem;

/// What stable storage holds of the working directory.
struct Storage {
  std::set<std::string> entries;             // names in the directory
  std::map<std::string, std::string> bytes;  // the synced bytes of files
  std::set<std::string> directories;         // entries that are directories
};

/// The names of the working directory now.
std::set<std::string> namesHere() {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(".")) names.insert(e.path().filename().string());
  return names;
}

/// The name of the working directory's entry that a DOS path without a
/// directory part names; empty for any other path.
std::string entryOf(std::string_view dosPath) {
  if (dosPath.find_first_of("\\/:") != std::string_view::npos) return "";
  return std::string(dosPath);
}

class PowerCutEnv : public ForwardingEnv {
 public:
  /// keepDir: a directory on the same file system, outside the station,
  /// where removed files stay reachable (so a cut can bring the same file back).
  explicit PowerCutEnv(std::string keepDir)
      : ForwardingEnv(real_),
        real_(CalendarDate{2024, 12, 21}),
        keepDir_(std::move(keepDir)),
        consoleFd_(::open("/dev/null", O_WRONLY | O_CLOEXEC)),
        console_(consoleFd_, -1, false) {
    for (const std::string& name : namesHere()) {
      storage_.entries.insert(name);
      if (fs::is_directory(name)) {
        storage_.directories.insert(name);
      } else {
        storage_.bytes[name] = readFile(name);
      }
    }
    atStart_ = storage_;
  }
  ~PowerCutEnv() override {
    if (consoleFd_ >= 0) ::close(consoleFd_);
  }

  /// The step before which the cut comes; 0 for a run without a cut.
  int cutAt = 0;
  /// The steps of the run so far, and what storage held at the cut.
  int steps = 0;
  Storage atCut;
  /// The order of the calls that put things on storage or remove files.
  std::vector<std::string> durabilityCalls;

  /// Storage as it is now, as a cut right now would leave it.
  const Storage& storage() const { return storage_; }

  /// Makes the working directory what `held` says storage held.
  void restore(const Storage& held) {
    for (const std::string& name : namesHere()) {
      if (!held.entries.count(name)) fs::remove_all(name);
    }
    for (const std::string& name : held.entries) {
      if (!fs::exists(fs::symlink_status(name)) && fs::exists(keepDir_ + "/" + name)) {
        fs::create_hard_link(keepDir_ + "/" + name, name);
      }
      if (held.directories.count(name)) {
        if (!fs::exists(name)) fs::create_directory(name);
        // A directory the run made never had its own entries synced.
        if (!atStart_.entries.count(name) && fs::is_directory(name)) {
          for (const auto& e : fs::directory_iterator(name)) fs::remove_all(e.path());
        }
        continue;
      }
      if (!fs::exists(name)) continue;
      auto synced = held.bytes.find(name);
      std::string want = synced == held.bytes.end() ? std::string() : synced->second;
      if (readFile(name) != want) rewriteInPlace(name, want);
    }
  }

  Opened<TextReader> openTextRead(std::string_view p) override {
    step();
    return target_.openTextRead(p);
  }
  Opened<TextWriter> openTextWrite(std::string_view p) override {
    step();
    return target_.openTextWrite(p);
  }
  Opened<TextWriter> openTextAppend(std::string_view p) override {
    step();
    return target_.openTextAppend(p);
  }
  Opened<ByteReader> openBytes(std::string_view p) override {
    step();
    return target_.openBytes(p);
  }
  std::unique_ptr<DirSearch> findFiles(std::string_view p, uint8_t a) override {
    step();
    return target_.findFiles(p, a);
  }
  bool removeFile(std::string_view p) override {
    step();
    std::string name = entryOf(p);
    if (!name.empty() && fs::is_regular_file(name)) {
      fs::remove(keepDir_ + "/" + name);
      fs::create_hard_link(name, keepDir_ + "/" + name);
    }
    durabilityCalls.push_back("remove " + std::string(p));
    return target_.removeFile(p);
  }
  std::string makeScratchDir(std::string_view p) override {
    step();
    return target_.makeScratchDir(p);
  }
  bool makeNamedScratchDir(std::string_view p) override {
    step();
    return target_.makeNamedScratchDir(p);
  }
  void removeScratchDir(std::string_view p) override {
    step();
    target_.removeScratchDir(p);
  }
  Opened<StageFile> createStageFile(std::string_view p) override {
    step();
    return target_.createStageFile(p);
  }
  Opened<RecordFile> openRecordFile(std::string_view p) override {
    step();
    return target_.openRecordFile(p);
  }
  std::optional<FileIdentity> identifyFile(std::string_view p) override {
    step();
    return target_.identifyFile(p);
  }
  bool cutFile(std::string_view p, const FileIdentity& expected, uint64_t length) override {
    step();
    return target_.cutFile(p, expected, length);
  }
  bool syncFile(std::string_view p) override {
    step();
    durabilityCalls.push_back("sync " + std::string(p));
    if (!target_.syncFile(p)) return false;
    std::string name = entryOf(p);
    if (!name.empty()) storage_.bytes[name] = readFile(name);
    return true;
  }
  bool syncDirectoryOf(std::string_view p) override {
    step();
    durabilityCalls.push_back("sync the directory of " + std::string(p));
    if (!target_.syncDirectoryOf(p)) return false;
    if (entryOf(p).empty()) return true;  // only the working directory is modelled
    storage_.entries = namesHere();
    storage_.directories.clear();
    for (const std::string& name : storage_.entries) {
      if (fs::is_directory(name)) storage_.directories.insert(name);
    }
    return true;
  }
  TextWriter& console() override { return console_; }

 private:
  void step() {
    if (++steps == cutAt) atCut = storage_;
  }
  static void rewriteInPlace(const std::string& name, const std::string& bytes) {
    int fd = ::open(name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(fd);
  }

  PosixEnv real_;
  std::string keepDir_;
  int consoleFd_;
  TextWriter console_;
  Storage storage_;
  Storage atStart_;
};

int runIn(Env& env, const GroupBounds& bounds = {}) {
  Server server(env);
  server.replies.groupBy(bounds);
  return runServer(server);
}

/// A small station: a reply file with an earlier message, a text file sent
/// whole and in parts, a binary file, a listing and a command error.
std::string layStation() {
  StationConfig config;
  config.defaultPartSize = "1";
  writeConfig(config);
  std::string log;
  for (int i = 1; i <= 60; ++i) log += "QSO " + std::to_string(i) + " on 14.074 MHz\n";
  writeFile("TEXT/LOG.TXT", crlf(log));
  writeFile("TEXT/NEWS.TXT", crlf("News of the week\n"));
  std::string binary;
  for (int i = 0; i < 3000; ++i) binary += static_cast<char>((i * 131) & 0xFF);
  writeFile("BIN/PROG.BIN", binary);
  writeFile("IMPORT.MSG", crlf("SP N0OLD < TOLBEK\nOLD REPLY\n\n/EX\n"));
  std::string requests =
      crlf(requestMessage("N0CALL", "NEWS.TXT|D") + requestMessage("N0CALL", "LOG.TXT|D") +
           requestMessage("DL1ABC", "PROG.BIN|YD") + requestMessage("G4XYZ", "*.*|W") +
           requestMessage("N0CALL", "HELLO"));
  writeFile("EXPORT.REQ", requests);
  return requests;
}

std::string serverLeftover() {
  for (const std::string& name : namesHere()) {
    if (name.rfind(".tolbek-", 0) == 0) return name;
  }
  return "";
}

struct Uninterrupted {
  std::string reply;
  int steps = 0;
  std::vector<std::string> durabilityCalls;
};

Uninterrupted uninterrupted(const GroupBounds& bounds = {}) {
  ScopedTempDir keep;
  ScopedTempDir dir;
  layStation();
  PowerCutEnv env(keep.path());
  EXPECT_EQ(runIn(env, bounds), 0);
  return {readFile("IMPORT.MSG"), env.steps, env.durabilityCalls};
}

TEST(PowerCut, TheReplyFileIsOnStorageBeforeTheRequestFileGoes) {
  const Uninterrupted run = uninterrupted();
  auto at = [&](const std::string& call) {
    for (std::size_t i = 0; i < run.durabilityCalls.size(); ++i) {
      if (run.durabilityCalls[i] == call) return static_cast<long>(i);
    }
    return -1L;
  };
  long replyData = at("sync IMPORT.MSG");
  long replyEntry = at("sync the directory of IMPORT.MSG");
  long requestGone = at("remove EXPORT.REQ");
  ASSERT_NE(requestGone, -1);
  EXPECT_NE(replyData, -1);
  EXPECT_NE(replyEntry, -1);
  EXPECT_LT(replyData, requestGone);
  EXPECT_LT(replyEntry, requestGone);
  // The reply file's data goes to storage once for the run, not per request.
  long replySyncs = 0;
  for (const std::string& call : run.durabilityCalls) replySyncs += call == "sync IMPORT.MSG";
  EXPECT_EQ(replySyncs, 1);
}

TEST(PowerCut, AtEveryStepOfARunTheNextRunAnswersEveryRequestOnce) {
  // Staged as usual, and with the larger requests going on straight in the
  // reply file (past 1,000 bytes: the text and the binary sent in parts).
  for (const GroupBounds& bounds : {GroupBounds{}, GroupBounds{.straight = 1000}}) {
    SCOPED_TRACE(bounds.straight == kStraightBytes ? "staged" : "straight");
    const Uninterrupted reference = uninterrupted(bounds);
    ASSERT_GT(reference.steps, 10);
    for (int cut = 1; cut <= reference.steps + 1; ++cut) {
      SCOPED_TRACE("power cut before step " + std::to_string(cut));
      ScopedTempDir keep;
      ScopedTempDir dir;
      const std::string requests = layStation();
      {
        PowerCutEnv env(keep.path());
        env.cutAt = cut;
        runIn(env, bounds);
        // A cut after the run's last step takes the disk as the run left it.
        env.restore(cut <= env.steps ? env.atCut : env.storage());
      }
      PowerCutEnv after(keep.path());
      EXPECT_EQ(runIn(after), 0);
      std::string reply = readFile("IMPORT.MSG");
      EXPECT_EQ(replyShapeFault(reply), "");
      EXPECT_TRUE(reply == reference.reply) << reply;
      EXPECT_FALSE(fileExists("EXPORT.REQ"));
      EXPECT_EQ(serverLeftover(), "");

      // A cut right after that run loses no reply, and the run after it
      // answers nothing twice.
      after.restore(after.storage());
      EXPECT_TRUE(readFile("IMPORT.MSG") == reference.reply);
      PowerCutEnv again(keep.path());
      EXPECT_EQ(runIn(again), 0);
      EXPECT_TRUE(readFile("IMPORT.MSG") == reference.reply);
      EXPECT_EQ(serverLeftover(), "");
      if (::testing::Test::HasFailure()) return;
    }
  }
}

/// A disk whose sync of the reply file fails (an I/O error under it).
class FailingReplySyncEnv : public PowerCutEnv {
 public:
  using PowerCutEnv::PowerCutEnv;
  bool syncFile(std::string_view p) override {
    if (p == "IMPORT.MSG") return false;
    return PowerCutEnv::syncFile(p);
  }
};

TEST(PowerCut, AReplyFileThatCannotBeSyncedKeepsTheRequestFile) {
  const Uninterrupted reference = uninterrupted();
  ScopedTempDir keep;
  ScopedTempDir dir;
  const std::string requests = layStation();
  {
    FailingReplySyncEnv env(keep.path());
    EXPECT_EQ(runIn(env), 255);
  }
  EXPECT_EQ(readFile("EXPORT.REQ"), requests);
  EXPECT_TRUE(readFile("IMPORT.MSG") == reference.reply);
  // Every request is answered already: the next run only ends the work.
  PowerCutEnv after(keep.path());
  EXPECT_EQ(runIn(after), 0);
  EXPECT_TRUE(readFile("IMPORT.MSG") == reference.reply);
  EXPECT_FALSE(fileExists("EXPORT.REQ"));
  EXPECT_EQ(serverLeftover(), "");
}

}  // namespace
}  // namespace tolbek::testing
