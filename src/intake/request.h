// Request holds what one request message asks for: parsed from its header
// and title lines, then read by the dispatcher, the listing and the transfer.
#pragma once

#include <cstdint>

#include "platform/fixed_text.h"

namespace tolbek {

inline constexpr uint16_t kModeNone = 0;           // no option separator, or 7 digits
inline constexpr uint16_t kModeBinaryListing = 1;  // YW
inline constexpr uint16_t kModeTextListing = 2;    // W
inline constexpr uint16_t kModeBinaryFile = 3;     // YD
inline constexpr uint16_t kModeTextFile = 4;       // D
inline constexpr uint16_t kModeUnknown = 9;        // letters not recognised

struct Request {
  FixedText<9> replyFrom;            // "TOLBEK", or the operator's call for the operator's own
  FixedText<9> sender;               // letters and digits behind '<' of the header line
  bool senderCut = false;            // the header gave more than 9: never the operator
  FixedText<79> receivedTitle;       // the title line as read, line feed included
  FixedText<51> fileSpec;            // upper-cased name or pattern, maybe with a directory
  bool fileSpecHeldControl = false;  // the title gave it a control byte: it names no file
  FixedText<64> subPath;             // directory part of fileSpec (+ the found name later)
  FixedText<9> digitText;            // digits after the separator, or the default part size
  uint16_t sinceDate = 0;            // DOS date word from the digits
  uint16_t mode = kModeNone;
  bool switchV = false;
  bool switchD = false;
  bool switchI = false;
  bool switchC = false;
  FixedText<65> route;  // from the first '@', upper-cased
  bool bulletin = false;
  FixedText<9> operatorTarget;  // addressee after '>', upper-cased
  bool hasNewTitle = false;
  FixedText<36> newTitle;
  bool fromOperator = false;
};

}  // namespace tolbek
