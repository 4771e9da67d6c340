// The run cycle: the banner, then one cycle per request (reset, settings,
// header search, parse, dispatch, skip to "/EX"), then the deletion of the
// request file. Returns the exit status of the run.
#pragma once

namespace tolbek {

struct Server;

/// Serves every request of the request file; returns 0, or 255 when the
/// request file could not be deleted or a reply was lost.
int runServer(Server& server);

}  // namespace tolbek
