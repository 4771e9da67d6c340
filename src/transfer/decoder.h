// The receiving station's decoder: finds the split transfers (R95SPLIT and
// CODEX v1.12D SEQ/EOS part messages) and the encoded files (RADIX 95 and
// CODEX v1.12D) in captured message text, reassembles and decodes them, and
// checks every part count and body count on the way. The captured text is
// outside input: every length is checked, and memory stays bounded by the
// text. It reads no files itself: text comes in, rebuilt files go out
// through a FileSink, which never overwrites and never leaves its directory.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolbek {

class Env;

/// One file found in the captured text.
struct DecodedFile {
  std::string name;       // the name it is written under
  bool complete = false;  // rebuilt, with every count checked
  std::string data;       // the rebuilt bytes, when complete
  std::string problem;    // what is missing or wrong, when not complete
};

/// Collects captured files and rebuilds what they carry.
class CaptureDecoder {
 public:
  CaptureDecoder();
  ~CaptureDecoder();
  CaptureDecoder(const CaptureDecoder&) = delete;
  CaptureDecoder& operator=(const CaptureDecoder&) = delete;

  /// Takes the text of one captured file: CR LF or LF line ends, messages
  /// and any other text between them. Parts may come in any order and in any
  /// of the captured files.
  void addCapture(std::string text);
  /// Reassembles every split transfer and decodes every encoded file of all
  /// the captures added; the files come in the order of their first line.
  std::vector<DecodedFile> finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

/// True for a name that can only mean a file in the output directory: 1 to
/// 64 printable ASCII characters, none of / \ : * ? " < > |, not beginning
/// with '.', and no "..".
bool isPlainFileName(std::string_view name);

enum class CreateResult { kWritten, kExists, kFailed };

/// Where rebuilt files go.
class FileSink {
 public:
  virtual ~FileSink() = default;
  /// Makes a new file of the name with the bytes; never replaces a file.
  /// A file that cannot be written in full is removed again.
  virtual CreateResult create(const std::string& name, std::string_view data) = 0;
};

/// A FileSink on a host directory, through the Env's host-path functions.
class HostDirectorySink : public FileSink {
 public:
  HostDirectorySink(Env& env, std::string directory);
  CreateResult create(const std::string& name, std::string_view data) override;

 private:
  Env& env_;
  std::string directory_;
};

struct WriteSummary {
  std::vector<std::string> lines;  // one per file: name, size, OK or the fault
  bool allRebuilt = true;          // every file complete and written
};

/// Writes every complete file with a plain name through the sink and gives
/// one report line per file. A file found twice with the same bytes is
/// written once.
WriteSummary writeDecodedFiles(const std::vector<DecodedFile>& files, FileSink& sink);

}  // namespace tolbek
