// tolbek-decode: the receiving station's decoder. Reads captured message
// files, rebuilds every split transfer and encoded file they carry into the
// output directory, prints one line per rebuilt file on standard output and
// every problem on standard error. The exit statuses are in kHelp.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/env.h"
#include "platform/host_files.h"
#include "transfer/capture_text.h"
#include "transfer/decoded_file_writer.h"
#include "transfer/decoder.h"

namespace {

constexpr int kExitRebuilt = 0;
constexpr int kExitNotRebuilt = 1;
constexpr int kExitUsage = 2;

constexpr const char* kProgram = "tolbek-decode";
constexpr const char* kUsage = "usage: tolbek-decode [-o DIR] [-f|--force] FILE...\n";
constexpr const char* kHelp =
    "usage: tolbek-decode [-o DIR] [-f|--force] FILE...\n"
    "\n"
    "Rebuilds the files that captured BBS messages carry: split transfers\n"
    "(R95SPLIT or CODEX v1.12D SEQ/EOS parts, in any order, spread over any of\n"
    "the FILEs) and encoded files sent as one message (RADIX 95 or CODEX v1.12D).\n"
    "Every part count and body count is checked. The formats carry counts but no\n"
    "checksum, so a rebuilt file is reported as \"rebuilt, counts match\".\n"
    "\n"
    "  -o DIR       write the rebuilt files into DIR, which is made (with its\n"
    "               parents) when missing; without it, the working directory\n"
    "  -f, --force  replace an existing file of the same name; without it an\n"
    "               existing file is never overwritten\n"
    "  --help       show this text and exit\n"
    "  --version    show the version and exit\n"
    "  FILE         a captured file; - reads standard input\n"
    "  --           every argument after it is a FILE\n"
    "\n"
    "Each rebuilt file gives one line on standard output: its name, its size in\n"
    "bytes and \"rebuilt, counts match\". Every problem goes to standard error\n"
    "with its reason. A part that is missing or ends early may have been cut by\n"
    "a BBS at a line that begins /EX or /AB: asking again with the other format\n"
    "(/C or without) gives other lines.\n"
    "\n"
    "Exit status:\n"
    "  0  every file found was rebuilt and written\n"
    "  1  a file found could not be rebuilt or written, nothing was found, an\n"
    "     input could not be read, or DIR could not be made\n"
    "  2  a bad command line (an unknown option, -o without DIR, no FILE)\n";

// The result of the write is not looked at here; main goes by what close() returns to learn
// whether standard output took the text.
void say(tolbek::ByteWriter& to, std::string_view text) {
  to.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// A problem line on standard error; a name from the command line is shown
// without control bytes.
void complain(tolbek::ByteWriter& err, std::string_view text) {
  std::string line = std::string(kProgram) + ": ";
  for (char c : text) {
    // Without the cast a byte from 128 up could be negative where char is signed and would count
    // as a control byte. A line feed inside a name becomes '+', so one problem stays on one line.
    unsigned char u = static_cast<unsigned char>(c);
    line += (u < 32 || u == 127) ? '+' : c;
  }
  say(err, line + "\n");
}

int usageError(tolbek::ByteWriter& err, std::string_view what) {
  complain(err, what);
  say(err, kUsage);
  (void)err.close();  // standard error: nobody is left to tell
  return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  tolbek::ByteWriter out(1);
  tolbek::ByteWriter err(2);
  std::string directory = ".";
  bool replace = false;
  std::vector<std::string> inputs;
  // Turns false at "--"; from then on even "-f" is taken as a FILE.
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    // Exact options are tried first and the catch-all for a leading '-' after them, so a new
    // option has to stand before that branch or it is reported as unknown.
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      // Acts at once: arguments behind it are not looked at, while a bad one before it has already
      // ended the run.
      say(out, kHelp);
      return out.close() ? kExitRebuilt : kExitNotRebuilt;
    } else if (options && arg == "--version") {
      say(out, std::string(kProgram) + " " + TOLBEK_VERSION + "\n");
      return out.close() ? kExitRebuilt : kExitNotRebuilt;
    } else if (options && (arg == "-f" || arg == "--force")) {
      replace = true;
    } else if (options && arg == "-o") {
      // The bound is tested before argv[i + 1] is read. Whatever follows is taken as the
      // directory, so "-o -f" names a directory "-f" and does not turn replacing on.
      if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
        return usageError(err, "option -o needs a directory");
      }
      directory = argv[++i];
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      // A lone "-" is too short for this branch and goes to the inputs, where it means standard
      // input.
      return usageError(err, "unknown option " + std::string(arg));
    } else {
      inputs.emplace_back(arg);
    }
  }
  // Comes before the directory is made, so a bad command line leaves nothing behind on the disk.
  if (inputs.empty()) return usageError(err, "no FILE given");

  std::string error;
  if (!tolbek::makeHostDirectories(directory, error)) {
    complain(err, error);
    (void)err.close();  // standard error: nobody is left to tell
    return kExitNotRebuilt;
  }
  tolbek::CaptureDecoder decoder;
  // An input that cannot be read does not end the run: the others are still decoded, and this flag
  // only turns the exit status to 1.
  bool allRead = true;
  for (const std::string& path : inputs) {
    std::string shown = path == "-" ? "standard input" : path;
    std::unique_ptr<tolbek::CaptureText> capture = tolbek::openHostCapture(path, error);
    // The null test has to come first, so that only an opened capture is handed over to the
    // decoder. Whichever of the two steps failed has set error.
    if (!capture || !decoder.addCapture(std::move(capture), error)) {
      complain(err, "cannot read " + shown + ": " + error);
      allRead = false;
    }
  }
  // Writing begins only after every input has been added, because the parts of one file may be
  // spread over several of them.
  tolbek::HostDirectorySink sink(directory, replace);
  tolbek::WriteSummary summary = tolbek::writeFoundFiles(decoder, sink);
  for (const tolbek::ReportLine& line : summary.lines) {
    if (line.problem) {
      complain(err, line.text);
    } else {
      say(out, line.text + "\n");
    }
  }
  // No lines means nothing was found, which counts as a failure although no file went wrong.
  if (summary.lines.empty()) complain(err, "no split transfer or encoded file found");
  // Closed before the status is worked out, as report lines that did not get through must turn a 0
  // into a 1.
  bool shown = out.close();
  (void)err.close();  // standard error: nobody is left to tell
  // All four must hold: three files rebuilt beside one unreadable input still give 1. The test for
  // lines is needed because allRebuilt starts out true and stays so when there is nothing to
  // report.
  return shown && allRead && !summary.lines.empty() && summary.allRebuilt ? kExitRebuilt
                                                                          : kExitNotRebuilt;
}
