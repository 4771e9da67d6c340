// Request holds what one request message asks for, parsed from its header
// and title lines, and the settings in effect for it. The parser fills it;
// the dispatcher reads it and hands the listing and the transfer the parts
// they need. It lives for one request cycle.
#pragma once

#include <cstdint>

#include "core/settings.h"
#include "platform/fixed_text.h"

namespace tolbek {

/// What the letters after the option separator ask for.
enum class Mode : uint8_t {
  kNone = 0,           // no option separator, or 7 digits
  kBinaryListing = 1,  // YW
  kTextListing = 2,    // W
  kBinaryFile = 3,     // YD
  kTextFile = 4,       // D
  kUnknown = 9,        // letters not recognised
};

/// The switches of the title line.
struct Switches {
  bool members = false;    // /V: member lists of the archives listed
  bool dates = false;      // /D: dates listed, entries filtered by the date
  bool swapAreas = false;  // /I: a file request takes the other area
  bool codex = false;      // /C: CODEX v1.12D framing instead of RADIX 95
};

struct Request {
  FixedText<9> replyFrom;            // who the replies come from: "TOLBEK"
  FixedText<9> sender;               // letters and digits behind '<' of the header line
  bool senderCut = false;            // the header gave more than 9: never the operator
  FixedText<79> receivedTitle;       // the title line as read, line feed included
  FixedText<51> fileSpec;            // upper-cased name or pattern, maybe with a directory
  bool fileSpecHeldControl = false;  // the title gave it a control byte: it names no file
  FixedText<64> subPath;             // directory part of fileSpec
  FixedText<9> digitText;            // digits after the separator, as given
  FixedText<9> partSizeText;         // the part size: digitText, or the default part size
  uint16_t sinceDate = 0;            // DOS date word from the digits
  Mode mode = Mode::kNone;
  Switches switches;
  FixedText<65> route;  // from the first '@', upper-cased
  bool bulletin = false;
  FixedText<9> operatorTarget;  // addressee after '>', upper-cased
  bool hasNewTitle = false;
  FixedText<36> newTitle;
  bool fromOperator = false;
  /// The areas and the size limit that serve this request.
  RequestSettings inEffect;
};

}  // namespace tolbek
