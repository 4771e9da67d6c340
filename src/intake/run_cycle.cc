#include "intake/run_cycle.h"

#include <string_view>

#include "intake/dispatch.h"
#include "intake/reply.h"
#include "intake/request_parser.h"
#include "intake/server.h"

namespace tolbek {

namespace {

constexpr std::string_view kServiceNames[] = {"REQDIR", "REQFIL"};

void writeBanner(Server& server) {
  server.console().printf("\t%s\n\t\t\t\t\n%s\n%s\n\n", kProgramTitle, kBannerCredit1,
                          kBannerCredit2);
}

void resetCycle(Server& server) {
  Request& request = server.request;
  request.fromOperator = false;
  request.bulletin = false;
  request.replyFrom.assign("TOLBEK");
  request.mode = kModeNone;
  server.encodedFlag = false;
  server.noneFoundFlag = false;
}

bool readRequestLine(Server& server) { return server.requestStream->readPiece(server.requestLine); }

bool isHeaderLine(const Server& server) {
  std::string_view line = server.requestLine.view();
  if (line.find(server.request.replyFrom.view()) != std::string_view::npos) return true;
  for (std::string_view name : kServiceNames) {
    if (line.find(name) != std::string_view::npos) return true;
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
  server.console().flush();
  return 128 + sig;
}

/// Ends a run that stopped before its end: the request file stays as it is,
/// with every request not yet served in it.
int stopRun(Server& server, int status) {
  if (int sig = server.env.stopSignal()) return stopBySignal(server, sig);
  server.requestStream.reset();
  server.console().flush();
  return status;
}

}  // namespace

int runServer(Server& server) {
  server.firstCycle = true;
  server.env.watchStopSignals();
  server.runClock = server.env.now();
  writeBanner(server);
  for (;;) {
    resetCycle(server);
    if (loadSettings(server) != LoadResult::kLoaded) return stopRun(server, kExitBrokenSetup);
    if (server.firstCycle) {
      server.requestStream = server.env.openTextRead(server.settings.requestFile);
      server.firstCycle = false;
      if (!server.requestStream) {
        server.console().printf("\nCan't find %s\a\n", server.settings.requestFile.c_str());
        // No request file: the BBS exported nothing. One that is there but
        // cannot be opened is a broken setup.
        PathState state = server.env.pathState(server.settings.requestFile);
        bool missing = state == PathState::kMissing || state == PathState::kNotRegular;
        // A progress record belongs to no request file any more.
        if (missing) server.replies.discardStale();
        return stopRun(server, missing ? kExitServed : kExitBrokenSetup);
      }
      // After a killed run this goes on where it stopped.
      server.replies.start(*server.requestStream);
    }

    bool found = false;
    while (readRequestLine(server)) {
      if (isHeaderLine(server)) {
        found = true;
        break;
      }
    }
    if (!found) break;

    parseHeaderLine(server, server.requestLine);
    // At the end of the file the line keeps the header line, which is then
    // parsed as the title.
    readRequestLine(server);
    parseTitleLine(server, server.requestLine);
    dispatchRequest(server);

    bool ended = true;
    while (readRequestLine(server)) {
      if (server.requestLine.view().find("/EX") != std::string_view::npos) {
        ended = false;
        break;
      }
    }
    // The request's replies go to the reply file whole, now that the next
    // request's place in the request file is known.
    if (!server.replies.commit(server.requestStream->position(), !server.requestStream->failed(),
                               server.replyLost)) {
      server.replyLost = true;
    }
    if (ended) break;
  }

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
    server.console().flush();
    return kExitRequestsKept;
  }
  // A power cut after the request file is gone must not take a reply with it.
  if (!server.replies.makeDurable()) {
    server.console().printf("\nCan't put the replies on disk: %s is kept\a\n",
                            server.settings.requestFile.c_str());
    server.console().flush();
    return kExitRequestsKept;
  }
  bool removed = server.env.removeFile(server.settings.requestFile);
  if (removed) server.replies.finish(server.settings.requestFile);
  int status = removed ? kExitServed : kExitRequestsKept;
  server.console().flush();
  return status;
}

}  // namespace tolbek
