// The round trip through both programs: files go out from build/tolbek as
// replies to YD and D requests, and tolbek-decode rebuilds the same bytes
// from the reply file alone.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/station.h"

namespace tolbek::testing {
namespace {

struct Binary {
  std::string name;
  std::string bytes;
};

std::vector<Binary> binaries() {
  std::vector<std::string> contents = {"", "\x03", "\xff", "abc", std::string(61, '\0')};
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  contents.push_back(all);
  std::mt19937 random(11);
  // Around one full body line in either format, and files of many lines.
  for (std::size_t n :
       {54u, 56u, 57u, 58u, 59u, 60u, 61u, 62u, 63u, 64u, 66u, 120u, 1000u, 4097u, 9000u}) {
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
    contents.push_back(bytes);
  }
  std::vector<Binary> out;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    out.push_back({"B" + std::to_string(10 + i) + ".BIN", contents[i]});
  }
  return out;
}

StationConfig roomyStation() {
  StationConfig config;
  config.maxSize = "700000";
  return config;
}

// One request per file in one run of the server, then one run of the
// decoder on the reply file.
void roundTrip(const std::vector<Binary>& files, const std::string& switches) {
  ScopedTempDir dir;
  writeConfig(roomyStation());
  std::string requests;
  for (const Binary& f : files) {
    writeFile("BIN/" + f.name, f.bytes);
    requests += requestMessage("N0CALL", f.name + "|" + switches);
  }
  writeFile("EXPORT.REQ", crlf(requests));
  RunResult served = runTolbek(dir.path());
  ASSERT_EQ(served.exitStatus, 0) << switches;
  makeDir("out");
  RunResult decoded = runProgram(TOLBEK_DECODE_BINARY, dir.path(), {"-o", "out", "IMPORT.MSG"});
  EXPECT_EQ(decoded.exitStatus, 0) << switches << "\n" << decoded.console;
  std::string expected;
  for (const Binary& f : files) {
    expected += f.name + " " + std::to_string(f.bytes.size()) + " rebuilt, counts match\n";
    EXPECT_TRUE(readFile("out/" + f.name) == f.bytes) << f.name << " " << switches;
  }
  EXPECT_EQ(decoded.console, expected) << switches;
}

TEST(RoundTripTest, BinaryFilesComeBackByteForByte) {
  std::vector<Binary> files = binaries();
  // Part sizes that split every file but the smallest, some and none.
  for (const char* size : {"1", "2", "5", "40"}) {
    for (const char* format : {"", "/C"}) {
      roundTrip(files, std::string(size) + "YD" + format);
    }
  }
}

TEST(RoundTripTest, SplitTextFilesComeBackAsText) {
  std::string text;
  for (int i = 0; i < 60; ++i) {
    text += "Line " + std::to_string(i) + std::string(static_cast<std::size_t>(i * 3), '.') + "\n";
  }
  for (const char* format : {"", "/C"}) {
    ScopedTempDir dir;
    writeConfig(roomyStation());
    writeFile("TEXT/README", crlf(text));
    writeFile("TEXT/OPEN.TXT", crlf(text) + "no line end");
    writeFile("EXPORT.REQ", crlf(requestMessage("N0CALL", std::string("README|1D") + format) +
                                 requestMessage("N0CALL", std::string("OPEN.TXT|1D") + format)));
    ASSERT_EQ(runTolbek(dir.path()).exitStatus, 0);
    RunResult decoded = runProgram(TOLBEK_DECODE_BINARY, dir.path(), {"IMPORT.MSG"});
    EXPECT_EQ(decoded.exitStatus, 0) << format << "\n" << decoded.console;
    EXPECT_EQ(readFile("README"), text) << format;
    EXPECT_EQ(readFile("OPEN.TXT"), text + "no line end") << format;
  }
}

}  // namespace
}  // namespace tolbek::testing
