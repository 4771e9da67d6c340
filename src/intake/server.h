// Server is what lives for the whole run: the platform, the settings as
// loaded for the current cycle, the request stream open from the first
// cycle to the end, whether a reply of the run was lost, and what makes the
// run's bulletin ids. Everything of
// one request (the request, its reply stream, its scratch directory) lives
// in the run cycle and the dispatcher. A test builds a server of its own.
#pragma once

#include <memory>

#include "core/reply.h"
#include "core/settings.h"
#include "platform/env.h"

namespace tolbek {

struct Server {
  explicit Server(Env& environment) : env(environment) {}

  Env& env;
  /// The settings as loaded at the start of the current cycle.
  Settings settings;
  /// The request file, open from the first cycle to the end of the run.
  std::unique_ptr<TextReader> requestStream;
  /// A reply of this run was lost: the request file is kept, the exit status is 255.
  bool replyLost = false;
  /// The run's clock and its bulletin messages so far, for the bulletin ids.
  BulletinCount bulletins;

  TextWriter& console() { return env.console(); }
};

}  // namespace tolbek
