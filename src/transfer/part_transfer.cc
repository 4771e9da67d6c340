#include "transfer/part_transfer.h"

#include <cstdio>
#include <memory>

#include "core/text_rules.h"
#include "transfer/frame_lines.h"

namespace tolbek {

namespace {

/// True when a piece stopped at the end of the file: it has no line end and
/// is shorter than a full piece.
bool endsTheFile(const Piece& piece) {
  return piece.size() < Piece::kRoom && (piece.empty() || piece[piece.size() - 1] != '\n');
}

/// The file could not be found or opened although the dispatcher had just
/// found it: it is answered as a file that is not there.
void replyCantOpen(Env& env, ReplyWriter& reply, const SendJob& job) {
  env.console().printf(kSendCantOpen, consoleText(job.path).c_str());
  ReplyTitle title(kTextTitle);
  title.append(job.requestedName);
  reply.replyNoneFound(title);
}

/// Counts the lines of an encoded file as they are sent and names on the
/// console every one that begins with "/EX" or "/AB" in any case: a BBS
/// reads its import in pieces of 79 characters, as the transfer does, and
/// ends the message at such a piece or drops it.
class CuttingLineWatch {
 public:
  CuttingLineWatch(Env& env, const SendJob& job) : env_(env), job_(job) {}

  void see(const Piece& piece, uint32_t part, uint32_t parts) {
    ++line_;
    if (!job_.encoded || piece.size() < 3 || piece[0] != '/') return;
    const char a = upperCase(piece[1]);
    const char b = upperCase(piece[2]);
    if ((a == 'E' && b == 'X') || (a == 'A' && b == 'B')) {
      const FixedText<12> name(job_.fileName);
      env_.console().printf(kSendCuttingLine, line_, name.c_str(), part, parts, piece.c_str());
    }
  }

