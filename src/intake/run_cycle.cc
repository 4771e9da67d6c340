#include "intake/run_cycle.h"

#include <string_view>

#include "core/reply.h"
#include "core/request.h"
#include "intake/dispatch.h"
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

/// Ends a run that stopped before its end: the request file stays as it is,
/// with every request not yet served in it.
int stopRun(Server& server, int status) {
  server.requestStream.reset();
  (void)server.console().flush();
  return status;
}

/// Ends a run that read the request file to its end: deletes it, unless a
/// read error hid requests or a reply was lost. Returns the exit status.
int endRun(Server& server) {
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
  int status = server.env.removeFile(server.settings.requestFile) ? kExitServed : kExitRequestsKept;
  (void)server.console().flush();
  return status;
}

}  // namespace

int runServer(Server& server) {
  server.bulletins.runClock = server.env.now();
  writeBanner(server);
  for (bool firstCycle = true;; firstCycle = false) {
    Request request = freshRequest();
    if (loadSettings(server.env, server.settings) != LoadResult::kLoaded) {
      return stopRun(server, kExitBrokenSetup);
    }
    if (firstCycle) {
      server.requestStream = server.env.openTextRead(server.settings.requestFile);
      if (!server.requestStream) {
        server.console().printf("\nCan't find %s\a\n", server.settings.requestFile.c_str());
        // No request file: the BBS exported nothing. One that is there but
        // cannot be opened is a broken setup.
        PathState state = server.env.pathState(server.settings.requestFile);
        bool missing = state == PathState::kMissing || state == PathState::kNotRegular;
        return stopRun(server, missing ? kExitServed : kExitBrokenSetup);
      }
    }

    Piece line;
    if (!findHeaderLine(*server.requestStream, request, line)) break;
    parseHeaderLine(line, request);
    // At the end of the file the line keeps the header line, which is then
    // parsed as the title.
    (void)server.requestStream->readPiece(line);
    parseTitleLine(line, server.settings, request);
    dispatchRequest(server, request);
    if (!skipToMessageEnd(*server.requestStream)) break;
  }
  return endRun(server);
}

}  // namespace tolbek
