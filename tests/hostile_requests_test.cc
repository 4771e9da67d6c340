// Hostile request files, end to end: any BBS user writes them, so their
// titles and shapes can be anything. Whatever they hold, every request is
// answered, in order, the reply file keeps its shape (whole messages of clean
// DOS text), the console gets no control byte from outside, and the run ends
// with the request file deleted.
#include <gtest/gtest.h>

#include <random>

#include "core/text_rules.h"
#include "e2e_util.h"
#include "reply_shape.h"

namespace tolbek::testing {
namespace {

/// The title as the server reads it: its first 79 characters, the line
/// feed included when it fits, control bytes replaced.
std::string receivedTitle(const std::string& title) {
  std::string piece = title.size() >= 79 ? title.substr(0, 79) : title + "\n";
  for (char& c : piece) c = safeChar(c);
  return piece;
}

std::string hostileTitle(int i, std::mt19937& random) {
  std::string id = "#" + std::to_string(i);
  switch (i % 12) {
    case 0:
      return id + "\x1b[2J\x1b]0;owned\x07|D";
    case 1: {
      std::string t = id;  // every byte but NUL, LF, CR LF and the end mark
      for (int c = 1; c < 256; ++c) {
        if (c != '\n' && c != 0x1a && t.size() < 70) t += static_cast<char>(c);
      }
      return t + "|W";
    }
    case 2:
      return id + std::string(1, '\0') + "NUL.TXT|D @WW\r<TITLE\x7f";
    case 3:
      return id + std::string(150, '|') + "YW/V";
    case 4:
      return id + " SP ALL < X\r/EX\r|YD/C>N0OP";
    case 5:
      return "..\\" + id + "|D";
    case 6:
      return id + "|1234567D";
    case 7: {
      std::string t = id;
      while (t.size() < 200) t += static_cast<char>(32 + random() % 95);
      return t;
    }
    case 8:
      return "README.TXT|D<" + id;
    case 9:
      return id + ".TXT|D";
    case 10:
      return "*.*|W/D<" + id + "\x01\x02\x03";
    default:
      return "PROG.BIN|YD<" + id;
  }
}

TEST(HostileRequests, TenThousandRequestsAreAllAnsweredInOrder) {
  ScopedTempDir dir;
  StationConfig config;
  config.copyToOperator = "Y";
  writeConfig(config);
  writeFile("TOLBEK.HLP", crlf("Ask with NAME|D or *.*|W.\n"));
  writeFile("TEXT/README.TXT", crlf("read me\n"));
  writeFile("TEXT/NOTES.TXT", crlf("notes\n"));
  writeFile("BIN/PROG.BIN", "\x01\x02\x03 binary");
  std::mt19937 random(17);
  const char* senders[] = {"N0CALL", "w1aw", "DL1ABC-5", "", "   G4XYZ"};
  std::vector<std::string> titles;
  std::string requests;
  for (int i = 0; i < 10000; ++i) {
    titles.push_back(hostileTitle(i, random));
    std::string sender = senders[i % 5];
    requests += (sender.empty() ? "SP REQFIL\n" : "SP REQFIL < " + sender + "\n") + titles.back() +
                "\nPlease send it.\n/EX\n";
  }
  writeFile("EXPORT.REQ", crlf(requests));

  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_FALSE(fileExists("EXPORT.REQ"));
  std::string reply = readFile("IMPORT.MSG");
  ASSERT_EQ(replyShapeFault(reply), "");

  // Each request has its operator copy, in the order of the requests, with
  // the title as read; the replies to the request come right before it.
  std::vector<std::string_view> messages = splitReplyMessages(reply);
  std::size_t next = 0;
  std::size_t repliesSinceCopy = 0;
  for (std::string_view m : messages) {
    std::size_t line2 = m.find("\r\n") + 2;
    std::string_view lead = "TOLBEK\r\n\r\nOLD TITLE: ";
    if (m.rfind("SP N0OP < ", 0) != 0 || m.substr(line2, lead.size()) != lead) {
      ++repliesSinceCopy;
      continue;
    }
    ASSERT_LT(next, titles.size());
    std::string expected = crlf(receivedTitle(titles[next])) + "NEW TITLE: ";
    ASSERT_EQ(m.substr(line2 + lead.size(), expected.size()), expected) << "request " << next;
    EXPECT_GE(repliesSinceCopy, 1u) << "request " << next << " got no reply";
    repliesSinceCopy = 0;
    ++next;
  }
  EXPECT_EQ(next, titles.size());

  for (char c : r.console) {
    unsigned char u = static_cast<unsigned char>(c);
    ASSERT_TRUE(u >= 32 || u == '\t' || u == '\r' || u == '\n' || u == 7 || u == 8 || u == 0x10)
        << "console byte " << int(u);
  }
}

struct OddFile {
  const char* name;
  std::string bytes;
  std::size_t messages;  // reply messages expected
};

void PrintTo(const OddFile& f, std::ostream* os) { *os << f.name; }

std::vector<OddFile> oddFiles() {
  std::mt19937 random(23);
  std::string garbage(65536, '\0');
  for (char& c : garbage) c = static_cast<char>(random() & 0xFF);
  for (char& c : garbage) {
    if (c == 0x1a) c = 'Z';  // the end mark would end the file early
  }
  std::string headers;
  for (int i = 0; i < 1000; ++i) headers += "REQFIL\r\n";
  return {
      // One request whose header, title and body are pieces of one long line.
      {"OneHugeLine", "SP REQFIL < N0CALL " + std::string(1 << 20, 'x'), 1},
      {"OnlySeparators", std::string(100000, '|'), 0},
      {"BinaryGarbage", garbage, 0},
      {"HeaderAtTheVeryEnd", "SP REQFIL < N0CALL", 1},
      {"HeadersWithoutEndLines", headers, 1},
      {"BareCarriageReturns", "SP REQFIL < N0CALL\rREADME.TXT|D\r/EX\r", 1},
      {"NulBytesEverywhere",
       std::string("SP REQ\0FIL < N0\0CALL\r\n", 22) + "SP REQFIL < N0CALL\r\n" +
           std::string("X\0\0Y|D\r\n/EX\r\n", 13),
       1},
  };
}

class OddRequestFile : public ::testing::TestWithParam<OddFile> {};

TEST_P(OddRequestFile, IsServedToItsEnd) {
  const OddFile& f = GetParam();
  ScopedTempDir dir;
  writeConfig({});
  writeFile("TEXT/README.TXT", crlf("read me\n"));
  writeFile("EXPORT.REQ", f.bytes);
  RunResult r = runTolbek(dir.path());
  EXPECT_EQ(r.exitStatus, 0);
  EXPECT_FALSE(fileExists("EXPORT.REQ"));
  std::string reply = readFile("IMPORT.MSG");
  EXPECT_EQ(replyShapeFault(reply), "") << reply;
  // Without the operator copy, each of these requests gets one message.
  EXPECT_EQ(splitReplyMessages(reply).size(), f.messages) << reply;
  for (char c : r.console) {
    unsigned char u = static_cast<unsigned char>(c);
    ASSERT_TRUE(u >= 32 || u == '\t' || u == '\r' || u == '\n' || u == 7 || u == 8 || u == 0x10)
        << "console byte " << int(u);
  }
}

INSTANTIATE_TEST_SUITE_P(HostileRequests, OddRequestFile, ::testing::ValuesIn(oddFiles()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tolbek::testing
