// Reply messages in the BBS's import syntax: the five-line message head,
// the "NONE FOUND !" and "OUT OF MAX. SIZE" replies and the operator copy.
// All of them write into server.reply, which the dispatcher has opened.
#pragma once

namespace tolbek {

struct Server;

/// The program title line: line 4 of every reply and line 1 of the banner.
inline constexpr const char* kProgramTitle = "TOLBEK batch file server v1.0";

/// Writes lines 1 to 5 of a message; sets request.replyFrom for the operator.
void writeReplyHeader(Server& server);
/// Writes a whole "NONE FOUND !" message under replyTitle, sets noneFoundFlag.
void replyNoneFound(Server& server);
/// Writes a whole "OUT OF MAX. SIZE" message.
void replyTooLarge(Server& server);
/// Writes the operator's copy of the request.
void writeOperatorCopy(Server& server);

}  // namespace tolbek
