// Fuzz target: the configuration reader on arbitrary bytes. The input is
// written as TOLBEK.CNF and loaded; the result is compared with the file
// format worked out from the DOS text rules alone: the eight values cut in
// front of their first ';' (blanks before it dropped), lines 1 to 5
// upper-cased, line 7 as wrapping 32-bit thousands, line 8's 'Y' flag. A
// missing line or a value longer than its field stops the load with the one
// console line that names it, and leaves the settings as they were.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "intake/settings_file.h"
#include "platform/posix_env.h"

namespace tolbek::fuzzing {
namespace {

class FuzzEnv : public PosixEnv {
 public:
  TextWriter& console() override { return console_.writer(); }
  MemoryConsole console_;
};

/// The value of one piece: in front of its first ';', blanks before it dropped.
std::string valueOf(const std::string& piece) {
  std::size_t semicolon = piece.find(';');
  if (semicolon == std::string::npos) return piece;
  std::size_t end = semicolon;
  while (end > 0 && piece[end - 1] == ' ') --end;
  return piece.substr(0, end);
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

uint32_t thousands(const std::string& value) {
  std::size_t i = value.find_first_not_of(" \t");
  if (i == std::string::npos) return 0;
  uint32_t sign = 1;
  if (value[i] == '+' || value[i] == '-') sign = value[i++] == '-' ? 0xFFFFFFFFu : 1u;
  uint32_t n = 0;
  while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
    n = n * 10u + static_cast<uint32_t>(value[i++] - '0');
  }
  return n * sign * 1000u;
}

Settings sentinel() {
  Settings s;
  s.operatorCall.assign("SENTINEL");
  s.requestFile.assign("BEFORE.REQ");
  s.maxSize = 12345;
  return s;
}

}  // namespace
}  // namespace tolbek::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolbek;
  using namespace tolbek::fuzzing;
  enterFuzzDirectory("tolbek-fuzz-settings");
  static FuzzEnv env;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  writeHostFile(kSettingsFile, bytes);

  Settings settings = sentinel();
  env.console_.clear();
  LoadResult result = loadSettings(env, settings);
  std::string console = env.console_.text();

  // The file as the rules read it.
  std::vector<std::string> pieces = dosPieces(bytes);
  const std::size_t rooms[6] = {9, 61, 61, 51, 51, 9};
  unsigned badLine = 0;
  const char* why = "";
  for (unsigned line = 1; line <= 8 && badLine == 0; ++line) {
    if (pieces.size() < line) {
      badLine = line;
      why = "missing";
    } else if (line <= 6 && valueOf(pieces[line - 1]).size() > rooms[line - 1]) {
      badLine = line;
      why = "value too long";
    }
  }

  if (badLine != 0) {
    require(result == LoadResult::kMalformed, "a broken file was loaded", bytes);
    std::string expected = "\r\nTOLBEK.CNF line " + std::to_string(badLine) + ": " + why + "\a\r\n";
    require(console == expected, "console line of a broken file", console);
    const Settings before = sentinel();
    require(settings.operatorCall == before.operatorCall.view() &&
                settings.requestFile == before.requestFile.view() &&
                settings.maxSize == before.maxSize,
            "a refused file left settings half-loaded", bytes);
    return 0;
  }

  require(result == LoadResult::kLoaded, "a good file was refused", console);
  require(console.empty(), "console output for a good file", console);
  const Settings& s = settings;
  require(s.operatorCall == upper(valueOf(pieces[0])), "line 1", bytes);
  require(s.requestFile == upper(valueOf(pieces[1])), "line 2", bytes);
  require(s.replyFile == upper(valueOf(pieces[2])), "line 3", bytes);
  require(s.textDir == upper(valueOf(pieces[3])), "line 4", bytes);
  require(s.binaryDir == upper(valueOf(pieces[4])), "line 5", bytes);
  require(s.defaultPartSize == valueOf(pieces[5]), "line 6", bytes);
  require(s.maxSize == thousands(valueOf(pieces[6])), "line 7", bytes);
  std::string flag = valueOf(pieces[7]);
  require(s.copyToOperator == (!flag.empty() && (flag[0] == 'Y' || flag[0] == 'y')), "line 8",
          bytes);
  return 0;
}
