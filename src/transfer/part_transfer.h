// The part transfer: sends a text file or an encoded file as one reply
// message, or as numbered part messages framed by R95SPLIT or CODEX v1.12D
// SEQ/EOS lines when it is not smaller than the part size.
#pragma once

#include <cstdint>
#include <string_view>

namespace tolbek {

struct Server;

/// Sends settings.textDir + request.subPath to the requester: as one message
/// when its size in K is less than the part size (or the part size is 0),
/// otherwise as exactly the m parts its frame lines announce. A file that
/// cannot be opened is answered with the not-found reply.
void sendFile(Server& server);

/// The part size K of digits: the decimal number at their start (after
/// blanks and tabs, with an optional sign), of which the low 16 bits count
/// as a signed number.
int16_t partSizeK(std::string_view digits);

}  // namespace tolbek
