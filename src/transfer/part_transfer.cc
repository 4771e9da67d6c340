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

/// Sends one part n of plan.parts and returns whether it met the end of the
/// file. CODEX v1.12D counts every piece with its length + 1 and leaves out
/// the first piece of part 1 and the file's last piece; R95SPLIT counts
/// every piece with its length - 1.
bool sendPart(ReplyWriter& reply, const SendJob& job, std::string_view name, const FrameDate& date,
              const PartPlan& plan, uint32_t n, TextReader& file, bool ended,
              CuttingLineWatch& watch) {
  const bool codex = job.codex;
  ReplyTitle title = baseTitle(job, name);
  char suffix[32];
  std::snprintf(suffix, sizeof suffix, kPartSuffix, n, plan.parts);
  title.append(suffix);
  reply.writeReplyHeader(title);
  TextWriter& out = reply.body();
  const FixedText<13> shown(name);
  out.printf(codex ? kCodexSeqHead : kSplitFrameHead, shown.c_str(), date.c_str(), n);
  out.printf(codex ? kCodexSeqTotal : kSplitFrameTotal, plan.parts);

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

  out.printf(codex ? kCodexEosHead : kSplitEndHead, shown.c_str(), date.c_str(), n);
  out.printf(codex ? kCodexEosTotal : kSplitEndTotal, plan.parts);
  out.printf(codex ? kCodexEosCount : kSplitEndCount, count);
  return ended;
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
    env.console().printf(kSplitCreatingHead, name.c_str(), base.c_str(), n);
    env.console().printf(kSplitCreatingTotal, plan.parts);
    env.console().printf(kSplitCreatingSize, static_cast<unsigned>(plan.partSize));
    ended = sendPart(reply, job, name, date, plan, n, file, ended, watch);
  }
  if (file.failed()) env.console().printf(kSendReadError, consoleText(job.path).c_str());
}

/// The pieces of the file, counted to plan the parts.
uint32_t countPieces(TextReader& file) {
  uint32_t pieces = 0;
  Piece piece;
  while (file.readPiece(piece)) ++pieces;
  return pieces;
}

}  // namespace

int16_t partSizeK(std::string_view text) {
  // Wrapping 32-bit arithmetic keeps the low 16 bits exact.
  return static_cast<int16_t>(static_cast<uint16_t>(leadingNumber(text)));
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
  const uint32_t sizeK = size / 1024 + (size % 1024 != 0 ? 1 : 0);
  PartPlan plan;
  plan.partSize = partSizeK(job.partSizeText);
  // Widened with its sign and compared unsigned: a negative size exceeds any
  // file. A size of 0 cannot split the file, so it goes out whole.
  const uint32_t partSizeWide = static_cast<uint32_t>(static_cast<int32_t>(plan.partSize));

  std::unique_ptr<TextReader> file = env.openFoundText(job.place, job.path);
  if (!file) {
    replyCantOpen(env, reply, job);
    return;
  }
  if (plan.partSize == 0 || sizeK < partSizeWide) {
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
