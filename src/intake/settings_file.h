// The configuration reader: loads the eight values of TOLBEK.CNF, the
// operator's configuration in the working directory. The run cycle loads it
// afresh at the start of every request cycle, so an edit during a run counts
// from the next request.
#pragma once

#include "core/settings.h"
#include "platform/env.h"

namespace tolbek {

enum class LoadResult {
  kLoaded,
  kMissing,    // TOLBEK.CNF cannot be opened; "Can't find" is on the console
  kMalformed,  // too few lines or a value too long; the console names the line
};

/// Reads TOLBEK.CNF into settings; on anything but kLoaded settings is left
/// as it was, the console says why, and the run stops.
[[nodiscard]] LoadResult loadSettings(Env& env, Settings& settings);

/// Reads the next piece of the configuration file into line and cuts it to
/// its value (in front of the first ';', blanks before the ';' dropped).
/// Returns false when the file has no further line.
[[nodiscard]] bool readSettingsLine(TextReader& file, Piece& line);

}  // namespace tolbek
