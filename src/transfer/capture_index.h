// The index of what the captures hold: read through once, each capture
// gives its split transfers (every copy of every part, with where its lines
// lie and what the sender counts for them) and its encoded files sent as one
// message (where their body lies, its counts and the frame lines around it).
// Only these positions and counts are kept, never the captured text, so the
// parts of a transfer may lie in any order in any of the captures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "transfer/capture_lines.h"
#include "transfer/capture_text.h"
#include "transfer/frame_match.h"
#include "transfer/transfer_check.h"

namespace tolbek {

/// An encoded file found whole in one capture, from its first frame line on.
struct StandaloneFile {
  std::size_t capture = 0;
  EncodedKind kind = EncodedKind::kRadix;
  std::string name;  // from the first frame line
  std::string date;
  uint64_t bodyStart = 0;  // the body lines, each with its line feed
  uint64_t bodyEnd = 0;
  uint64_t bodyLines = 0;
  uint64_t bodyChars = 0;   // line ends left out
  bool terminated = false;  // its end frame line was found
  std::string endName;      // from the end frame line
  std::string endDate;
  std::string endCount;
};

class CaptureIndex {
 public:
  /// Reads capture number `capture` through. On a read error returns false
  /// with the reason, and nothing of that capture is kept.
  bool add(CaptureText& text, std::size_t capture, std::string& error);

  /// A file found: a split transfer or a standalone file, by index.
  struct Item {
    bool isTransfer;
    std::size_t index;
  };
  /// The files in the order of their first line.
  const std::vector<Item>& items() const { return items_; }
  const Transfer& transfer(std::size_t i) const { return transfers_[i]; }
  const StandaloneFile& standalone(std::size_t i) const { return standalones_[i]; }
  const FrameFormats& formats() const { return formats_; }

 private:
  enum class Mode { kOutside, kInPart, kInEncoded };
  using TransferKey = std::tuple<PartKind, std::string, std::string, uint32_t>;

  void scanLine(const CaptureLine& line, const CaptureLines& lines);
  void openPart(const PartLine& head, const CaptureLine& line);
  void addPartLine(const CaptureLine& line);
  void closePart(bool terminated, uint32_t count, uint64_t linesEnd);
  void closeEncoded(bool terminated);
  bool partEndWithTail(const CaptureLine& line, const CaptureLines& lines, uint32_t& count);
  bool isCurrentPart(const PartLine& found) const;
  void endCapture(uint64_t end);
  void dropCapture(std::size_t capture, std::size_t items, std::size_t transfers,
                   std::size_t standalones);

  FrameFormats formats_;
  std::vector<Transfer> transfers_;
  std::map<TransferKey, std::size_t> transferIndex_;
  std::deque<StandaloneFile> standalones_;
  std::vector<Item> items_;

  // The scan of the current capture.
  std::size_t capture_ = 0;
  Mode mode_ = Mode::kOutside;
  PartKind partKind_ = PartKind::kR95Split;
  std::string partName_;
  std::string partDate_;
  uint32_t partN_ = 0;
  uint32_t partM_ = 0;
  std::size_t partTransfer_ = 0;
  PartCopy part_;
};

}  // namespace tolbek
