// A text file request on the real platform whose file changes between the
// search that finds it and the open that sends it (the open takes the file
// where the search found it): the request is answered with whole messages,
// from the file as it is at the open, and a file that is gone or is no
// regular file any more is answered as not found, without blocking.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "e2e_util.h"
#include "intake/run_cycle.h"
#include "intake/server.h"
#include "platform/posix_env.h"
#include "reply_shape.h"
#include "support/capturing_env.h"

namespace tolbek::testing {
namespace {

/// A search that runs a change once, right after its first entry.
class ChangingSearch : public DirSearch {
 public:
  ChangingSearch(std::unique_ptr<DirSearch> inner, std::function<void()>& change)
      : inner_(std::move(inner)), change_(change) {}
  bool findNext(FindData& out) override {
    if (!inner_->findNext(out)) return false;
    if (change_) std::exchange(change_, nullptr)();
    return true;
  }
  FoundPlace placeOfLast() const override { return inner_->placeOfLast(); }

 private:
  std::unique_ptr<DirSearch> inner_;
  std::function<void()>& change_;
};

/// The real platform, the console in CONSOLE.TXT, and a change made after the
/// first entry that a search in the area finds.
class ChangingEnv : public PosixEnv {
 public:
  ChangingEnv(std::string area, std::function<void()> change)
      : PosixEnv(CalendarDate{2024, 12, 21}), area_(std::move(area)), change_(std::move(change)) {}

  std::unique_ptr<DirSearch> findFiles(std::string_view p, uint8_t a) override {
    std::unique_ptr<DirSearch> inner = PosixEnv::findFiles(p, a);
    if (p.substr(0, area_.size()) != area_) return inner;
    return std::make_unique<ChangingSearch>(std::move(inner), change_);
  }
  TextWriter& console() override { return console_.writer(); }
  std::string consoleText() { return console_.text(); }

 private:
  std::string area_;
  std::function<void()> change_;
  ConsoleFile console_{"CONSOLE.TXT"};
};

struct ChangeCase {
  const char* name;
  std::function<void()> change;
  std::string reply;  // the whole reply file
  bool sent;          // else the console says it cannot be opened
};

std::vector<ChangeCase> changeCases() {
  const std::string sent = head("N0CALL", "TXT XFR => LOG.TXT");
  const std::string none = noneFound("N0CALL", "TXT XFR => LOG.TXT");
  return {
      {"Unchanged", [] {}, sent + crlf("one\n\n/EX\n"), true},
      {"ReplacedByAnotherFile",
       [] {
         writeFile("TEXT/next", crlf("two\n"));
         ASSERT_EQ(::rename("TEXT/next", "TEXT/log.txt"), 0);
       },
       sent + crlf("two\n\n/EX\n"), true},
      {"Grown", [] { writeFile("TEXT/log.txt", crlf("one\nmore\n")); },
       sent + crlf("one\nmore\n\n/EX\n"), true},
      {"Removed", [] { ASSERT_EQ(::unlink("TEXT/log.txt"), 0); }, none, false},
      {"ReplacedByAFifo",
       [] {
         ASSERT_EQ(::unlink("TEXT/log.txt"), 0);
         ASSERT_EQ(::mkfifo("TEXT/log.txt", 0644), 0);
       },
       none, false},
      {"ReplacedByADirectory",
       [] {
         ASSERT_EQ(::unlink("TEXT/log.txt"), 0);
         makeDir("TEXT/log.txt");
       },
       none, false},
  };
}

class FileChangesAfterItsSearch : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(FileChangesAfterItsSearch, IsSentAsItIsAtTheOpen) {
  const ChangeCase& c = GetParam();
  // The area as a directory, and as a link to it.
  for (std::string area : {"TEXT\\", "LINKED\\"}) {
    SCOPED_TRACE(area);
    ScopedTempDir dir;
    StationConfig config;
    config.textDir = area;
    writeConfig(config);
    writeFile("TEXT/log.txt", crlf("one\n"));  // found ignoring case
    ::rmdir("LINKED");                         // made by writeConfig
    ASSERT_EQ(::symlink("TEXT", "linked"), 0);
    writeFile("EXPORT.REQ", crlf(requestMessage("N0CALL", "LOG.TXT|D")));
    ChangingEnv env(area, c.change);
    Server server(env);
    EXPECT_EQ(runServer(server), 0);
    std::string reply = readFile("IMPORT.MSG");
    EXPECT_EQ(replyShapeFault(reply), "") << reply;
    EXPECT_EQ(reply, c.reply);
    const std::string console = env.consoleText();
    EXPECT_EQ(console.find("Can't open " + area + "LOG.TXT") == std::string::npos, c.sent)
        << console;
    EXPECT_NE(console.find("SERVICE TXT XFR => LOG.TXT"), std::string::npos) << console;
  }
}

INSTANTIATE_TEST_SUITE_P(FoundFile, FileChangesAfterItsSearch, ::testing::ValuesIn(changeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolbek::testing
