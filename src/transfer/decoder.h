// The receiving station's decoder: finds the split transfers (R95SPLIT and
// CODEX v1.12D SEQ/EOS part messages) and the encoded files (RADIX 95 and
// CODEX v1.12D) in captured message text, checks every part count and body
// count, and rebuilds the files. It streams: each capture is read through
// once to index where every part lies (capture_index.h), and each file is
// then rebuilt by reading its ranges again (file_rebuild.h), so memory stays
// flat whatever the size of the captures and the files. The captured text
// is outside input: every length is checked. Where the rebuilt bytes go is
// the caller's choice (decoded_file_writer.h writes them to a directory).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "transfer/capture_index.h"
#include "transfer/capture_text.h"
#include "transfer/file_rebuild.h"

namespace tolbek {

/// One file found in the captures, before it is rebuilt.
struct FoundFile {
  std::string name;     // the name it is written under
  std::string problem;  // what the counts show to be missing or wrong; empty when it can be rebuilt
  RebuildPlan plan;
};

/// One file found and rebuilt in memory.
struct DecodedFile {
  std::string name;       // the name it is written under
  bool complete = false;  // rebuilt, with every count checked
  std::string data;       // the rebuilt bytes, when complete
  std::string problem;    // what is missing or wrong, when not complete
};

class CaptureDecoder {
 public:
  CaptureDecoder();
  ~CaptureDecoder();
  CaptureDecoder(const CaptureDecoder&) = delete;
  CaptureDecoder& operator=(const CaptureDecoder&) = delete;

  /// Reads one capture through: CR LF or LF line ends, messages and any
  /// other text between them. Parts may come in any order and in any of the
  /// captures. The capture is read again when its files are rebuilt, so it
  /// must stay as it is until then. On a read error returns false with the
  /// reason, and nothing of that capture counts.
  bool addCapture(std::unique_ptr<CaptureText> text, std::string& error);
  /// The same for a capture held in memory.
  void addCapture(std::string text);

  /// Every file found in the captures added, in the order of their first
  /// line, with what their counts show.
  std::vector<FoundFile> files();
  /// Streams a file found without a problem into out. Empty when it is
  /// rebuilt, else what is wrong (sinkFault: out took no more).
  std::string rebuild(const FoundFile& file, ByteSink& out, bool& sinkFault);

  /// Every file found, rebuilt in memory (for small captures).
  std::vector<DecodedFile> finish();

 private:
  FoundFile findTransfer(const Transfer& t);
  FoundFile findStandalone(const StandaloneFile& s);

  CaptureIndex index_;
  std::vector<std::unique_ptr<CaptureText>> captures_;
  std::vector<CaptureText*> views_;
};

}  // namespace tolbek
