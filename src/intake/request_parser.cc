#include "intake/request_parser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/text_rules.h"

namespace tolbek {

namespace {

constexpr std::size_t npos = std::string_view::npos;

/// Most letters and digits taken for a sender (the field holds 9).
constexpr std::size_t kSenderTaken = 10;
/// Most characters taken for an addressee (the field holds 9).
constexpr std::size_t kAddresseeTaken = 16;
/// Digits read after the option separator; the last one makes a command error.
constexpr std::size_t kMostDigits = 7;
/// Characters from the first mode letter on in which a switch's '/' counts.
constexpr std::size_t kSwitchWindow = 7;
/// The operator's own requests may send files up to this size.
constexpr uint32_t kOperatorMaxSize = 640000;

/// The text from `from` up to the first of `stops` (or the end of line).
std::string_view runUntil(std::string_view line, std::size_t from, std::string_view stops) {
  std::size_t end = line.find_first_of(stops, from);
  return line.substr(from, end == npos ? npos : end - from);
}

/// The number of at most two characters at `from` of digits, stopping at
/// the end of the text or at a character that is no digit.
uint32_t twoDigitNumber(std::string_view digits, std::size_t from) {
  uint32_t number = 0;
  for (std::size_t i = from; i < from + 2 && i < digits.size() && isDigit(digits[i]); ++i) {
    number = number * 10u + static_cast<uint32_t>(digits[i] - '0');
  }
  return number;
}

/// The mode that the letters at `at` (the first character after the
/// digits) ask for, in either case. The tests run in the order YW, W, YD, D.
Mode modeFromLetters(std::string_view line, std::size_t at) {
  char first = at < line.size() ? upperCase(line[at]) : '\0';
  char second = at + 1 < line.size() ? upperCase(line[at + 1]) : '\0';
  if (first == 'Y' && second == 'W') return Mode::kBinaryListing;
  if (first == 'W') return Mode::kTextListing;
  if (first == 'Y' && second == 'D') return Mode::kBinaryFile;
  if (first == 'D') return Mode::kTextFile;
  return Mode::kUnknown;
}

/// Reads the switches whose '/' stands among the kSwitchWindow characters
/// that begin at `at`; the switch letter itself may lie just beyond them.
void readSwitches(Request& request, std::string_view line, std::size_t at) {
  for (std::size_t i = at; i < at + kSwitchWindow && i < line.size(); ++i) {
    if (line[i] != '/' || i + 1 >= line.size()) continue;
    switch (upperCase(line[i + 1])) {
      case 'V':
        request.switches.members = true;
        break;
      case 'D':
        request.switches.dates = true;
        break;
      case 'I':
        request.switches.swapAreas = true;
        break;
      case 'C':
        request.switches.codex = true;
        break;
      default:
        break;
    }
  }
}

/// The option part behind the separator at `separator`: the digits, the
/// mode letters and the switches.
void readOptionLetters(Request& request, std::string_view line, std::size_t separator) {
  std::size_t at = separator + 1;
  while (at < line.size() && request.digitText.size() < kMostDigits && isDigit(line[at])) {
    request.digitText.push_back(line[at]);
    ++at;
  }
  // Seven digits make a command error: no mode letters, no switches.
  if (request.digitText.size() == kMostDigits) return;
  request.mode = modeFromLetters(line, at);
  readSwitches(request, line, at);
}

/// A requested name that leads out of its area: from a root, over a
/// drive, or up through "..".
bool leavesArea(std::string_view fileSpec) {
  if (!fileSpec.empty() && (fileSpec[0] == '\\' || fileSpec[0] == '/')) return true;
  return fileSpec.find(':') != npos || fileSpec.find("..") != npos;
}

/// Clears every field the title sets: nothing of the request before may
/// survive into this one, whatever the caller has reset already.
void clearTitleFields(Request& request) {
  request.mode = Mode::kNone;
  request.bulletin = false;
  request.fromOperator = false;
  request.switches = Switches{};
  request.digitText.clear();
  request.partSizeText.clear();
  request.sinceDate = 0;
  request.route.clear();
  request.operatorTarget.clear();
  request.hasNewTitle = false;
  request.newTitle.clear();
  request.subPath.clear();
  request.fileSpecHeldControl = false;
}

/// The requested name and its directory part, in the case of the title. A
/// longer name than the field holds is refused (false): a cut name could
/// serve a file that was not asked for. '/' separates directories as '\'
/// does, so it ends the directory part too.
bool readFileSpec(Request& request, std::string_view line) {
  bool fits = request.fileSpec.assign(runUntil(line, 0, "|@^"));
  std::size_t lastSeparator = request.fileSpec.view().find_last_of("\\/:");
  if (lastSeparator != npos) {
    request.subPath.assign(request.fileSpec.view().substr(0, lastSeparator + 1));
  }
  return fits;
}

/// The option part: digits, mode letters, switches; then the date word, or
/// the default part size when no digits are given.
void readOptionPart(Request& request, std::string_view line, const Settings& settings) {
  std::size_t separator = line.find_first_of("|^");
  if (separator == npos) return;
  readOptionLetters(request, line, separator);
  if (request.digitText.empty()) {
    request.partSizeText.assign(settings.defaultPartSize);
  } else {
    request.partSizeText.assign(request.digitText);
    request.sinceDate = dateWordFromDigits(request.digitText);
  }
}

/// The route with its '@', the bulletin mark, the addressee and the new
/// title, each cut to its room.
void readAddressing(Request& request, std::string_view line, const Settings& settings) {
  std::size_t at = line.find('@');
  if (at != npos) request.route.assign(runUntil(line, at, "|<\n"));

  std::size_t arrow = line.find('>');
  std::size_t stop = arrow == npos ? line.size() : arrow;
  if (stop > 0 && line[stop - 1] == '$') request.bulletin = true;
  if (arrow == npos) {
    request.operatorTarget.assign(settings.operatorCall);
  } else {
    request.operatorTarget.assign(runUntil(line, arrow + 1, "@<\n").substr(0, kAddresseeTaken));
  }

  std::size_t open = line.find('<');
  if (open != npos) {
    request.hasNewTitle = true;
    request.newTitle.assign(runUntil(line, open + 1, "\n"));
  }
}

/// Upper case for the names that are searched and the addressee; then the
/// control bytes of the title replaced, so they reach neither the reply file
/// nor the console. Replaced only now, so that the parts were found in the
/// title as it was sent; the line feed of the received title stays.
void normaliseFields(Request& request) {
  upperCaseText(request.operatorTarget);
  upperCaseText(request.route);
  upperCaseText(request.fileSpec);
  // A requested name that held a control byte names no file, wherever the
  // byte stood: its replacement below could fall outside the 8.3 fields or
  // behind a '*' and leave a name that matches.
  std::string_view requested = request.fileSpec;
  request.fileSpecHeldControl = std::any_of(requested.begin(), requested.end(), isControlByte);
  replaceControlBytes(request.receivedTitle);
  replaceControlBytes(request.fileSpec);
  replaceControlBytes(request.subPath);
  replaceControlBytes(request.route);
  replaceControlBytes(request.operatorTarget);
  replaceControlBytes(request.newTitle);
}

/// Area swap: /I sends a binary-area file as text, or encodes a text-area file.
void applyAreaSwap(Request& request) {
  if (!request.switches.swapAreas) return;
  RequestSettings& areas = request.inEffect;
  if (request.mode == Mode::kBinaryFile) {
    request.mode = Mode::kTextFile;
    areas.textDir = areas.binaryDir;
  } else if (request.mode == Mode::kTextFile) {
    request.mode = Mode::kBinaryFile;
    areas.binaryDir = areas.textDir;
  }
}

/// Operator rule: the operator's own request names paths of its own,
/// answers the addressee it names, and may send up to 640000 bytes.
void applyOperatorRule(Request& request, const Settings& settings) {
  if (request.sender.empty() || request.senderCut ||
      request.sender.view() != settings.operatorCall.view()) {
    return;
  }
  request.inEffect.textDir.clear();
  request.inEffect.binaryDir.clear();
  request.inEffect.maxSize = kOperatorMaxSize;
  request.sender.assign(request.operatorTarget);
  request.fromOperator = true;
}

}  // namespace

uint16_t dateWordFromDigits(std::string_view digits) {
  uint32_t yy = twoDigitNumber(digits, 0);
  uint32_t mm = twoDigitNumber(digits, 2);
  uint32_t dd = twoDigitNumber(digits, 4);
  // Years 80-99 are 1980-1999 and 00-79 are 2000-2079: the year field
  // counts from 1980. A month or day that is too large runs into the field
  // above by the OR, in wrapping 16-bit arithmetic.
  uint32_t yearField = yy >= 80 ? yy - 80 : yy + 20;
  uint32_t word = (yearField * 16u) & 0xFFFFu;
  word = ((word | mm) * 32u) & 0xFFFFu;
  word |= dd;
  return static_cast<uint16_t>(word);
}

void parseHeaderLine(std::string_view line, Request& request) {
  request.sender.clear();
  request.senderCut = false;
  std::size_t at = line.find('<');
  if (at == npos) return;
  ++at;
  while (at < line.size() && line[at] == ' ') ++at;
  std::size_t end = at;
  while (end < line.size() && end - at < kSenderTaken && isLetterOrDigit(line[end])) ++end;
  // Letters and digits only, so the sender never holds a control byte. A
  // tenth one is cut off by the room of 9; the cut is remembered, because a
  // sender that only begins with the operator's call is not the operator.
  request.senderCut = !request.sender.assign(line.substr(at, end - at));
}

void parseTitleLine(std::string_view line, const Settings& settings, Request& request) {
  clearTitleFields(request);
  request.inEffect = RequestSettings{settings.textDir, settings.binaryDir, settings.maxSize};
  request.receivedTitle.assign(line);  // for the operator copy
  bool fileSpecFits = readFileSpec(request, line);
  readOptionPart(request, line, settings);
  readAddressing(request, line, settings);
  normaliseFields(request);
  applyAreaSwap(request);
  applyOperatorRule(request, settings);
  // Confinement: anyone else names files inside the area only.
  if (!request.fromOperator && leavesArea(request.fileSpec)) request.mode = Mode::kNone;
  if (!fileSpecFits) request.mode = Mode::kNone;
}

}  // namespace tolbek
