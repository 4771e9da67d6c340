// The part transfer: sends a text file or an encoded file as one reply
// message, or as numbered part messages framed by R95SPLIT or CODEX v1.12D
// SEQ/EOS lines when it is not smaller than the part size.
#pragma once

namespace tolbek {

struct Server;

void sendFile(Server& server);

}  // namespace tolbek
