#include "intake/dispatch.h"

#include <string_view>

#include "intake/reply.h"
#include "intake/server.h"
#include "listing/directory_listing.h"
#include "platform/dos_path.h"
#include "transfer/encoder.h"
#include "transfer/part_transfer.h"

namespace tolbek {

namespace {

constexpr const char* kHelpFile = "TOLBEK.HLP";

/// Finds the first ordinary file matching lineBuffer into findData.
bool findOrdinaryFile(Server& server) {
  std::unique_ptr<DirSearch> search = server.env.findFiles(server.lineBuffer, kAttrReadOnly);
  return search && search->findNext(server.findData);
}

/// baseName is the found name cut before its first '.'.
void setBaseName(Server& server) {
  server.baseName.assign(server.findData.name);
  std::size_t dot = server.baseName.view().find('.');
  if (dot != std::string_view::npos) server.baseName.truncate(dot);
}

/// Opens the reply file for this request; false (and a stream that writes
/// nothing) when it cannot be opened.
bool openReply(Server& server) {
  FixedText<61> path = replyFileToOpen(server.env, server.settings);
  if (std::unique_ptr<TextWriter> file = server.env.openTextAppend(path)) {
    server.reply = server.replies.open(std::move(file), path, server.settings.replyFile);
    return true;
  }
  server.console().printf("\nCan't open reply file %s\a\n", server.settings.replyFile.c_str());
  server.reply = std::make_unique<TextWriter>(-1, -1);
  server.replyLost = true;
  return false;
}

/// Closes this request's replies (the run cycle appends them whole after
/// the skip). When anything of them could not be written, none of them
/// reaches the reply file, so the BBS never imports half a message, and the
/// run is marked as having lost a reply.
void closeReply(Server& server, bool opened) {
  bool written = opened && server.replies.close(std::move(server.reply));
  if (!written) {
    if (opened && server.env.stopSignal() == 0) {
      server.console().printf("\nCan't write reply file %s: replies of this request withdrawn\a\n",
                              server.settings.replyFile.c_str());
    }
    server.replyLost = true;
  }
  server.reply.reset();
}

void helpSteps(Server& server) {
  server.replyTitle.assign("COMMAND ERROR !");
  writeReplyHeader(server);
  if (!server.request.fromOperator) {
    if (std::unique_ptr<TextReader> help = server.env.openTextRead(kHelpFile)) {
      Piece piece;
      while (help->readPiece(piece)) server.reply->write(piece);
    }
  }
  server.reply->printf("\n/EX\n");
}

void listingSteps(Server& server) {
  bool binary = server.request.mode == kModeBinaryListing;
  server.replyTitle.assign(binary ? "BIN DIR => " : "TXT DIR => ");
  server.replyTitle.append(server.request.fileSpec);
  if (server.request.hasNewTitle) server.replyTitle.assign(server.request.newTitle);
  writeReplyHeader(server);
  server.lineBuffer.assign(binary ? server.settings.binaryDir : server.settings.textDir);
  listDirectory(server);
}

void replyNoneFoundAs(Server& server, const char* prefix) {
  server.replyTitle.assign(prefix);
  server.replyTitle.append(server.request.fileSpec);
  replyNoneFound(server);
}

/// Finds the file of a file request in an area and applies the size limit;
/// answers the request itself and returns false when the file is missing or
/// too large. On success the found names are set and the name is appended to
/// request.subPath.
bool findRequestedFile(Server& server, std::string_view areaDir, const char* notFoundPrefix,
                       bool measure) {
  server.lineBuffer.assign(areaDir);
  server.lineBuffer.append(server.request.fileSpec);
  if (server.request.fileSpecHeldControl || !findOrdinaryFile(server)) {
    replyNoneFoundAs(server, notFoundPrefix);
    return false;
  }
  if (measure && server.findData.size > server.settings.maxSize) {
    replyTooLarge(server);
    return false;
  }
  server.foundName.assign(server.findData.name);
  setBaseName(server);
  server.request.subPath.append(server.findData.name);
  return true;
}

void textFileSteps(Server& server) {
  // The encoded file of a binary request is never measured: its binary was.
  if (findRequestedFile(server, server.settings.textDir, "TXT XFR => ", !server.encodedFlag)) {
    sendFile(server);
  }
}

void binaryFileSteps(Server& server) {
  Request& request = server.request;
  if (!findRequestedFile(server, server.settings.binaryDir, "BIN XFR => ", true)) return;
  server.binaryName.assign(server.findData.name);

  // The encoded file goes into a scratch directory of this request's own, so
  // it can never replace or remove a file of the working directory.
  server.scratchDir.assign(server.env.makeScratchDir(server.replies.scratchRoot()));
  if (server.scratchDir.empty()) {
    server.console().printf("\nCan't make a scratch directory for %s\a\n",
                            server.foundName.c_str());
  }
  encodeBinaryFile(server);
  server.encodedFlag = true;
  if (server.scratchDir.empty()) {
    replyNoneFoundAs(server, "TXT XFR => ");
    return;
  }
  server.settings.textDir.assign(server.scratchDir);
  request.subPath.clear();
  textFileSteps(server);
}

}  // namespace

FixedText<61> replyFileToOpen(Env& env, const Settings& settings) {
  FixedText<61> path(settings.replyFile);
  if (env.pathState(path) != PathState::kMissing) return path;
  // Its directories are still found ignoring case; only the name of the
  // file made there is the one typed.
  path.truncate(splitDosPath(settings.replyFile).dir.size());
  path.append(splitDosPath(settings.replyFileTyped).last);
  return path;
}

void dispatchRequest(Server& server) {
  Request& request = server.request;
  server.console().printf("\n%s by %s%s\n", request.replyFrom.c_str(), request.sender.c_str(),
                          request.route.c_str());
  bool opened = openReply(server);
  switch (request.mode) {
    case kModeBinaryListing:
    case kModeTextListing:
      listingSteps(server);
      break;
    case kModeBinaryFile:
      binaryFileSteps(server);
      break;
    case kModeTextFile:
      textFileSteps(server);
      break;
    default:
      helpSteps(server);
      break;
  }
  if (server.settings.copyToOperator && !request.fromOperator) writeOperatorCopy(server);
  server.console().printf("\nSERVICE %s \n", server.replyTitle.c_str());
  closeReply(server, opened);
  if (!server.scratchDir.empty()) {
    server.env.removeScratchDir(server.scratchDir);
    server.scratchDir.clear();
  }
  server.console().flush();
}

}  // namespace tolbek
