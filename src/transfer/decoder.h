// The receiving station's decoder: finds the split transfers (R95SPLIT and
// CODEX v1.12D SEQ/EOS part messages) and the encoded files (RADIX 95 and
// CODEX v1.12D) in captured message text, reassembles and decodes them, and
// checks every part count and body count on the way. The captured text is
// outside input: every length is checked, and memory stays bounded by the
// text. It reads and writes no files itself: text comes in, rebuilt files
// go out (decoded_file_writer.h writes them).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tolbek {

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

}  // namespace tolbek