 private:
  Env& env_;
  const SendJob& job_;
  uint32_t line_ = 0;
};

/// The title of the job's messages, without a part suffix; name is the
/// file's name as the frame lines give it.
ReplyTitle baseTitle(const SendJob& job, std::string_view name) {
  if (job.title) return ReplyTitle(*job.title);
  ReplyTitle title(kTextTitle);
  title.append(name);
  return title;
}

void sendWhole(Env& env, ReplyWriter& reply, const SendJob& job, TextReader& file) {
  reply.writeReplyHeader(baseTitle(job, job.fileName));
  if (job.encoded) {
    // Its lines are watched one by one.
    CuttingLineWatch watch(env, job);
    Piece piece;
    while (file.readPiece(piece)) {
      reply.body().write(piece);
      watch.see(piece, 1, 1);
    }
  } else {
    file.copyTextTo(reply.body());
  }
  reply.body().write(kMessageEnd);
  if (file.failed()) env.console().printf(kSendReadError, consoleText(job.path).c_str());
}

/// How a split transfer is cut: the part size, the pieces a part takes and
/// the number of parts.
struct PartPlan {
  int16_t partSize = 0;
  uint32_t limit = 0;
  uint32_t parts = 0;
};

/// Writes the head and the part frame line of part n; returns the stream
/// its pieces go to.
TextWriter& startPart(ReplyWriter& reply, const SendJob& job, const FixedText<13>& name,
                      const FrameDate& date, const PartPlan& plan, uint32_t n) {
  ReplyTitle title = baseTitle(job, name);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, kPartSuffix, n, plan.parts);
  title.append(suffix);
  reply.writeReplyHeader(title);
  TextWriter& out = reply.body();
  out.printf(job.codex ? kCodexSeqHead : kSplitFrameHead, name.c_str(), date.c_str(), n);
  out.printf(job.codex ? kCodexSeqTotal : kSplitFrameTotal, plan.parts);
  return out;
}

/// Writes the part end line of part n with its count, and its "/EX" line.
void endPart(TextWriter& out, bool codex, const FixedText<13>& name, const FrameDate& date,
             const PartPlan& plan, uint32_t n, uint32_t count) {
  out.printf(codex ? kCodexEosHead : kSplitEndHead, name.c_str(), date.c_str(), n);
  out.printf(codex ? kCodexEosTotal : kSplitEndTotal, plan.parts);
  out.printf(codex ? kCodexEosCount : kSplitEndCount, count);
}

/// Sends one part n of plan.parts and returns whether it met the end of the
/// file. CODEX v1.12D counts every piece with its length + 1 and leaves out
/// the first piece of part 1 and the file's last piece; R95SPLIT counts
/// every piece with its length - 1.
bool sendPart(ReplyWriter& reply, const SendJob& job, std::string_view name, const FrameDate& date,
              const PartPlan& plan, uint32_t n, TextReader& file, bool ended,
              CuttingLineWatch& watch) {
  const bool codex = job.codex;
  const FixedText<13> shown(name);
  TextWriter& out = startPart(reply, job, shown, date, plan, n);

  Piece piece;
  uint32_t count = 0;
  uint32_t taken = 0;
  uint32_t lastShare = 0;
  bool counted = false;
  if (codex && n == 1 && !ended) {
    if (file.readPiece(piece)) {
      out.write(piece);
      watch.see(piece, n, plan.parts);
      ++taken;
      ended = endsTheFile(piece);
    } else {
      ended = true;
    }
  }
  const bool lastPart = n == plan.parts;
  while (!ended && (lastPart || taken < plan.limit)) {
    if (!file.readPiece(piece)) {
      ended = true;
      break;
    }
    out.write(piece);
    watch.see(piece, n, plan.parts);
    ++taken;
    lastShare =
        codex ? static_cast<uint32_t>(piece.size()) + 1 : static_cast<uint32_t>(piece.size()) - 1;
    count += lastShare;
    counted = true;
    ended = endsTheFile(piece);
  }
  // The file's last piece (the end frame line of an encoded file) is not
  // counted by CODEX v1.12D when this part met the end of the file.
  if (codex && ended && counted) count -= lastShare;

  endPart(out, codex, shown, date, plan, n, count);
  return ended;
}

/// The console line of part n, in one write.
void announcePart(Env& env, const FixedText<13>& name, const FixedText<12>& base,
                  const PartPlan& plan, uint32_t n) {
  TextWriter& console = env.console();
  console.holdNextWrite();
  console.printf(kSplitCreatingHead, name.c_str(), base.c_str(), n);
  console.holdNextWrite();
  console.printf(kSplitCreatingTotal, plan.parts);
  console.printf(kSplitCreatingSize, static_cast<unsigned>(plan.partSize));
}

/// Sends the file in plan.parts parts of plan.limit pieces each (the last
/// takes all that is left), each announced on the console.
void sendParts(Env& env, ReplyWriter& reply, const SendJob& job, const FrameDate& date,
               const PartPlan& plan, TextReader& file) {
  // A name without a '.' gets one in the frame lines.
  FixedText<13> name(job.fileName);
  if (name.view().find('.') == std::string_view::npos) name.push_back('.');
  const FixedText<12> base(job.baseName);
  bool ended = false;
  CuttingLineWatch watch(env, job);
  for (uint32_t n = 1; n <= plan.parts; ++n) {
    announcePart(env, name, base, plan, n);
    ended = sendPart(reply, job, name, date, plan, n, file, ended, watch);
  }
  if (file.failed()) env.console().printf(kSendReadError, consoleText(job.path).c_str());
}

/// Names on the console the lines of map, from its cutting line at index
/// first on, that come before line `to` (see CuttingLineWatch); returns the
/// index of the next cutting line.
std::size_t showCuttingLines(Env& env, const LineMap& map, std::string_view fileName,
                             std::size_t first, uint64_t to, uint32_t part, uint32_t parts) {
  const std::vector<CuttingLine>& cutting = map.cutting();
  const FixedText<12> shown(fileName);
  for (; first < cutting.size() && cutting[first].line < to; ++first) {
    env.console().printf(kSendCuttingLine, static_cast<uint32_t>(cutting[first].line + 1),
                         shown.c_str(), part, parts, cutting[first].start);
  }
  return first;
}

/// Sends a file whose line map its writer kept by copying its bytes: the
/// same messages, counts and console lines as reading it piece by piece
/// gives (every line is one piece ending in a line end, on disk its length
/// + 1 bytes).
class MappedSend {
 public:
  MappedSend(Env& env, ReplyWriter& reply, const SendJob& job, const LineMap& map,
             const TextReader& file)
      : env_(env), reply_(reply), job_(job), map_(map), file_(file) {}

