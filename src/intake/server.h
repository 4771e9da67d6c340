// Server is the whole program-wide state of one run: the settings, the
// request being served, the shared fields that the dispatcher prepares for
// the listing and the transfer, the open streams and the platform. Every
// operation takes it by reference; a test builds a server of its own.
#pragma once

#include <cstdint>
#include <memory>

#include "intake/reply_stager.h"
#include "intake/request.h"
#include "intake/settings.h"
#include "platform/env.h"
#include "platform/fixed_text.h"

namespace tolbek {

/// Room of the work line. Area prefixes and requested names together
/// can exceed the 80 characters of the original, so the line is wide
/// enough that no path or pattern is ever cut.
inline constexpr std::size_t kWorkLineRoom = 200;

/// State of one directory listing and of the archive walks it calls.
struct ListingState {
  uint16_t foundCount = 0;
  uint16_t lineSlot = 1;
  bool archiveListed = false;
  std::unique_ptr<TextWriter> memberListFile;  // ZIPLZH.LST while /V lists
  uint16_t memberSlot = 0;
  uint16_t nameLength = 0;
  FixedText<kWorkLineRoom> areaDir;  // the area prefix that was listed
  FixedText<kWorkLineRoom> archivePath;
};

struct Server {
  explicit Server(Env& environment) : env(environment), replies(environment) {}

  Env& env;
  Settings settings;
  Request request;

  // Shared fields (the dispatcher prepares them for the actions).
  FixedText<kWorkLineRoom> lineBuffer;
  FindData findData;
  FixedText<13> foundName;  // room for the '.' a split name without one gets
  FixedText<12> baseName;
  FixedText<12> binaryName;
  bool encodedFlag = false;
  bool noneFoundFlag = false;
  // Title of the message being started. Never cut: it holds "TXT XFR => "
  // with the longest requested name and a part suffix " <n/m>".
  FixedText<96> replyTitle;
  FixedText<6> sizeText;
  uint16_t dateYear = 0;
  uint16_t dateMonth = 0;
  uint16_t dateDay = 0;

  // The stream of one request's replies (into the stage, see ReplyStager).
  std::unique_ptr<TextWriter> reply;
  // Stages each request's replies and appends them whole; keeps the progress record.
  ReplyStager replies;
  // A reply of this run was lost: the request file is kept, the exit status is 255.
  bool replyLost = false;
  // The stop signal that ended the run early, or 0; the entry ends the
  // process by it once the run is cleaned up.
  int stoppedBy = 0;
  // The clock when the run started and the bulletin messages written since:
  // together they make every bulletin id of the run.
  int64_t runClock = 0;
  uint32_t bulletinsWritten = 0;

  // DOS prefix of the current request's scratch directory, empty when none.
  FixedText<51> scratchDir;

  // Run cycle.
  bool firstCycle = true;
  std::unique_ptr<TextReader> requestStream;
  Piece requestLine;

  ListingState listing;

  TextWriter& console() { return env.console(); }
};

}  // namespace tolbek
