// The dispatcher turns one parsed request into exactly one action (help,
// listing, text file, binary file), frames it with the console lines and
// the operator copy, and cleans up the request's scratch files. It opens and
// closes the reply file around the request.
#pragma once

#include "core/request.h"
#include "core/settings.h"
#include "platform/env.h"
#include "platform/fixed_text.h"

namespace tolbek {

struct Server;

/// Serves request; a reply that could not be written sets server.replyLost.
void dispatchRequest(Server& server, const Request& request);

/// The path under which the reply file is opened: settings.replyFile, or,
/// when no such file exists yet, the same path ending in the file name as
/// typed in TOLBEK.CNF, so that a created reply file gets that name.
FixedText<61> replyFileToOpen(Env& env, const Settings& settings);

/// Whether serving the request may read the reply file: send it, list it,
/// copy it as the help text, or write over it as the member lists' scratch
/// file. The replies of the requests before must then be in it already, as
/// when each request's replies are appended alone. Told from the names as
/// the settings and the request give them, without a look at the disk.
bool mayReadReplyFile(const Request& request, const Settings& settings);

}  // namespace tolbek