  void whole() {
    reply_.writeReplyHeader(baseTitle(job_, job_.fileName));
    copyLines(0, map_.lines(), 1, 1);
    reply_.body().write(kMessageEnd);
  }

  void parts(const FrameDate& date, const PartPlan& plan) {
    FixedText<13> name(job_.fileName);
    if (name.view().find('.') == std::string_view::npos) name.push_back('.');
    const FixedText<12> base(job_.baseName);
    for (uint32_t n = 1; n <= plan.parts; ++n) {
      announcePart(env_, name, base, plan, n);
      part(name, date, plan, n);
    }
  }

 private:
  /// Part n: as sendPart, with the pieces taken by number.
  void part(const FixedText<13>& name, const FrameDate& date, const PartPlan& plan, uint32_t n) {
    const bool codex = job_.codex;
    TextWriter& out = startPart(reply_, job_, name, date, plan, n);

    const uint64_t lines = map_.lines();
    const uint64_t first = next_;
    uint64_t taken = 0;
    if (codex && n == 1 && !ended_) {
      // The first piece goes outside the count.
      if (next_ < lines) {
        ++next_;
        ++taken;
      } else {
        ended_ = true;
      }
    }
    const uint64_t countedFrom = next_;
    if (!ended_) {
      // A part before the last takes its limit's worth (there are that many:
      // m was counted from these lines) and stops without looking further;
      // the last takes everything and so meets the end of the file.
      const bool lastPart = n == plan.parts;
      next_ += lastPart ? lines - next_ : plan.limit - taken;
      ended_ = lastPart;
    }
    // CODEX v1.12D counts every piece with its length + 1, R95SPLIT with its
    // length - 1 (in 32 bits, as the pieces are added one by one).
    const uint64_t counted = next_ - countedFrom;
    const uint32_t length =
        static_cast<uint32_t>(map_.lengthBefore(next_) - map_.lengthBefore(countedFrom));
    uint32_t count =
        codex ? length + static_cast<uint32_t>(counted) : length - static_cast<uint32_t>(counted);
    // The file's last piece (the end frame line of an encoded file) is not
    // counted by CODEX v1.12D when this part met the end of the file.
    if (codex && ended_ && counted > 0) count -= map_.lengthOf(next_ - 1) + 1;
    copyLines(first, next_, n, plan.parts);

    endPart(out, codex, name, date, plan, n, count);
  }

  /// Copies lines [from, to) into the reply and names on the console the
  /// lines among them that a BBS would cut at (see CuttingLineWatch).
  void copyLines(uint64_t from, uint64_t to, uint32_t part, uint32_t parts) {
    const uint64_t start = map_.bytesBefore(from);
    if (to > from) (void)reply_.body().copyFrom(file_, start, map_.bytesBefore(to) - start);
    nextCutting_ = showCuttingLines(env_, map_, job_.fileName, nextCutting_, to, part, parts);
  }

