// Settings holds the eight values of TOLBEK.CNF, the operator's configuration
// in the working directory. loadSettings reads the file afresh at the start
// of every request cycle, so an edit during a run counts from the next request.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/env.h"
#include "platform/fixed_text.h"

namespace tolbek {

struct Server;

struct Settings {
  FixedText<9> operatorCall;     // line 1, upper-cased
  FixedText<61> requestFile;     // line 2, upper-cased
  FixedText<61> replyFile;       // line 3, upper-cased
  FixedText<61> replyFileTyped;  // line 3 as typed: the name a created reply file gets
  FixedText<51> textDir;         // line 4, upper-cased prefix ('\' ended or empty)
  FixedText<51> binaryDir;       // line 5, upper-cased prefix
  FixedText<9> defaultPartSize;  // line 6, as written
  uint32_t maxSize = 0;          // line 7 times 1000, wrapping 32-bit
  bool copyToOperator = false;   // line 8 begins with 'Y' or 'y'
};

inline constexpr const char* kSettingsFile = "TOLBEK.CNF";

enum class LoadResult {
  kLoaded,
  kMissing,    // TOLBEK.CNF cannot be opened; "Can't find" is on the console
  kMalformed,  // too few lines or a value too long; the console names the line
};

/// Reads TOLBEK.CNF into server.settings. The run stops on anything but kLoaded.
LoadResult loadSettings(Server& server);

/// Reads the next piece of the configuration file into line and cuts it to
/// its value (in front of the first ';', blanks before the ';' dropped).
/// Returns false when the file has no further line.
bool readSettingsLine(TextReader& file, Piece& line);

}  // namespace tolbek
