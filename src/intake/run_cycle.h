// The run cycle: the banner, then one cycle per request (reset, settings,
// header search, parse, dispatch, skip to "/EX"), then the deletion of the
// request file. Returns the exit status of the run.
#pragma once

namespace tolbek {

struct Server;

/// The two credit lines of the console banner.
inline constexpr const char* kBannerCredit1 =
    "Batch file server for BBS mail to TOLBEK, REQDIR and REQFIL";
inline constexpr const char* kBannerCredit2 =
    "Listings, text files and radix-95 encoded binary files";

/// Serves every request of the request file; returns 0, or 255 when the
/// request file could not be deleted or a reply was lost.
int runServer(Server& server);

}  // namespace tolbek