  Env& env_;
  ReplyWriter& reply_;
  const SendJob& job_;
  const LineMap& map_;
  const TextReader& file_;
  uint64_t next_ = 0;   // the next line to send
  bool ended_ = false;  // a part has met the end of the file
  std::size_t nextCutting_ = 0;
};

/// The pieces of the file, counted to plan the parts.
uint32_t countPieces(TextReader& file) {
  uint32_t pieces = 0;
  Piece piece;
  while (file.readPiece(piece)) ++pieces;
  return pieces;
}

/// Sends the file, opened and not yet read, by its line map when it is as
/// long as the map says (else false, and nothing is sent).
bool sendMapped(Env& env, ReplyWriter& reply, const SendJob& job, const FrameDate& date,
                PartPlan plan, bool whole, const TextReader& file) {
  const LineMap& map = *job.lines;
  if (map.lines() >= UINT32_MAX || file.lengthAtOpen() < 0 ||
      static_cast<uint64_t>(file.lengthAtOpen()) != map.bytesBefore(map.lines())) {
    return false;
  }
  MappedSend send(env, reply, job, map, file);
  if (whole) {
    send.whole();
    return true;
  }
  env.console().printf(kSplitCalculating, consoleText(job.shownPath).c_str());
  plan.limit = kPiecesPerK * static_cast<uint32_t>(static_cast<int32_t>(plan.partSize));
  plan.parts = static_cast<uint32_t>(map.lines()) / plan.limit + 1;
  send.parts(date, plan);
  return true;
}

}  // namespace

int16_t partSizeK(std::string_view text) {
  // Wrapping 32-bit arithmetic keeps the low 16 bits exact.
  return static_cast<int16_t>(static_cast<uint16_t>(leadingNumber(text)));
}

bool sentWhole(std::string_view partSizeText, uint64_t maxBytes) {
  const int16_t partSize = partSizeK(partSizeText);
  // A size of 0 cannot split the file, so it goes out whole. Widened with
  // its sign and compared unsigned: a negative size exceeds any file.
  if (partSize == 0) return true;
  const uint64_t partSizeWide = static_cast<uint32_t>(static_cast<int32_t>(partSize));
  return maxBytes / 1024 + (maxBytes % 1024 != 0 ? 1 : 0) < partSizeWide;
}

void showCuttingLines(Env& env, const LineMap& lines, std::string_view fileName) {
  (void)showCuttingLines(env, lines, fileName, 0, lines.lines(), 1, 1);
}

void sendFile(Env& env, ReplyWriter& reply, const SendJob& job) {
  const FrameDate date = formatFrameDate(env.today());

  std::optional<uint32_t> found = job.size;
  if (!found) {
    std::unique_ptr<DirSearch> search = env.findFiles(job.path, kAttrReadOnly);
    FindData entry;
    if (!search || !search->findNext(entry)) {
      replyCantOpen(env, reply, job);
      return;
    }
    found = entry.size;
  }
  const uint32_t size = *found;
  PartPlan plan;
  plan.partSize = partSizeK(job.partSizeText);
  const uint32_t partSizeWide = static_cast<uint32_t>(static_cast<int32_t>(plan.partSize));

  std::unique_ptr<TextReader> file = env.openFoundText(job.place, job.path);
  if (!file) {
    replyCantOpen(env, reply, job);
    return;
  }
  const bool whole = sentWhole(job.partSizeText, size);
  if (job.lines != nullptr && sendMapped(env, reply, job, date, plan, whole, *file)) return;
  if (whole) {
    sendWhole(env, reply, job, *file);
    return;
  }

  env.console().printf(kSplitCalculating, consoleText(job.shownPath).c_str());
  // The parts are sent from the file as it was when it was counted, also
  // when it grows in the meantime (when it is the reply file itself).
  const long long countedLength = file->lengthAtOpen();
  plan.limit = kPiecesPerK * partSizeWide;
  if (job.pieces) {
    plan.parts = *job.pieces / plan.limit + 1;
  } else {
    const uint32_t pieces = countPieces(*file);
    file.reset();
    plan.parts = pieces / plan.limit + 1;
    file = env.openFoundText(job.place, job.path);
    if (!file) {
      replyCantOpen(env, reply, job);
      return;
    }
  }
  file->limitTo(countedLength);
  sendParts(env, reply, job, date, plan, *file);
}

}  // namespace tolbek
