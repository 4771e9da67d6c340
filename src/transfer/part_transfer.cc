#include "transfer/part_transfer.h"

#include <cstdio>
#include <memory>

#include "intake/reply.h"
#include "intake/server.h"
#include "intake/text_rules.h"
#include "transfer/frame_lines.h"

namespace tolbek {

namespace {

using PathText = FixedText<kWorkLineRoom>;

/// A path as the console may show it: control bytes replaced.
PathText consoleText(std::string_view text) {
  PathText shown(text);
  replaceControlBytes(shown);
  return shown;
}

/// The base title of the transfer's messages, without a part suffix.
void setBaseTitle(Server& server) {
  const Request& request = server.request;
  if (request.hasNewTitle && request.fromOperator) {
    server.replyTitle.assign(request.newTitle);
  } else if (server.encodedFlag) {
    server.replyTitle.assign(kBinaryTitle);
    server.replyTitle.append(server.binaryName);
  } else {
    server.replyTitle.assign(kTextTitle);
    server.replyTitle.append(server.foundName);
  }
}

/// True when a piece stopped at the end of the file: it has no line end and
/// is shorter than a full piece.
bool endsTheFile(const Piece& piece) {
  return piece.size() < Piece::kRoom && (piece.empty() || piece[piece.size() - 1] != '\n');
}

/// The file could not be found or opened although the dispatcher had just
/// found it: it is answered as a file that is not there.
void replyCantOpen(Server& server, std::string_view path) {
  server.console().printf(kSendCantOpen, consoleText(path).c_str());
  server.replyTitle.assign(kTextTitle);
  server.replyTitle.append(server.request.fileSpec);
  replyNoneFound(server);
}

void sendWhole(Server& server, TextReader& file, std::string_view path) {
  setBaseTitle(server);
  writeReplyHeader(server);
  Piece piece;
  while (file.readPiece(piece)) server.reply->write(piece);
  server.reply->write(kWholeMessageEnd);
  if (file.failed()) server.console().printf(kSendReadError, consoleText(path).c_str());
}

/// Sends the file in m parts of `limit` pieces each (the last takes all that
/// is left). CODEX v1.12D counts every piece with its length + 1 and leaves
/// out the first piece of part 1 and the file's last piece; R95SPLIT counts
/// every piece with its length - 1.
void sendParts(Server& server, std::unique_ptr<TextReader> file, std::string_view path,
               const FrameDate& date, int16_t partSize, uint32_t limit, uint32_t parts) {
  const bool codex = server.request.switchC;
  TextWriter& reply = *server.reply;
  const char* name = server.foundName.c_str();
  bool ended = false;
  Piece piece;
  for (uint32_t n = 1; n <= parts; ++n) {
    server.console().printf(kSplitCreatingHead, name, server.baseName.c_str(), n);
    server.console().printf(kSplitCreatingTotal, parts);
    server.console().printf(kSplitCreatingSize, static_cast<unsigned>(partSize));

    setBaseTitle(server);
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, kPartSuffix, n, parts);
    server.replyTitle.append(suffix);
    writeReplyHeader(server);
    reply.printf(codex ? kCodexSeqHead : kSplitFrameHead, name, date.c_str(), n);
    reply.printf(codex ? kCodexSeqTotal : kSplitFrameTotal, parts);

    uint32_t count = 0;
    uint32_t taken = 0;
    uint32_t lastShare = 0;
    bool counted = false;
    if (codex && n == 1 && !ended) {
      if (file->readPiece(piece)) {
        reply.write(piece);
        ++taken;
        ended = endsTheFile(piece);
      } else {
        ended = true;
      }
    }
    const bool lastPart = n == parts;
    while (!ended && (lastPart || taken < limit)) {
      if (!file->readPiece(piece)) {
        ended = true;
        break;
      }
      reply.write(piece);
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

    reply.printf(codex ? kCodexEosHead : kSplitEndHead, name, date.c_str(), n);
    reply.printf(codex ? kCodexEosTotal : kSplitEndTotal, parts);
    reply.printf(codex ? kCodexEosCount : kSplitEndCount, count);
  }
  if (file->failed()) server.console().printf(kSendReadError, consoleText(path).c_str());
}

}  // namespace

int16_t partSizeK(std::string_view digits) {
  std::size_t i = 0;
  while (i < digits.size() && (digits[i] == ' ' || digits[i] == '\t')) ++i;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '+' || digits[i] == '-')) negative = digits[i++] == '-';
  // Wrapping 32-bit arithmetic keeps the low 16 bits exact.
  uint32_t value = 0;
  while (i < digits.size() && isDigit(digits[i])) value = value * 10 + uint32_t(digits[i++] - '0');
  if (negative) value = 0u - value;
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

void sendFile(Server& server) {
  server.lineBuffer.assign(server.settings.textDir);
  server.lineBuffer.append(server.request.subPath);
  const PathText path(server.lineBuffer);
  const FrameDate date = formatFrameDate(server.env.today());

  std::unique_ptr<DirSearch> search = server.env.findFiles(path, kAttrReadOnly);
  if (!search || !search->findNext(server.findData)) {
    replyCantOpen(server, path);
    return;
  }
  const uint32_t size = server.findData.size;
  const uint32_t sizeK = size / 1024 + (size % 1024 != 0 ? 1 : 0);
  const int16_t partSize = partSizeK(server.request.digitText);
  // Widened with its sign and compared unsigned: a negative size exceeds any
  // file. A size of 0 cannot split the file, so it goes out whole.
  const uint32_t partSizeWide = static_cast<uint32_t>(static_cast<int32_t>(partSize));

  std::unique_ptr<TextReader> file = server.env.openTextRead(path);
  if (!file) {
    replyCantOpen(server, path);
    return;
  }
  if (partSize == 0 || sizeK < partSizeWide) {
    sendWhole(server, *file, path);
    return;
  }

  // An encoded file lies in the request's scratch directory; the console
  // names it as the file it stands for in the working directory.
  std::string_view shownPath = server.encodedFlag ? server.request.subPath.view() : path.view();
  server.console().printf(kSplitCalculating, consoleText(shownPath).c_str());
  uint32_t pieces = 0;
  Piece piece;
  while (file->readPiece(piece)) ++pieces;
  // The parts are sent from the file as it was when it was counted, also
  // when it grows in the meantime (when it is the reply file itself).
  const long long countedLength = file->lengthAtOpen();
  file.reset();
  const uint32_t limit = kPiecesPerK * partSizeWide;
  const uint32_t parts = pieces / limit + 1;

  file = server.env.openTextRead(path);
  if (!file) {
    replyCantOpen(server, path);
    return;
  }
  file->limitTo(countedLength);
  if (server.foundName.view().find('.') == std::string_view::npos) server.foundName.push_back('.');
  sendParts(server, std::move(file), path, date, partSize, limit, parts);
}

}  // namespace tolbek
