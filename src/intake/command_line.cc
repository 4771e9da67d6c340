/*
 * Matches the whole of a single argument exactly, so two arguments are refused even when each
 * alone would be understood.
 */
#include "intake/command_line.h"

namespace tolbek {

CommandLine readCommandLine(int argc, const char* const* argv) {
  if (argc <= 1) return CommandLine::kRun;
  if (argc > 2) return CommandLine::kBad;
  std::string_view argument = argv[1];
  if (argument == "--help" || argument == "-h") return CommandLine::kHelp;
  if (argument == "--version") return CommandLine::kVersion;
  return CommandLine::kBad;
}

}  // namespace tolbek
