// Reply messages in the BBS's import syntax: the five-line message head,
// the "NONE FOUND !" and "OUT OF MAX. SIZE" replies and the operator copy.
// All of them write into server.reply, which the dispatcher has opened.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/fixed_text.h"

namespace tolbek {

struct Server;

/// The program title line: line 4 of every reply and line 1 of the banner.
inline constexpr const char* kProgramTitle = "TOLBEK batch file server v1.0";

/// Most characters of the addressee, the route's word and the bulletin id
/// that a BBS takes on a command line.
inline constexpr std::size_t kHeaderAddresseeRoom = 6;
inline constexpr std::size_t kHeaderRouteWordRoom = 31;
inline constexpr std::size_t kBulletinIdRoom = 12;

/// The addressee as a command line writes it: the letters and digits of
/// addressee up to its first other character (an SSID is dropped), at most
/// 6; the operator call, cut the same way, when nothing is left.
FixedText<kHeaderAddresseeRoom> headerAddressee(std::string_view addressee,
                                                std::string_view operatorCall);
/// The route as a command line writes it: '@' and the first word after the
/// route's '@' (blanks skipped) of letters, digits, '.' and '#', at most 31
/// of them; empty when there is no such word.
FixedText<kHeaderRouteWordRoom + 1> headerRoute(std::string_view route);
/// The bulletin id of one bulletin message: the run's clock as a stamp (six
/// base-36 digits of seconds since 2000), the run's count of bulletin
/// messages so far (two or more base-36 digits), then the letters and digits
/// of the operator call as far as they fit in 12 characters. Unique for
/// every message of a run and for runs started in different seconds.
FixedText<kBulletinIdRoom> bulletinId(int64_t runClock, uint32_t counter,
                                      std::string_view operatorCall);

/// Writes lines 1 to 5 of a message; sets request.replyFrom for the operator.
void writeReplyHeader(Server& server);
/// Writes a whole "NONE FOUND !" message under replyTitle, sets noneFoundFlag.
void replyNoneFound(Server& server);
/// Writes a whole "OUT OF MAX. SIZE" message.
void replyTooLarge(Server& server);
/// Writes the operator's copy of the request.
void writeOperatorCopy(Server& server);

}  // namespace tolbek
