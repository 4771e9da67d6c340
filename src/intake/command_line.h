// The server's command line: no argument runs the server; --help or -h and
// --version only print; anything else is refused. main() reads it before it
// touches any file, so a refused or printing command reads, serves, writes
// and deletes nothing.
#pragma once

#include <string_view>

namespace tolbek {

enum class CommandLine {
  kRun,      // no argument: serve the requests in the working directory
  kHelp,     // --help or -h: the usage text on standard output
  kVersion,  // --version: the program name and version on standard output
  kBad,      // anything else: the usage text on standard error
};

/// What the arguments (argv[1] to argv[argc - 1]) ask for.
CommandLine readCommandLine(int argc, const char* const* argv);

/// The usage text: what the program does, where it works, its exit statuses.
inline constexpr std::string_view kUsageText =
    "usage: tolbek [--help | --version]\n"
    "\n"
    "Serves the file requests of a packet BBS: reads the request file that the\n"
    "BBS exported, appends a reply message for every request to the reply file\n"
    "that the BBS imports, and deletes the request file.\n"
    "\n"
    "tolbek works in the current directory. Its configuration TOLBEK.CNF and\n"
    "the help text TOLBEK.HLP lie there; TOLBEK.CNF names the request file,\n"
    "the reply file and the two file areas.\n"
    "\n"
    "  -h, --help   print this text and exit\n"
    "  --version    print the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0    every request answered and the request file deleted, or no\n"
    "       request file (the BBS exported nothing)\n"
    "  1    broken setup: TOLBEK.CNF missing, unreadable or broken, or the\n"
    "       request file there but not readable; the request file is kept\n"
    "  2    a command-line argument not understood; nothing is done\n"
    "  3    another program's lock file on the request or reply file did\n"
    "       not go within the wait; the request file is kept\n"
    "  255  a reply could not be written, or the request file could not be\n"
    "       read to its end or deleted; the request file is kept\n"
    "SIGTERM, SIGINT and SIGHUP withdraw the request being served, keep the\n"
    "request file and end the run as killed by that signal. A kept request\n"
    "file is served on from its first request without a reply yet.\n";

/// The version line: the program name and the release number.
inline constexpr std::string_view kVersionText = "tolbek " TOLBEK_VERSION "\n";

}  // namespace tolbek
