// The dispatcher turns one parsed request into exactly one action (help,
// listing, text file, binary file), frames it with the console lines and
// the operator copy, and cleans up the request's scratch files.
#pragma once

namespace tolbek {

struct Server;

void dispatchRequest(Server& server);

}  // namespace tolbek
