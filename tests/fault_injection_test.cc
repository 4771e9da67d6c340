// Faults injected under whole runs of the server, and what must survive them:
// no request is lost (a run that could not deliver every reply keeps the
// request file and ends with 255), no reply is left half-written or hidden
// (the reply file holds whole messages only), and a file that changes under
// a request is answered cleanly. Faults that need timing run in process,
// through a ForwardingEnv that breaks one call; the rest run build/tolbek.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>

#include "e2e_util.h"
#include "intake/run_cycle.h"
#include "intake/server.h"
#include "platform/posix_env.h"
#include "reply_shape.h"
#include "support/capturing_env.h"
#include "support/file_size_limit.h"
#include "support/forwarding_env.h"
#include "support/listing_fixture.h"
#include "transfer/decoder.h"

namespace tolbek::testing {
namespace {

namespace fs = std::filesystem;

/// The real platform with the console kept in CONSOLE.TXT and a hook that
/// runs before a chosen open: the first (or n-th) open of a file whose path
/// ends in a given name, by the call that opens it.
class FaultEnv : public ForwardingEnv {
 public:
  FaultEnv() : ForwardingEnv(real_), real_(CalendarDate{2024, 12, 21}) {}

  enum class Call { kTextRead, kTextWrite, kTextAppend, kBytes };
  struct Hook {
    Call call;
    std::string pathEnd;  // upper case; "" for every path
    int nth = 1;
    std::function<void()> before;
    int seen = 0;
  };
  std::vector<Hook> hooks;

  Opened<TextReader> openTextRead(std::string_view p) override {
    fire(Call::kTextRead, p);
    return target_.openTextRead(p);
  }
  Opened<TextWriter> openTextWrite(std::string_view p) override {
    fire(Call::kTextWrite, p);
    return target_.openTextWrite(p);
  }
  Opened<TextWriter> openTextAppend(std::string_view p) override {
    fire(Call::kTextAppend, p);
    return target_.openTextAppend(p);
  }
  Opened<ByteReader> openBytes(std::string_view p) override {
    fire(Call::kBytes, p);
    return target_.openBytes(p);
  }
  TextWriter& console() override { return console_.writer(); }
  std::string consoleText() { return console_.text(); }

 protected:
  PosixEnv real_;

