/*
 * Splits a capture into lines inside one fixed buffer while still being able to give the capture
 * offset of a character. next searches the buffer for a line feed and calls fill to move the
 * unread rest forward and read more; only a line that fills the whole buffer goes to readLongLine,
 * which gathers it in a LineSummary. fill squeezes out Ctrl-Z bytes and notes them in dropped_,
 * from which offsetOf works back to capture offsets. The views handed out point into the buffer or
 * the summary, so the next call to next may overwrite them.
 */
#include "transfer/capture_lines.h"

#include <algorithm>
#include <cstring>

namespace tolbek {

namespace {

constexpr std::size_t kBlock = 256 * 1024;
constexpr char kCtrlZ = '\x1a';

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Keeps the last kMaxFrameLine characters (and their offsets).
void keepLast(std::string& chars, std::vector<uint64_t>& offsets) {
  if (chars.size() <= kMaxFrameLine) return;
  std::size_t cut = chars.size() - kMaxFrameLine;
  chars.erase(0, cut);
  offsets.erase(offsets.begin(), offsets.begin() + static_cast<std::ptrdiff_t>(cut));
}

void appendWithOffsets(std::string& chars, std::vector<uint64_t>& offsets, std::string_view add,
                       uint64_t offset) {
  // Only the last kMaxFrameLine characters can ever be kept.
  if (add.size() > kMaxFrameLine) {
    // The offset moves along with the cut so that it still belongs to the first character kept.
    offset += add.size() - kMaxFrameLine;
    add.remove_prefix(add.size() - kMaxFrameLine);
  }
  chars.append(add);
  for (std::size_t i = 0; i < add.size(); ++i) offsets.push_back(offset + i);
  keepLast(chars, offsets);
}

}  // namespace

// Blanks at the end wait in blanks_ until a later piece shows whether they are trailing. Adding
// "ab " gives last_ "ab", trimmed_ 2 and length_ 3; adding "c" then joins the blank in, giving "ab
// c" and trimmed_ 3 + 1 = 4.
void LineSummary::add(std::string_view chars, uint64_t offset) {
  if (chars.empty()) return;
  if (head_.size() <= kMaxFrameLine)
    head_.append(chars.substr(0, kMaxFrameLine + 1 - head_.size()));
  std::size_t p = chars.size();
  while (p > 0 && isBlank(chars[p - 1])) --p;
  if (p == 0) {
    appendWithOffsets(blanks_, blankOffsets_, chars, offset);
  } else {
    last_ += blanks_;
    lastOffsets_.insert(lastOffsets_.end(), blankOffsets_.begin(), blankOffsets_.end());
    keepLast(last_, lastOffsets_);
    appendWithOffsets(last_, lastOffsets_, chars.substr(0, p), offset);
    trimmed_ = length_ + p;
    blanks_.clear();
    blankOffsets_.clear();
    appendWithOffsets(blanks_, blankOffsets_, chars.substr(p), offset + p);
  }
  length_ += chars.size();
}

std::string_view LineSummary::frameText() const {
  // Within the limit head_ holds the whole trimmed line; beyond it the end is missing, so no text
  // is given.
  if (trimmed_ > kMaxFrameLine) return {};
  return std::string_view(head_).substr(0, static_cast<std::size_t>(trimmed_));
}

CaptureLines::CaptureLines(CaptureText& text) : text_(text), buffer_(kBlock) {}

// Adds the Ctrl-Z bytes left out at or before index. The capture bytes "ab", two Ctrl-Z, "cd" lie
// in the buffer as "abcd" with the entry (2, 2): index 1 gives offset 1, and index 2 gives 2 + 2 =
// 4.
uint64_t CaptureLines::offsetOf(std::size_t index) const {
  uint64_t before = 0;
  if (!dropped_.empty()) {
    auto after = std::upper_bound(dropped_.begin(), dropped_.end(), index,
                                  [](std::size_t i, const auto& d) { return i < d.first; });
    if (after != dropped_.begin()) before = std::prev(after)->second;
  }
  return base_ + index + before;
}

// Moves the unread characters to the front and reads more behind them;
// false when nothing more came.
bool CaptureLines::fill() {
  if (pos_ > 0) {
    // Taken before anything moves, as offsetOf needs the old indexes. The new base already
    // includes the runs up to pos_, so the entries kept have that share subtracted from their
    // totals.
    uint64_t newBase = offsetOf(pos_);
    uint64_t droppedBefore = newBase - base_ - pos_;
    std::vector<std::pair<std::size_t, uint64_t>> kept;
    for (const auto& [index, total] : dropped_) {
      if (index > pos_) kept.push_back({index - pos_, total - droppedBefore});
    }
    dropped_ = std::move(kept);
    std::memmove(buffer_.data(), buffer_.data() + pos_, len_ - pos_);
    len_ -= pos_;
    pos_ = 0;
    base_ = newBase;
  }
  if (ended_ || len_ == buffer_.size()) return false;
  std::size_t got = 0;
  if (!text_.readAt(readAt_, buffer_.data() + len_, buffer_.size() - len_, got, error_)) {
    // Setting ended_ as well lets next hand out the characters still buffered as a last line and
    // then stop, so the caller has to ask failed() after the loop.
    failed_ = true;
    ended_ = true;
    return false;
  }
  if (got == 0) {
    ended_ = true;
    return false;
  }
  readAt_ += got;
  char* from = buffer_.data() + len_;
  char* z = static_cast<char*>(std::memchr(from, kCtrlZ, got));
  if (!z) {
    len_ += got;
    return true;
  }
  // Ctrl-Z bytes are left out; the runs are noted to find offsets again.
  uint64_t total = dropped_.empty() ? 0 : dropped_.back().second;
  std::size_t w = static_cast<std::size_t>(z - buffer_.data());
  for (std::size_t r = w; r < len_ + got;) {
    if (buffer_[r] != kCtrlZ) {
      buffer_[w++] = buffer_[r++];
      continue;
    }
    std::size_t run = 0;
    while (r < len_ + got && buffer_[r] == kCtrlZ) {
      ++run;
      ++r;
    }
    total += run;
    // A run that goes on from the previous block meets the same index again; the two become one
    // entry.
    if (!dropped_.empty() && dropped_.back().first == w) {
      dropped_.back().second = total;
    } else {
      dropped_.push_back({w, total});
    }
  }
  // A block of nothing but Ctrl-Z adds no character but still gives true, since the capture has
  // not ended; readLongLine would otherwise stop in the middle of a line.
  bool any = w > len_;
  len_ = w;
  return any || !ended_;
}

void CaptureLines::addToLong(std::size_t from, std::size_t to) {
  if (from == to) return;
  // More characters follow the CR held back, so it was part of the line after all. When the next
  // piece is empty because the line feed comes first, the early return above leaves it pending and
  // it is dropped as part of the CR LF.
  if (pendingCr_) {
    longLine_.add("\r", pendingCrOffset_);
    pendingCr_ = false;
  }
  // A CR at the end may stand before the line feed: kept back until more comes.
  if (buffer_[to - 1] == '\r') {
    pendingCr_ = true;
    pendingCrOffset_ = offsetOf(to - 1);
    --to;
  }
  // Pieces that lie without a gap in the capture.
  std::size_t start = from;
  // LineSummary counts offsets up one by one within a piece, so a piece has to end wherever Ctrl-Z
  // bytes were left out.
  for (const auto& [index, total] : dropped_) {
    if (index <= start) continue;
    if (index >= to) break;
    longLine_.add(std::string_view(buffer_.data() + start, index - start), offsetOf(start));
    start = index;
  }
  longLine_.add(std::string_view(buffer_.data() + start, to - start), offsetOf(start));
}

// Entered with a full buffer, pos_ at 0 and no line feed in it. Each round hands all characters to
// the summary first, so fill finds the buffer used up and can refill it completely.
bool CaptureLines::readLongLine(CaptureLine& line) {
  long_ = true;
  longLine_ = LineSummary();
  pendingCr_ = false;
  addToLong(pos_, len_);
  pos_ = len_;
  bool lineEnd = false;
  while (fill() || pos_ < len_) {
    char* lf = static_cast<char*>(std::memchr(buffer_.data() + pos_, '\n', len_ - pos_));
    if (lf) {
      std::size_t at = static_cast<std::size_t>(lf - buffer_.data());
      addToLong(pos_, at);
      line.next = offsetOf(at) + 1;
      pos_ = at + 1;
      lineEnd = true;
      break;
    }
    addToLong(pos_, len_);
    pos_ = len_;
  }
  if (!lineEnd) {
    // Without a line feed behind it the CR is an ordinary character, as it is in next for a short
    // last line.
    if (pendingCr_) longLine_.add("\r", pendingCrOffset_);
    line.next = readAt_;
  }
  pendingCr_ = false;
  line.length = longLine_.length();
  line.trimmedLength = longLine_.trimmedLength();
  line.frameText = longLine_.frameText();
  line.lastChars = longLine_.lastChars();
  lineStart_ = line.next;
  return true;
}

bool CaptureLines::next(CaptureLine& line) {
  long_ = false;
  line.start = lineStart_;
  for (;;) {
    char* lf = static_cast<char*>(std::memchr(buffer_.data() + pos_, '\n', len_ - pos_));
    std::size_t end;
    if (lf) {
      end = static_cast<std::size_t>(lf - buffer_.data());
      line.next = offsetOf(end) + 1;
    } else if (!ended_ && (pos_ > 0 || len_ < buffer_.size())) {
      // The result is not needed: either characters or room were gained, or ended_ is now set, and
      // the next round picks the branch that fits.
      fill();
      continue;
    } else if (!ended_) {
      return readLongLine(line);
    } else if (pos_ < len_) {
      end = len_;
      line.next = readAt_;
    } else {
      // Nothing follows the last line feed, so a capture that ends with one gives no extra empty
      // line; the same holds when only Ctrl-Z bytes follow it.
      return false;
    }
    std::size_t stop = end;
    // Only one CR is taken off, and only in front of a line feed.
    if (lf && stop > pos_ && buffer_[stop - 1] == '\r') --stop;
    std::string_view text(buffer_.data() + pos_, stop - pos_);
    std::string_view trimmed = withoutTrailingBlanks(text);
    line.length = text.size();
    line.trimmedLength = trimmed.size();
    line.frameText = trimmed.size() <= kMaxFrameLine ? trimmed : std::string_view();
    std::size_t cut = trimmed.size() > kMaxFrameLine ? trimmed.size() - kMaxFrameLine : 0;
    line.lastChars = trimmed.substr(cut);
    // Kept as a buffer index and turned into an offset only on request, so lastCharOffset has to
    // be called before the next line is read and the buffer moves.
    lastCharsIndex_ = pos_ + cut;
    pos_ = lf ? end + 1 : end;
    lineStart_ = line.next;
    return true;
  }
}

uint64_t CaptureLines::lastCharOffset(std::size_t i) const {
  return long_ ? longLine_.lastCharOffset(i) : offsetOf(lastCharsIndex_ + i);
}

}  // namespace tolbek
