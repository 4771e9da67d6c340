// tolbek-decode: the receiving station's decoder. Reads captured message
// files, rebuilds every split transfer and encoded file they carry into the
// output directory, and prints one line per file found. Exit status 0 when
// every file found was rebuilt, 1 when any was not (or nothing was found, or
// an input could not be read), 2 for a usage error.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_rules.h"
#include "platform/env.h"
#include "platform/posix_env.h"
#include "transfer/decoded_file_writer.h"

namespace {

constexpr const char* kUsage = "usage: tolbek-decode [-o DIR] FILE...\n";
constexpr const char* kCantRead = "Can't read ";
constexpr const char* kNothingFound = "No split transfer or encoded file found\n";

void say(tolbek::ByteWriter& out, std::string_view text) {
  out.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

bool readWhole(tolbek::Env& env, const std::string& path, std::string& text) {
  std::unique_ptr<tolbek::ByteReader> in = env.openHostBytes(path);
  if (!in) return false;
  uint8_t buffer[65536];
  for (;;) {
    std::size_t n = in->read(buffer, sizeof buffer);
    text.append(reinterpret_cast<const char*>(buffer), n);
    if (n < sizeof buffer) break;
  }
  return !in->failed();
}

}  // namespace

int main(int argc, char** argv) {
  tolbek::ByteWriter out(1);
  tolbek::ByteWriter err(2);
  std::string directory = ".";
  std::vector<std::string> inputs;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && (arg == "-h" || arg == "--help")) {
      say(out, kUsage);
      return 0;
    } else if (options && arg == "-o") {
      if (i + 1 >= argc || std::string_view(argv[i + 1]).empty()) {
        say(err, kUsage);
        return 2;
      }
      directory = argv[++i];
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      say(err, kUsage);
      return 2;
    } else {
      inputs.emplace_back(arg);
    }
  }
  if (inputs.empty()) {
    say(err, kUsage);
    return 2;
  }

  tolbek::PosixEnv env;
  tolbek::CaptureDecoder decoder;
  bool allRead = true;
  for (const std::string& path : inputs) {
    std::string text;
    if (!readWhole(env, path, text)) {
      // The path is the operator's own argument; shown with no control bytes.
      std::string shown;
      for (char c : path) shown += tolbek::safeChar(c);
      say(err, kCantRead + shown + "\n");
      allRead = false;
      continue;
    }
    decoder.addCapture(std::move(text));
  }
  std::vector<tolbek::DecodedFile> files = decoder.finish();
  tolbek::HostDirectorySink sink(env, directory);
  tolbek::WriteSummary summary = tolbek::writeDecodedFiles(files, sink);
  for (const std::string& line : summary.lines) say(out, line + "\n");
  if (files.empty()) say(out, kNothingFound);
  (void)out.close();  // standard output: nobody is left to tell
  return allRead && !files.empty() && summary.allRebuilt ? 0 : 1;
}
