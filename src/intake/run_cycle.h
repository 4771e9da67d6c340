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

/// The exit statuses of a run.
inline constexpr int kExitServed = 0;       // every request answered, or no request file
inline constexpr int kExitBrokenSetup = 1;  // TOLBEK.CNF or the request file unusable
inline constexpr int kExitBadArgument = 2;  // a command-line argument not understood
inline constexpr int kExitLocked = 3;       // a lock file not had in time: nothing more written
inline constexpr int kExitRequestsKept =
    255;  // a reply lost, or the request file not read or deleted

/// Serves every request of the request file; returns one of the exit
/// statuses above. Whenever it is not kExitServed, the request file stays.
int runServer(Server& server);

}  // namespace tolbek