 private:
  void fire(Call call, std::string_view path) {
    std::string upper(path);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (Hook& h : hooks) {
      if (h.call != call) continue;
      if (upper.size() < h.pathEnd.size() ||
          upper.compare(upper.size() - h.pathEnd.size(), h.pathEnd.size(), h.pathEnd) != 0) {
        continue;
      }
      if (++h.seen == h.nth) h.before();
    }
  }
  ConsoleFile console_{"CONSOLE.TXT"};
};

int runIn(FaultEnv& env) {
  Server server(env);
  return runServer(server);
}

std::string lines(int n) {
  std::string text;
  for (int i = 1; i <= n; ++i) text += "Line " + std::to_string(i) + " of the band plan\n";
  return crlf(text);
}

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

/// The files that one decoder pass rebuilds from a reply file.
std::vector<DecodedFile> decode(const std::string& reply) {
  CaptureDecoder decoder;
  decoder.addCapture(reply);
  return decoder.finish();
}

bool scratchLeft() {
  for (const auto& e : fs::directory_iterator(".")) {
    if (e.path().filename().string().rfind(".tolbek-", 0) == 0) return true;
  }
  return false;
}

// ---- the reply file ----

TEST(FaultInjection, ReplyDirectoryVanishesWhileTheReplyIsWritten) {
  ScopedTempDir dir;
  StationConfig config;
  config.replyFile = "OUT\\IMPORT.MSG";
  writeConfig(config);
  makeDir("OUT");
  writeFile("TEXT/README.TXT", crlf("read me\n"));
  std::string requests = crlf(requestMessage("N0CALL", "README.TXT|D"));
  writeFile("EXPORT.REQ", requests);
  FaultEnv env;
  // The reply file is open when its directory goes: what is written after
  // lands in a file that nobody can reach any more.
  env.hooks.push_back({FaultEnv::Call::kTextRead, "README.TXT", 1, [] { fs::remove_all("OUT"); }});
  EXPECT_EQ(runIn(env), 255);
  EXPECT_EQ(readFile("EXPORT.REQ"), requests);
  EXPECT_NE(env.consoleText().find("Can't write reply file OUT\\IMPORT.MSG"), std::string::npos)
      << env.consoleText();
}

TEST(FaultInjection, ReplyDirectoryVanishesBetweenRequests) {
  ScopedTempDir dir;
  StationConfig config;
  config.replyFile = "OUT\\IMPORT.MSG";
  writeConfig(config);
  makeDir("OUT");
  std::string requests = crlf(requestMessage("N0CALL", "A|Q") + requestMessage("N0CALL", "B|Q"));
  writeFile("EXPORT.REQ", requests);
  FaultEnv env;
  env.hooks.push_back(
      {FaultEnv::Call::kTextAppend, "IMPORT.MSG", 2, [] { fs::remove_all("OUT"); }});
  // Each request's replies a group of their own, so that B opens the reply
  // file anew after A's went.
  Server server(env);
  server.replies.groupBy({.requests = 1});
  EXPECT_EQ(runServer(server), 255);
  EXPECT_EQ(readFile("EXPORT.REQ"), requests);
  EXPECT_NE(env.consoleText().find("Can't open reply file OUT\\IMPORT.MSG"), std::string::npos)
      << env.consoleText();
}

TEST(FaultInjection, DirectoryInPlaceOfTheReplyFile) {
  ScopedTempDir dir;
  writeConfig({});
  makeDir("IMPORT.MSG");
  std::string requests = crlf(requestMessage("N0CALL", "A|Q"));
  writeFile("EXPORT.REQ", requests);
  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(r.exitStatus, 255);
  EXPECT_EQ(readFile("EXPORT.REQ"), requests);
  EXPECT_NE(r.console.find("Can't open reply file IMPORT.MSG"), std::string::npos) << r.console;
}

/// A reply file that opens but takes no byte (as root, chmod cannot make one).
class ReadOnlyReplyEnv : public FaultEnv {
 public:
  Opened<TextWriter> openTextAppend(std::string_view p) override {
    if (p != "IMPORT.MSG") return FaultEnv::openTextAppend(p);
    int fd = ::open("IMPORT.MSG", O_RDONLY | O_CLOEXEC);
    long long length = static_cast<long long>(fs::file_size("IMPORT.MSG"));
    return std::make_unique<TextWriter>(fd, length);
  }
};

TEST(FaultInjection, ReplyFileThatTakesNoWrites) {
  ScopedTempDir dir;
  writeConfig({});
  std::string earlier = crlf("SP X < TOLBEK\nOLD\n\n/EX\n");
  writeFile("IMPORT.MSG", earlier);
  std::string requests = crlf(requestMessage("N0CALL", "A|Q") + requestMessage("N0CALL", "B|W"));
  writeFile("EXPORT.REQ", requests);
  ReadOnlyReplyEnv env;
  EXPECT_EQ(runIn(env), 255);
  EXPECT_EQ(readFile("IMPORT.MSG"), earlier);
  EXPECT_EQ(readFile("EXPORT.REQ"), requests);
  EXPECT_NE(env.consoleText().find("Can't write reply file IMPORT.MSG"), std::string::npos)
      << env.consoleText();
}

TEST(FaultInjection, DiskFullInTheMiddleOfASplitTransferLeavesNoHalfMessage) {
  ScopedTempDir dir;
  writeConfig({});
  writeFile("TEXT/A.TXT", crlf("a\n"));
  writeFile("TEXT/LINES.TXT", lines(400));  // about 12 K: parts of 1 K
  writeFile("TEXT/C.TXT", crlf("c\n"));
  std::string requests =
      crlf(requestMessage("N0CALL", "A.TXT|D") + requestMessage("N0CALL", "LINES.TXT|1D") +
           requestMessage("N0CALL", "C.TXT|D"));
  writeFile("EXPORT.REQ", requests);
  FaultEnv env;
  env.console();  // made before the limit
  int status;
  {
    FileSizeLimit limit(4096);
    status = runIn(env);
  }
  EXPECT_EQ(status, 255);
  EXPECT_EQ(readFile("EXPORT.REQ"), requests);
  // The transfer that did not fit is cut back out whole; the requests before
  // and after it keep their replies.
  EXPECT_EQ(readFile("IMPORT.MSG"), head("N0CALL", "TXT XFR => A.TXT") + crlf("a\n\n/EX\n") +
                                        head("N0CALL", "TXT XFR => C.TXT") + crlf("c\n\n/EX\n"));
  EXPECT_NE(env.consoleText().find("Can't write reply file IMPORT.MSG"), std::string::npos);
}

// ---- files that change between the search and the read ----

struct ChangeCase {
  const char* name;
  std::string title;
  FaultEnv::Call call;
  const char* pathEnd;
  int nth;  // which open of that file the change comes before
  std::function<void()> change;
  // What the reply must show, beside being whole messages.
  std::function<void(const std::string& reply, const std::string& console)> check;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

const std::string kProg = randomBytes(3000, 3);
const std::string kPack = zipArchive({{.name = "A.TXT", .size = 5, .data = "aaaaa"},
                                      {.name = "B.TXT", .size = 5, .data = "bbbbb"},
                                      {.name = "C.TXT", .size = 5, .data = "ccccc"}});

// The number of messages of a transfer in the reply, which must be whole.
std::size_t replyMessageParts(const std::string& reply) { return splitReplyMessages(reply).size(); }

std::vector<ChangeCase> changeCases() {
  auto truncateTo = [](const char* path, std::size_t n) {
    return [path, n] { fs::resize_file(path, n); };
  };
  auto removeFile = [](const char* path) { return [path] { fs::remove(path); }; };
  auto contains = [](std::string text) {
    return [text](const std::string& reply, const std::string&) {
      EXPECT_NE(reply.find(text), std::string::npos) << reply;
    };
  };
  return {
      {"TextShrinksBeforeTheRead", "LINES.TXT|D", FaultEnv::Call::kTextRead, "LINES.TXT", 1,
       [] { writeFile("TEXT/LINES.TXT", lines(2)); },
       [](const std::string& reply, const std::string&) {
         EXPECT_EQ(reply, head("N0CALL", "TXT XFR => LINES.TXT") + lines(2) + crlf("\n/EX\n"));
       }},
      {"TextGrowsBeforeTheRead", "LINES.TXT|D", FaultEnv::Call::kTextRead, "LINES.TXT", 1,
       [] { writeFile("TEXT/LINES.TXT", lines(40)); },
       [](const std::string& reply, const std::string&) {
         EXPECT_EQ(reply, head("N0CALL", "TXT XFR => LINES.TXT") + lines(40) + crlf("\n/EX\n"));
       }},
      {"TextVanishesBeforeTheRead", "LINES.TXT|D", FaultEnv::Call::kTextRead, "LINES.TXT", 1,
       removeFile("TEXT/LINES.TXT"),
       [](const std::string& reply, const std::string& console) {
         EXPECT_EQ(reply, noneFound("N0CALL", "TXT XFR => LINES.TXT"));
         EXPECT_NE(console.find("Can't open TEXT\\LINES.TXT"), std::string::npos) << console;
       }},
      // A split transfer reads its file twice: once to count, once to send.
      {"TextShrinksBetweenCountAndSend", "LINES.TXT|1D", FaultEnv::Call::kTextRead, "LINES.TXT", 2,
       [] { writeFile("TEXT/LINES.TXT", lines(5)); },
       [](const std::string& reply, const std::string&) {
         // Still the parts the frame lines announce; those after the end are empty.
         EXPECT_EQ(replyMessageParts(reply), 3u) << reply;
         EXPECT_NE(reply.find("003 of 003 <0>"), std::string::npos) << reply;
       }},
      {"TextGrowsBetweenCountAndSend", "LINES.TXT|1D", FaultEnv::Call::kTextRead, "LINES.TXT", 2,
       [] { writeFile("TEXT/LINES.TXT", lines(80)); },
       [](const std::string& reply, const std::string&) {
         // The file goes out as it was counted: what grew after is not sent.
         EXPECT_EQ(replyMessageParts(reply), 3u) << reply;
         EXPECT_NE(reply.find("Line 30 of"), std::string::npos) << reply;
         EXPECT_EQ(reply.find("Line 31 of"), std::string::npos) << reply;
       }},
      {"TextVanishesBetweenCountAndSend", "LINES.TXT|1D", FaultEnv::Call::kTextRead, "LINES.TXT", 2,
       removeFile("TEXT/LINES.TXT"),
       [](const std::string& reply, const std::string&) {
         EXPECT_EQ(reply, noneFound("N0CALL", "TXT XFR => LINES.TXT"));
       }},
      {"BinaryShrinksBeforeEncoding", "PROG.BIN|YD", FaultEnv::Call::kBytes, "PROG.BIN", 1,
       truncateTo("BIN/PROG.BIN", 1000),
       [](const std::string& reply, const std::string& console) {
         EXPECT_EQ(reply, noneFound("N0CALL", "TXT XFR => PROG.R95"));
         EXPECT_NE(console.find("source shorter than found"), std::string::npos) << console;
       }},
      {"BinaryVanishesBeforeEncoding", "PROG.BIN|YD/C", FaultEnv::Call::kBytes, "PROG.BIN", 1,
       removeFile("BIN/PROG.BIN"),
       [](const std::string& reply, const std::string& console) {
         EXPECT_EQ(reply, noneFound("N0CALL", "TXT XFR => PROG.CDX"));
         EXPECT_NE(console.find("can't open"), std::string::npos) << console;
       }},
      {"BinaryGrowsBeforeEncoding", "PROG.BIN|1YD", FaultEnv::Call::kBytes, "PROG.BIN", 1,
       [] { writeFile("BIN/PROG.BIN", kProg + "more bytes after the search"); },
       [](const std::string& reply, const std::string&) {
         // The file goes out as large as it was found: the bytes of that size.
         std::vector<DecodedFile> files = decode(reply);
         ASSERT_EQ(files.size(), 1u);
         EXPECT_TRUE(files[0].complete) << files[0].problem;
         EXPECT_EQ(files[0].data, kProg);
       }},
      // Only a file sent in parts is encoded into a file first.
      {"EncodedFileVanishesBeforeItIsSent", "PROG.BIN|1YD", FaultEnv::Call::kTextRead, "PROG.R95",
       1,
       [] {
         for (const auto& e : fs::directory_iterator(".")) {
           if (e.path().filename().string().rfind(".tolbek-", 0) == 0) fs::remove_all(e.path());
         }
       },
       [](const std::string& reply, const std::string&) {
         EXPECT_EQ(reply, noneFound("N0CALL", "TXT XFR => PROG.R95"));
       }},
      {"ArchiveVanishesBeforeItsWalk", "*.ZIP|YW/V", FaultEnv::Call::kBytes, "PACK.ZIP", 1,
       removeFile("BIN/PACK.ZIP"),
       [](const std::string& reply, const std::string&) {
         EXPECT_NE(reply.find("----- PACK.ZIP"), std::string::npos) << reply;
         EXPECT_EQ(reply.find(" A.TXT"), std::string::npos) << reply;
       }},
      {"ArchiveShrinksBeforeItsWalk", "*.ZIP|YW/V", FaultEnv::Call::kBytes, "PACK.ZIP", 1,
       truncateTo("BIN/PACK.ZIP", 40),
       [](const std::string& reply, const std::string&) {
         EXPECT_NE(reply.find(" A.TXT"), std::string::npos) << reply;
         EXPECT_EQ(reply.find(" B.TXT"), std::string::npos) << reply;
       }},
      {"ArchiveGrowsBeforeItsWalk", "*.ZIP|YW/V", FaultEnv::Call::kBytes, "PACK.ZIP", 1,
       [] {
         writeFile("BIN/PACK.ZIP", zipArchive({{.name = "A.TXT", .size = 5, .data = "aaaaa"},
                                               {.name = "B.TXT", .size = 5, .data = "bbbbb"},
                                               {.name = "C.TXT", .size = 5, .data = "ccccc"},
                                               {.name = "D.TXT", .size = 5, .data = "ddddd"}}));
       },
       contains(" D.TXT")},
  };
}

class FileChangesUnderARequest : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(FileChangesUnderARequest, IsAnsweredWithWholeMessages) {
  const ChangeCase& c = GetParam();
  ScopedTempDir dir;
  writeConfig({});
  writeFile("TEXT/LINES.TXT", lines(30));  // 30 pieces: three parts of 1 K
  writeFile("BIN/PROG.BIN", kProg);
  writeFile("BIN/PACK.ZIP", kPack);
  writeFile("EXPORT.REQ", crlf(requestMessage("N0CALL", c.title)));
  FaultEnv env;
  env.hooks.push_back({c.call, c.pathEnd, c.nth, c.change});
  EXPECT_EQ(runIn(env), 0);
  EXPECT_EQ(env.hooks[0].seen >= c.nth, true) << "the change never came";
  std::string reply = readFile("IMPORT.MSG");
  EXPECT_EQ(replyShapeFault(reply), "") << reply;
  c.check(reply, env.consoleText());
  EXPECT_FALSE(fileExists("EXPORT.REQ"));
  EXPECT_FALSE(scratchLeft());
}

INSTANTIATE_TEST_SUITE_P(FaultInjection, FileChangesUnderARequest,
                         ::testing::ValuesIn(changeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- a working directory that takes no files ----

/// Neither a scratch directory nor ZIPLZH.LST can be made.
class NoWritableDirectoryEnv : public FaultEnv {
 public:
  std::string makeScratchDir(std::string_view) override { return ""; }
  Opened<TextWriter> openTextWrite(std::string_view p) override {
    if (p == "CONSOLE.TXT") return FaultEnv::openTextWrite(p);
    return nullptr;
  }
};

/// Files can be made in the working directory, but every write to them fails.
class FullWorkingDirectoryEnv : public FaultEnv {
 public:
  Opened<TextWriter> openTextWrite(std::string_view p) override {
    if (p == "CONSOLE.TXT") return FaultEnv::openTextWrite(p);
    std::unique_ptr<TextWriter> made = FaultEnv::openTextWrite(p);
    if (!made) return made;
    made.reset();
    return std::make_unique<TextWriter>(::open("/dev/full", O_WRONLY | O_CLOEXEC), -1);
  }
};

template <class Env>
void serveWithoutWorkingDirectory(const std::string& consoleLine) {
  ScopedTempDir dir;
  writeConfig({});
  writeFile("BIN/PROG.BIN", randomBytes(200, 5));
  writeFile("BIN/PACK.ZIP", kPack);
  writeFile("EXPORT.REQ",
            crlf(requestMessage("N0CALL", "PROG.BIN|YD") + requestMessage("N0CALL", "*.*|YW/V")));
  Env env;
  EXPECT_EQ(runIn(env), 0);
  std::string reply = readFile("IMPORT.MSG");
  EXPECT_EQ(replyShapeFault(reply), "") << reply;
  // The binary file goes out in one message, which needs no encoded file;
  // the listing goes out without member lists, the archive as a plain entry.
  const std::string listing =
      head("N0CALL", "BIN DIR => *.*") + crlf(" PACK.ZIP      295  PROG.BIN      200  \n/EX\n");
  ASSERT_GT(reply.size(), listing.size());
  EXPECT_EQ(reply.substr(reply.size() - listing.size()), listing);
  std::vector<DecodedFile> files = decode(reply);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(files[0].complete) << files[0].problem;
  EXPECT_EQ(files[0].data, randomBytes(200, 5));
  EXPECT_NE(env.consoleText().find(consoleLine), std::string::npos) << env.consoleText();
  // Nothing half-written is left behind.
  EXPECT_FALSE(scratchLeft());
  EXPECT_TRUE(!fileExists("ZIPLZH.LST") || readFile("ZIPLZH.LST").empty());
  EXPECT_FALSE(fileExists("PROG.R95"));
}

TEST(FaultInjection, WorkingDirectoryThatTakesNoFiles) {
  serveWithoutWorkingDirectory<NoWritableDirectoryEnv>("Can't create ZIPLZH.LST");
}

TEST(FaultInjection, WorkingDirectoryThatIsFull) {
  serveWithoutWorkingDirectory<FullWorkingDirectoryEnv>("Can't write ZIPLZH.LST");
}

}  // namespace
}  // namespace tolbek::testing
