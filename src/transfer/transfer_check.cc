#include "transfer/transfer_check.h"

#include <algorithm>
#include <utility>

#include "platform/env.h"
#include "transfer/format_text.h"

namespace tolbek {

namespace {

constexpr const char* kMissingPart = "missing part %s of %u";
constexpr const char* kMissingParts = "missing parts %s of %u";
constexpr const char* kPartOutOfRange = "part %s beyond %u";
constexpr const char* kPartsOutOfRange = "parts %s beyond %u";
constexpr const char* kPartUnterminated = "part %u of %u has no end line";
constexpr const char* kPartCountWrong = "part %u of %u counts %llu, its end line says %u";
constexpr const char* kPartEndsEarly = "part %u of %u ends the file before its last part";

// The sender reads a file in pieces of at most this many characters.
constexpr std::size_t kPieceRoom = Piece::kRoom;
constexpr std::size_t kMaxRangesShown = 8;

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

// "2, 4-6, 9" from ranges of part numbers, at most kMaxRangesShown of them.
std::string formatRanges(const Ranges& ranges) {
  std::string out;
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    if (i == kMaxRangesShown) {
      out += ", ...";
      break;
    }
    if (i > 0) out += ", ";
    auto [from, to] = ranges[i];
    out += from == to ? formatText("%u", from) : formatText("%u-%u", from, to);
  }
  return out;
}

// Numbers outside 1 to m, and the gaps within; true when a part is missing.
bool checkPartNumbers(const Transfer& t, std::vector<std::string>& problems) {
  Ranges beyond;
  Ranges missing;
  uint64_t missingCount = 0;
  uint32_t previous = 0;
  for (const auto& [n, copies] : t.parts) {
    if (n == 0 || n > t.m) {
      if (!beyond.empty() && uint64_t{beyond.back().second} + 1 == n) {
        beyond.back().second = n;
      } else {
        beyond.push_back({n, n});
      }
      continue;
    }
    if (n > previous + 1) {
      missing.push_back({previous + 1, n - 1});
      missingCount += n - 1 - previous;
    }
    previous = n;
  }
  if (previous < t.m) {
    missing.push_back({previous + 1, t.m});
    missingCount += t.m - previous;
  }
  if (!missing.empty()) {
    problems.push_back(formatText(missingCount == 1 ? kMissingPart : kMissingParts,
                                  formatRanges(missing).c_str(), t.m));
  }
  if (!beyond.empty()) {
    bool one = beyond.size() == 1 && beyond[0].first == beyond[0].second;
    problems.push_back(
        formatText(one ? kPartOutOfRange : kPartsOutOfRange, formatRanges(beyond).c_str(), t.m));
  }
  return !missing.empty();
}

// One copy of every part from 1 to m: the first whose count checks, else the
// first with an end line, else the first.
std::vector<ChosenPart> chooseCopies(const Transfer& t) {
  std::vector<ChosenPart> chosen;
  for (const auto& [n, copies] : t.parts) {
    if (n == 0 || n > t.m) continue;
    const PartCopy* pick = nullptr;
    for (const PartCopy& copy : copies) {
      const PartTally& tally = copy.tally;
      bool fits =
          copy.terminated && (copy.statedCount == static_cast<uint32_t>(tally.all) ||
                              (t.kind == PartKind::kCodex &&
                               copy.statedCount == static_cast<uint32_t>(tally.all - tally.last)));
      if (fits || pick == nullptr || (!pick->terminated && copy.terminated)) {
        pick = &copy;
      }
      if (fits) break;
    }
    chosen.push_back({n, pick});
  }
  return chosen;
}

// The part with the file's last piece: with CODEX v1.12D its share is not
// counted. When that piece exactly fills a part before part m, the end of
// the file is met only in the next part, and its share stays counted.
std::size_t lastPieceHolder(const std::vector<ChosenPart>& chosen) {
  for (std::size_t i = chosen.size(); i-- > 0;) {
    if (chosen[i].copy->tally.pieces > 0) return i;
  }
  return chosen.size();
}

// Every chosen copy has its end line, its stated count and its pieces fit;
// true when a copy has no end line or holds other lines than it counts
// (what a message cut short, with the rest of it captured apart, shows).
bool checkCounts(const Transfer& t, const std::vector<ChosenPart>& chosen, bool partMissing,
                 std::vector<std::string>& problems) {
  bool cut = false;
  std::size_t holder = lastPieceHolder(chosen);
  for (std::size_t i = 0; i < chosen.size(); ++i) {
    const ChosenPart& c = chosen[i];
    if (!c.copy->terminated) {
      problems.push_back(formatText(kPartUnterminated, c.n, t.m));
      cut = true;
      continue;
    }
    const PartTally& tally = c.copy->tally;
    uint32_t all = static_cast<uint32_t>(tally.all);
    uint32_t withoutLast = static_cast<uint32_t>(tally.all - tally.last);
    bool ok;
    uint64_t shown = tally.all;
    if (t.kind == PartKind::kR95Split) {
      ok = c.copy->statedCount == all;
    } else if (partMissing) {
      ok = c.copy->statedCount == all || c.copy->statedCount == withoutLast;
    } else if (i == holder) {
      ok = c.copy->statedCount == withoutLast || (c.n < t.m && c.copy->statedCount == all);
      shown = tally.all - tally.last;
    } else {
      ok = c.copy->statedCount == all;
    }
    if (!ok) {
      problems.push_back(formatText(kPartCountWrong, c.n, t.m,
                                    static_cast<unsigned long long>(shown % (uint64_t{1} << 32)),
                                    c.copy->statedCount));
      cut = true;
    }
    // Only the file's last piece can be shorter than a full piece without a
    // line end.
    if (i != holder && c.copy->tailLength % kPieceRoom != 0) {
      problems.push_back(formatText(kPartEndsEarly, c.n, t.m));
    }
  }
  return cut;
}

}  // namespace

void PartTally::addLine(PartKind kind, bool firstPart, uint64_t total) {
  if (total == 0) return;
  bool skipFirst = kind == PartKind::kCodex && firstPart;
  auto share = [kind](uint64_t length) {
    return kind == PartKind::kR95Split ? length - 1 : length + 1;
  };
  // The line is read as pieces of kPieceRoom characters and a shorter last one.
  uint64_t count = (total + kPieceRoom - 1) / kPieceRoom;
  uint64_t lastLength = total - (count - 1) * kPieceRoom;
  uint64_t sum = kind == PartKind::kR95Split ? total - count : total + count;
  bool firstOfPart = pieces == 0;
  if (skipFirst && firstOfPart) sum -= share(std::min<uint64_t>(total, kPieceRoom));
  all += sum;
  last = (skipFirst && firstOfPart && count == 1) ? 0 : share(lastLength);
  pieces += count;
}

CheckedTransfer checkTransfer(const Transfer& t) {
  CheckedTransfer out;
  bool partMissing = checkPartNumbers(t, out.problems);
  out.chosen = chooseCopies(t);
  bool cut = checkCounts(t, out.chosen, partMissing, out.problems);
  out.cut = partMissing || cut;
  return out;
}

}  // namespace tolbek
