#include "intake/run_cycle.h"

#include <string_view>

#include "core/reply.h"
#include "core/request.h"
#include "intake/dispatch.h"
#include "intake/lock_files.h"
#include "intake/request_parser.h"
#include "intake/server.h"
#include "intake/settings_file.h"

namespace tolbek {

namespace {

constexpr std::string_view kServiceNames[] = {"REQDIR", "REQFIL"};

void writeBanner(Server& server) {
  server.console().printf("\t%s\n\t\t\t\t\n%s\n%s\n\n", kProgramTitle, kBannerCredit1,
                          kBannerCredit2);
}

/// The request as every cycle begins it: replies come from "TOLBEK".
Request freshRequest() {
  Request request;
  request.replyFrom.assign("TOLBEK");
  return request;
}

bool isHeaderLine(std::string_view line, const Request& request) {
  if (line.find(request.replyFrom.view()) != std::string_view::npos) return true;
  for (std::string_view name : kServiceNames) {
    if (line.find(name) != std::string_view::npos) return true;
  }
  return false;
}

/// Reads up to the next header line into line; false at the end of the file.
bool findHeaderLine(TextReader& requests, const Request& request, Piece& line) {
  while (requests.readPiece(line)) {
    if (isHeaderLine(line, request)) return true;
  }
  return false;
}

/// Skips the request's body up to its "/EX" line; false at the end of the file.
bool skipToMessageEnd(TextReader& requests) {
  Piece line;
  while (requests.readPiece(line)) {
    if (line.view().find("/EX") != std::string_view::npos) return true;
  }
  return false;
}

/// Ends a run that a stop signal cut short: the request being served is
/// withdrawn (its replies never reached the reply file), the request file and
/// the progress record stay, so the next run goes on from there.
int stopBySignal(Server& server, int sig) {
  server.requestStream.reset();
  server.stoppedBy = sig;
  server.console().printf("\nStopped by signal %d: %s is kept\a\n", sig,
                          server.settings.requestFile.c_str());
  (void)server.console().flush();
  return 128 + sig;
}

int stopLocked(Server& server);

/// Appends the replies still in hand before the run ends (a stop signal
/// withdraws them instead, and after a lock that stayed nothing more is
/// written); false when the run must end as locked out.
bool endReplies(Server& server) {
  if (server.replies.lockMissed()) return true;
  if (!server.replies.endGroup()) server.replyLost = true;
  return !server.replies.lockMissed();
}

/// Ends a run that stopped before its end: the request file stays as it is,
/// with every request not yet served in it.
int stopRun(Server& server, int status) {
  if (!endReplies(server)) return stopLocked(server);
  if (int sig = server.env.stopSignal()) return stopBySignal(server, sig);
  server.requestStream.reset();
  (void)server.console().flush();
  return status;
}

/// Ends a run that could not have a lock file in time: nothing more is
/// written, and the request file stays for the next run.
int stopLocked(Server& server) {
  if (server.env.stopSignal() != 0) return stopRun(server, kExitLocked);
  server.console().printf("\nNothing more written: %s is kept\a\n",
                          server.settings.requestFile.c_str());
  return stopRun(server, kExitLocked);
}

/// Ends a run that read the request file to its end: deletes it, unless a
/// read error hid requests or a reply was lost. Returns the exit status.
int endRun(Server& server) {
  if (!endReplies(server)) return stopLocked(server);
  if (int sig = server.env.stopSignal()) return stopBySignal(server, sig);
  // A read error is no end of the file: the requests after it were never
  // seen, so the request file must stay.
  bool readFailed = server.requestStream->failed();
  server.requestStream.reset();
  if (readFailed) {
    server.console().printf("\nCan't read %s to its end: it is kept\a\n",
                            server.settings.requestFile.c_str());
  }
  if (readFailed || server.replyLost) {
    if (server.replyLost) {
      server.console().printf("\nReplies were lost: %s is kept\a\n",
                              server.settings.requestFile.c_str());
    }
    (void)server.console().flush();
    return kExitRequestsKept;
  }
  // A power cut after the request file is gone must not take a reply with it.
  if (!server.replies.makeDurable()) {
    server.console().printf("\nCan't put the replies on disk: %s is kept\a\n",
                            server.settings.requestFile.c_str());
    (void)server.console().flush();
    return kExitRequestsKept;
  }
  bool removed = server.env.removeFile(server.settings.requestFile);
  server.requestLock.reset();
  if (removed) server.replies.finish(server.settings.requestFile);
  (void)server.console().flush();
  return removed ? kExitServed : kExitRequestsKept;
}

}  // namespace

int runServer(Server& server) {
  server.env.watchStopSignals();
  server.bulletins.runClock = server.env.now();
  writeBanner(server);
  for (bool firstCycle = true;; firstCycle = false) {
    Request request = freshRequest();
    if (loadSettings(server.env, server.settings) != LoadResult::kLoaded) {
      return stopRun(server, kExitBrokenSetup);
    }
    if (firstCycle) {
      // The BBS writes the request file under its lock: it is read and
      // deleted under the same lock, so no request comes in between.
      PathText requestLock;
      if (server.env.pathState(server.settings.requestFile) == PathState::kRegular) {
        requestLock = lockFileOf(server.settings.requestFile, server.settings.requestFileTyped);
        LockMiss miss = LockMiss::kNone;
        server.requestLock = holdLock(server.env, requestLock, server.lockWaitSeconds, miss);
        if (!server.requestLock) return stopLocked(server);
      }
      server.replies.useLocks(
          server.lockWaitSeconds, requestLock,
          lockFileOf(server.settings.replyFile, server.settings.replyFileTyped));
      server.requestStream = server.env.openTextRead(server.settings.requestFile);
      if (!server.requestStream) {
        server.console().printf("\nCan't find %s\a\n", server.settings.requestFile.c_str());
        // No request file: the BBS exported nothing. One that is there but
        // cannot be opened is a broken setup.
        PathState state = server.env.pathState(server.settings.requestFile);
        bool missing = state == PathState::kMissing || state == PathState::kNotRegular;
        // A progress record belongs to no request file any more.
        if (missing) server.replies.discardStale();
        if (server.replies.lockMissed()) return stopLocked(server);
        return stopRun(server, missing ? kExitServed : kExitBrokenSetup);
      }
      // After a killed run this goes on where it stopped.
      server.replies.start(*server.requestStream, server.bulletins);
      if (server.replies.lockMissed()) return stopLocked(server);
    }

    Piece line;
    if (!findHeaderLine(*server.requestStream, request, line)) break;
    parseHeaderLine(line, request);
    // At the end of the file the line keeps the header line, which is then
    // parsed as the title.
    (void)server.requestStream->readPiece(line);
    parseTitleLine(line, server.settings, request);
    // The replies in hand go first when this request's go to another reply
    // file, when it may read the reply file, or when they waited long enough.
    if (!server.replies.beforeRequest(server.settings.replyFile, server.settings.replyFileTyped,
                                      mayReadReplyFile(request, server.settings))) {
      server.replyLost = true;
    }
    if (server.replies.lockMissed()) return stopLocked(server);
    dispatchRequest(server, request);
    bool more = skipToMessageEnd(*server.requestStream);
    // The request's replies join the group that goes to the reply file
    // whole, now that the next request's place in the request file is known.
    if (!server.replies.commit(server.requestStream->position(), !server.requestStream->failed(),
                               server.replyLost, server.bulletins)) {
      server.replyLost = true;
    }
    if (server.replies.lockMissed()) return stopLocked(server);
    if (!more) break;
  }
  return endRun(server);
}

}  // namespace tolbek
