// Server is what lives for the whole run: the platform, the settings as
// loaded for the current cycle, the request stream open from the first
// cycle to the end, whether a reply of the run was lost, what makes the
// run's bulletin ids, the request file's lock, the reply stager that keeps
// the reply file whole across stops and crashes, and the stop signal that
// ended the run. Everything of one request (the request, its reply writer,
// its scratch directory) lives in the run cycle and the dispatcher and goes
// to the operations as their parameters. A test builds a server of its own.
#pragma once

#include <memory>

#include "core/reply.h"
#include "core/settings.h"
#include "intake/lock_files.h"
#include "intake/reply_stager.h"
#include "platform/env.h"

namespace tolbek {

struct Server {
  explicit Server(Env& environment) : env(environment), replies(environment) {}

  Env& env;
  /// The settings as loaded at the start of the current cycle.
  Settings settings;
  /// The request file, open from the first cycle to the end of the run.
  std::unique_ptr<TextReader> requestStream;
  /// A reply of this run was lost: the request file is kept, the exit status is 255.
  bool replyLost = false;
  /// The run's clock and its bulletin messages so far, for the bulletin ids.
  BulletinCount bulletins;
  /// Stages each request's replies and appends them whole; keeps the
  /// progress record that the next run repairs and resumes from.
  ReplyStager replies;
  /// The longest wait for another program's lock file, in seconds.
  unsigned lockWaitSeconds = kDefaultLockWaitSeconds;
  /// The request file's lock, held from opening the file to deleting it.
  std::unique_ptr<HeldLock> requestLock;
  /// The stop signal that ended the run early, or 0; the entry ends the
  /// process by it once the run is cleaned up.
  int stoppedBy = 0;

  TextWriter& console() { return env.console(); }
};

}  // namespace tolbek
