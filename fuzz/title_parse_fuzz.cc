// Fuzz target: the header and title parsing of a request. The input's first
// byte picks the station's settings; the rest is read as request lines by the
// DOS text rules, the first a header line and the next the title line (or the
// header line again, as at the end of a request file). Promises checked: no
// read past a line or field (AddressSanitizer), the mode is one of 0, 1, 2, 3,
// 4, 9; no control byte in any field that reaches a reply; the operator rule
// and the confinement to the areas hold; nothing of one request survives into
// the next.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/text_rules.h"
#include "fuzz_support.h"
#include "intake/request_parser.h"
#include "platform/posix_env.h"

namespace tolbek::fuzzing {
namespace {

Settings stationSettings(uint8_t choice) {
  Settings s;
  s.operatorCall.assign((choice & 1) ? "" : "N0OP");
  s.requestFile.assign("EXPORT.REQ");
  s.replyFile.assign("IMPORT.MSG");
  s.textDir.assign((choice & 2) ? "" : "TEXT\\");
  s.binaryDir.assign((choice & 4) ? "C:\\FILES\\BIN\\" : "BIN\\");
  s.defaultPartSize.assign((choice & 8) ? "" : "20");
  s.maxSize = 300000;
  return s;
}

/// The per-cycle reset of the run cycle, then both parses.
void parse(const Settings& settings, std::string_view header, std::string_view title,
           Request& request) {
  request.fromOperator = false;
  request.bulletin = false;
  request.replyFrom.assign("TOLBEK");
  request.mode = Mode::kNone;
  ExactCopy headerCopy(header);
  ExactCopy titleCopy(title);
  parseHeaderLine(headerCopy.view(), request);
  parseTitleLine(titleCopy.view(), settings, request);
}

template <std::size_t N>
void requireClean(const FixedText<N>& field, const char* name, bool lineFeedAtEnd) {
  std::string_view text = field.view();
  require(std::strlen(field.c_str()) <= N && text.size() <= N, name, "field past its room");
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    require(!isUnsafeControl(c), name, text);
    if (c == '\n') require(lineFeedAtEnd && i + 1 == text.size(), name, text);
  }
}

bool isSeparator(char c) { return c == '\\' || c == '/'; }

void checkRequest(const Request& r, const Settings& loaded, std::string_view header,
                  std::string_view title) {
  const RequestSettings& s = r.inEffect;
  bool hasSeparator = title.find_first_of("|^") != std::string_view::npos;

  const int mode = static_cast<int>(r.mode);
  require(mode == 0 || mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 9,
          "mode out of its set", title);
  require(mode == 0 || hasSeparator, "a mode without option separator", title);
  const Switches& sw = r.switches;
  require(hasSeparator || !(sw.members || sw.dates || sw.swapAreas || sw.codex),
          "switches without option separator", title);

  requireClean(r.replyFrom, "replyFrom", false);
  requireClean(r.sender, "sender", false);
  requireClean(r.receivedTitle, "receivedTitle", true);
  requireClean(r.fileSpec, "fileSpec", true);
  requireClean(r.subPath, "subPath", false);
  requireClean(r.digitText, "digitText", false);
  requireClean(r.partSizeText, "partSizeText", false);
  requireClean(r.route, "route", false);
  requireClean(r.operatorTarget, "operatorTarget", false);
  requireClean(r.newTitle, "newTitle", false);

  // The received title is the line as read, with its control bytes replaced.
  std::string expectedTitle;
  for (char c : title) expectedTitle += safeChar(c);
  require(r.receivedTitle.view() == expectedTitle, "receivedTitle is not the line", title);

  for (char c : r.fileSpec.view()) require(!(c >= 'a' && c <= 'z'), "fileSpec not upper-cased");
  for (char c : r.route.view()) require(!(c >= 'a' && c <= 'z'), "route not upper-cased");
  require(r.route.empty() || r.route[0] == '@', "route without its '@'", title);

  // The directory part is the requested name up to its last separator.
  std::string_view sub = r.subPath.view();
  require(sub.size() <= r.fileSpec.size(), "subPath longer than fileSpec", title);
  for (std::size_t i = 0; i < sub.size(); ++i) {
    require(upperCase(sub[i]) == r.fileSpec[i], "subPath is no prefix of fileSpec", title);
  }
  require(sub.empty() || sub.back() == '\\' || sub.back() == '/' || sub.back() == ':',
          "subPath does not end at a separator", title);

  if (mode >= 1 && mode <= 4) {
    std::string_view digits = r.partSizeText.view();
    bool allDigits = !digits.empty() && digits.size() <= 6;
    for (char c : digits) allDigits = allDigits && isDigit(c);
    require(allDigits || digits == loaded.defaultPartSize.view(), "digit text", title);
  }

  if (r.fromOperator) {
    require(!loaded.operatorCall.empty(), "an empty operator call matched", header);
    require(s.textDir.empty() && s.binaryDir.empty() && s.maxSize == 640000,
            "operator rule not applied", title);
    require(r.sender.view() == r.operatorTarget.view(), "operator's reply not addressed", title);
  } else {
    for (char c : r.sender.view()) require(isLetterOrDigit(c), "sender holds a non-alphanumeric");
    require(s.maxSize == loaded.maxSize, "maxSize changed for a user", title);
    require(
        s.textDir.view() == loaded.textDir.view() || s.textDir.view() == loaded.binaryDir.view(),
        "text area moved", title);
    require(s.binaryDir.view() == loaded.binaryDir.view() ||
                s.binaryDir.view() == loaded.textDir.view(),
            "binary area moved", title);
    // Confinement: a served request stays inside its area.
    if (mode != 0) {
      std::string_view path = r.fileSpec.view();
      require(path.empty() || !isSeparator(path[0]), "a user's path starts at the root", title);
      require(path.find(':') == std::string_view::npos, "a user's path names a drive", title);
      require(path.find("..") == std::string_view::npos, "a user's path goes up", title);
    }
  }
}

/// Every field of two requests, side by side.
bool sameRequest(const Request& a, const Request& b) {
  return a.replyFrom == b.replyFrom.view() && a.sender == b.sender.view() &&
         a.senderCut == b.senderCut && a.receivedTitle == b.receivedTitle.view() &&
         a.fileSpec == b.fileSpec.view() && a.subPath == b.subPath.view() &&
         a.digitText == b.digitText.view() && a.partSizeText == b.partSizeText.view() &&
         a.sinceDate == b.sinceDate && a.mode == b.mode &&
         a.switches.members == b.switches.members && a.switches.dates == b.switches.dates &&
         a.switches.swapAreas == b.switches.swapAreas && a.switches.codex == b.switches.codex &&
         a.route == b.route.view() && a.bulletin == b.bulletin &&
         a.operatorTarget == b.operatorTarget.view() && a.hasNewTitle == b.hasNewTitle &&
         (!a.hasNewTitle || a.newTitle == b.newTitle.view()) && a.fromOperator == b.fromOperator;
}

bool sameSettings(const RequestSettings& a, const RequestSettings& b) {
  return a.textDir == b.textDir.view() && a.binaryDir == b.binaryDir.view() &&
         a.maxSize == b.maxSize;
}

}  // namespace
}  // namespace tolbek::fuzzing

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tolbek;
  using namespace tolbek::fuzzing;
  if (size == 0) return 0;
  const Settings settings = stationSettings(data[0]);
  std::vector<std::string> lines =
      dosPieces(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
  if (lines.empty()) return 0;
  const std::string& header = lines[0];
  const std::string& title = lines.size() > 1 ? lines[1] : lines[0];

  Request fresh;
  parse(settings, header, title, fresh);
  checkRequest(fresh, settings, header, title);

  // The same lines after another request of the same input: the result is
  // the same, field for field.
  if (lines.size() > 2) {
    Request reused;
    const std::string& before = lines[2];
    parse(stationSettings(static_cast<uint8_t>(~data[0])), before, before, reused);
    parse(settings, header, title, reused);
    require(sameRequest(fresh, reused), "an earlier request left a trace", title);
    require(sameSettings(fresh.inEffect, reused.inEffect), "earlier settings left a trace", title);
  }
  return 0;
}
