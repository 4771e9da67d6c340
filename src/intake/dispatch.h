// The dispatcher turns one parsed request into exactly one action (help,
// listing, text file, binary file), frames it with the console lines and
// the operator copy, and cleans up the request's scratch files. It opens and
// closes the reply file around the request.
#pragma once

#include "core/request.h"

namespace tolbek {

struct Server;

/// Serves request; a reply that could not be written sets server.replyLost.
void dispatchRequest(Server& server, const Request& request);

}  // namespace tolbek
