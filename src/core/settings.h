// Settings holds the eight values of TOLBEK.CNF as loaded at the start of a
// request cycle; RequestSettings the part of them that one request changes
// (the /I area swap, the operator rule). The loader lives in intake/.
#pragma once

#include <cstdint>

#include "platform/fixed_text.h"

namespace tolbek {

inline constexpr const char* kSettingsFile = "TOLBEK.CNF";

struct Settings {
  FixedText<9> operatorCall;       // line 1, upper-cased
  FixedText<61> requestFile;       // line 2, upper-cased
  FixedText<61> requestFileTyped;  // line 2 as typed: the name its created lock file gets
  FixedText<61> replyFile;         // line 3, upper-cased
  FixedText<61> replyFileTyped;    // line 3 as typed: the name a created reply file gets
  FixedText<51> textDir;           // line 4, upper-cased prefix ('\' ended or empty)
  FixedText<51> binaryDir;         // line 5, upper-cased prefix
  FixedText<9> defaultPartSize;    // line 6, as written
  uint32_t maxSize = 0;            // line 7 times 1000, wrapping 32-bit
  bool copyToOperator = false;     // line 8 begins with 'Y' or 'y'
};

/// The areas and the size limit in effect for one request: those loaded,
/// as the request's switches and sender change them.
struct RequestSettings {
  FixedText<51> textDir;
  FixedText<51> binaryDir;
  uint32_t maxSize = 0;
};

}  // namespace tolbek
