/*
 * Turns the lines of each capture into records of positions and counts with a small state machine.
 * add feeds every line to scanLine, which is outside any file, in a part or in an encoded file,
 * and that state decides what a frame line means. openPart and closePart bracket one copy of a
 * part, gathered in part_ and filed under its transfer only on closing; an encoded file is instead
 * filled in place at the back of standalones_. Transfers are shared between captures, so a failed
 * add has to take its own additions back out of them.
 */
#include "transfer/capture_index.h"

#include <algorithm>
#include <utility>

namespace tolbek {

bool CaptureIndex::add(CaptureText& text, std::size_t capture, std::string& error) {
  std::size_t items = items_.size();
  std::size_t transfers = transfers_.size();
  std::size_t standalones = standalones_.size();
  capture_ = capture;
  mode_ = Mode::kOutside;
  CaptureLines lines(text);
  CaptureLine line;
  uint64_t end = 0;
  while (lines.next(line)) {
    scanLine(line, lines);
    end = line.next;
  }
  // Runs before the error check because closing an open part writes to transfers_[partTransfer_],
  // an entry that dropCapture may be about to remove.
  endCapture(end);
  if (lines.failed()) {
    error = lines.error();
    dropCapture(capture, items, transfers, standalones);
    return false;
  }
  return true;
}

void CaptureIndex::dropCapture(std::size_t capture, std::size_t items, std::size_t transfers,
                               std::size_t standalones) {
  items_.resize(items);
  transfers_.resize(transfers);
  standalones_.resize(standalones);
  // Entries made by this capture point at or past the old count: with 3 transfers before, indexes
  // 3 and 4 go. Left in, they would lead a later openPart to a transfer that is gone.
  for (auto it = transferIndex_.begin(); it != transferIndex_.end();) {
    it = it->second >= transfers ? transferIndex_.erase(it) : std::next(it);
  }
  // Older transfers may have gained copies from this capture, so those are found by capture
  // number. An entry of parts left without copies is erased too, so no empty list remains.
  for (Transfer& t : transfers_) {
    for (auto it = t.parts.begin(); it != t.parts.end();) {
      std::erase_if(it->second, [&](const PartCopy& c) { return c.capture == capture; });
      it = it->second.empty() ? t.parts.erase(it) : std::next(it);
    }
  }
}

void CaptureIndex::openPart(const PartLine& head, const CaptureLine& line) {
  // m belongs to the key, so the same name and date with another m make a separate transfer. A key
  // already known adds no item, which keeps items_ in the order of first appearance, across
  // captures too.
  TransferKey key{head.kind, std::string(head.name), std::string(head.date), head.m};
  auto found = transferIndex_.find(key);
  if (found == transferIndex_.end()) {
    Transfer t;
    t.kind = head.kind;
    t.name = std::string(head.name);
    t.date = std::string(head.date);
    t.m = head.m;
    transfers_.push_back(std::move(t));
    found = transferIndex_.emplace(std::move(key), transfers_.size() - 1).first;
    items_.push_back({true, transfers_.size() - 1});
  }
  partTransfer_ = found->second;
  partKind_ = head.kind;
  partName_ = head.name;
  partDate_ = head.date;
  partN_ = head.n;
  partM_ = head.m;
  part_ = PartCopy();
  part_.capture = capture_;
  part_.linesStart = line.next;
  mode_ = Mode::kInPart;
}

void CaptureIndex::addPartLine(const CaptureLine& line) {
  if (part_.lines == 0) part_.firstLine = {line.start, line.next};
  part_.lastLine = {line.start, line.next};
  ++part_.lines;
  part_.lineChars += line.length;
  // The line feed is counted here with the line; the tail that closePart adds has none.
  part_.tally.addLine(partKind_, partN_ == 1, line.length + 1);
}

void CaptureIndex::closePart(bool terminated, uint32_t count, uint64_t linesEnd) {
  part_.terminated = terminated;
  part_.statedCount = count;
  part_.linesEnd = linesEnd;
  // Without a tail its range is empty and lies at linesEnd. Otherwise partEndWithTail has already
  // set all three fields, and linesEnd is the start of the line that tail and end frame share.
  if (part_.tailLength == 0) part_.tailStart = part_.tailEnd = linesEnd;
  part_.tally.addLine(partKind_, partN_ == 1, part_.tailLength);
  transfers_[partTransfer_].parts[partN_].push_back(part_);
  part_ = PartCopy();
  mode_ = Mode::kOutside;
}

void CaptureIndex::closeEncoded(bool terminated) {
  standalones_.back().terminated = terminated;
  mode_ = Mode::kOutside;
}

bool CaptureIndex::isCurrentPart(const PartLine& found) const {
  return found.kind == partKind_ && found.name == partName_ && found.date == partDate_ &&
         found.n == partN_ && found.m == partM_;
}

// A part end line of the current part right behind the file's last
// characters on the same line. The sender's head has blanks and a name has
// none, so the last place where the head begins is the only candidate.
bool CaptureIndex::partEndWithTail(const CaptureLine& line, const CaptureLines& lines,
                                   uint32_t& count) {
  std::string_view last = line.lastChars;
  if (line.trimmedLength < 2 || last.back() != '>') return false;
  std::size_t at = last.rfind(formats_.partEndHead(partKind_));
  if (at == std::string_view::npos) return false;
  // Turns an index in lastChars into one in the line by adding back what was cut from the front.
  // At 0 the whole line is the end frame, which scanLine has already tried, and there is no tail.
  uint64_t atInLine = line.trimmedLength - last.size() + at;
  if (atInLine == 0) return false;
  PartLine end;
  if (!parsePartEnd(formats_, partKind_, last.substr(at), end) || !isCurrentPart(end)) {
    return false;
  }
  count = end.count;
  part_.tailStart = line.start;
  // The offset comes from the line reader because Ctrl-Z bytes left out of the line make capture
  // offsets run ahead of character counts.
  part_.tailEnd = lines.lastCharOffset(at);
  part_.tailLength = atInLine;
  return true;
}

void CaptureIndex::scanLine(const CaptureLine& line, const CaptureLines& lines) {
  bool frame = line.mayBeFrame();
  if (mode_ == Mode::kInPart) {
    PartLine found;
    uint32_t count = 0;
    // The order is a plain end line, then an end behind a tail, then a new head of the same
    // transfer. Whatever matches none of these is content, even a frame line of another file, so a
    // part can carry such lines.
    if (frame && parsePartEnd(formats_, partKind_, line.frameText, found) && isCurrentPart(found)) {
      closePart(true, found.count, line.start);
    } else if (line.lastChars.size() >= 2 && partEndWithTail(line, lines, count)) {
      closePart(true, count, line.start);
    } else if (frame && parsePartFrame(formats_, line.frameText, found) &&
               found.kind == partKind_ && found.name == partName_ && found.date == partDate_ &&
               found.m == partM_) {
      // The next part of the same transfer begins: this one lost its end.
      closePart(false, 0, line.start);
      // found.n was not compared, so the same part beginning again also lands here and becomes a
      // further copy.
      openPart(found, line);
    } else {
      addPartLine(line);
    }
    return;
  }
  if (mode_ == Mode::kInEncoded) {
    EncodedLine end;
    PartLine partLine;
    EncodedLine first;
    StandaloneFile& file = standalones_.back();
    if (frame && parseEncodedEnd(formats_, file.kind, line.frameText, end)) {
      file.bodyEnd = line.start;
      file.endName = end.name;
      file.endDate = end.date;
      file.endCount = end.count;
      closeEncoded(true);
      return;
    }
    // A line that begins like a frame but parses as neither kind is body text. One that does parse
    // falls through to the code below, so the line that cuts this file also opens the next.
    if (!frame || (!parsePartFrame(formats_, line.frameText, partLine) &&
                   !parseEncodedFirst(formats_, line.frameText, first))) {
      ++file.bodyLines;
      file.bodyChars += line.length;
      file.bodyEnd = line.next;
      return;
    }
    // Another frame begins before the end frame line: this file is cut.
    closeEncoded(false);
  }
  if (!frame) return;
  PartLine head;
  EncodedLine first;
  if (parsePartFrame(formats_, line.frameText, head)) {
    openPart(head, line);
  } else if (parseEncodedFirst(formats_, line.frameText, first)) {
    StandaloneFile file;
    file.capture = capture_;
    file.kind = first.kind;
    file.name = first.name;
    file.date = first.date;
    // The body is an empty range until a body line moves bodyEnd, so a file cut right behind its
    // first line still has usable bounds.
    file.bodyStart = file.bodyEnd = line.next;
    standalones_.push_back(std::move(file));
    items_.push_back({false, standalones_.size() - 1});
    mode_ = Mode::kInEncoded;
  }
}

void CaptureIndex::endCapture(uint64_t end) {
  // A part or file still open at the end of the capture is kept, with terminated false.
  if (mode_ == Mode::kInPart) closePart(false, 0, end);
  if (mode_ == Mode::kInEncoded) closeEncoded(false);
  mode_ = Mode::kOutside;
}

}  // namespace tolbek
