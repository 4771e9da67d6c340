// ReplyWriter writes the messages of one request into the reply file in the
// BBS's import syntax: the five-line message head, the "NONE FOUND !" and
// "OUT OF MAX. SIZE" replies and the operator copy. The dispatcher makes one
// per request over the open reply stream; the listing and the transfer write
// their messages through it. It remembers the title of the last head it
// wrote and whether a "NONE FOUND !" went out, for the closing console line
// and the operator copy.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/request.h"
#include "platform/env.h"
#include "platform/fixed_text.h"

namespace tolbek {

/// The program title line: line 4 of every reply and line 1 of the banner.
inline constexpr const char* kProgramTitle = "TOLBEK batch file server v1.0";
/// The body line of a reply that found nothing.
inline constexpr const char* kNoneFoundLine = "NONE FOUND !\n";
/// The end of a message: an empty line and "/EX".
inline constexpr const char* kMessageEnd = "\n/EX\n";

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

/// What makes the bulletin ids of one run: the clock when the run started
/// and the bulletin messages written since. The run owns it; every request's
/// reply writer counts into it.
struct BulletinCount {
  int64_t runClock = 0;
  uint32_t written = 0;

  bool operator==(const BulletinCount&) const = default;
};

/// Title of a message. Never cut: it holds "TXT XFR => " with the longest
/// requested name and a part suffix " <n/m>".
using ReplyTitle = FixedText<96>;

class ReplyWriter {
 public:
  /// Where the request's replies stood at one moment: what writing the
  /// messages after it changed.
  struct Mark {
    uint64_t bytes = 0;
    BulletinCount bulletins;
    ReplyTitle title;
    bool noneFound = false;
  };

  /// Writes into out for request; an operator's own request gets its
  /// replies from operatorCall, its bulletins their ids from bulletins.
  ReplyWriter(TextWriter& out, const Request& request, std::string_view operatorCall,
              BulletinCount& bulletins);
  ReplyWriter(const ReplyWriter&) = delete;
  ReplyWriter& operator=(const ReplyWriter&) = delete;

  /// Writes lines 1 to 5 of a message titled title.
  void writeReplyHeader(std::string_view title);
  /// Writes a whole "NONE FOUND !" message titled title.
  void replyNoneFound(std::string_view title);
  /// Writes the "NONE FOUND !" line into a body that is already begun.
  void writeNoneFoundLine();
  /// Writes a whole "OUT OF MAX. SIZE" message for the limit maxSize.
  void replyTooLarge(uint32_t maxSize);
  /// Writes the operator's copy of the request.
  void writeOperatorCopy();

  /// The replies as they stand now.
  Mark mark() const { return Mark{out_.bytesWritten(), bulletins_, title_, noneFound_}; }
  /// Takes back the messages written since mark, as if they never were (a
  /// message found unsendable halfway); false (and the stream failed) when
  /// the stream could not take them back.
  [[nodiscard]] bool backTo(const Mark& mark);

  /// The stream of the message body.
  TextWriter& body() { return out_; }
  /// The title of the last head written.
  const ReplyTitle& title() const { return title_; }
  /// True once a "NONE FOUND !" was written for this request.
  bool noneFound() const { return noneFound_; }

 private:
  TextWriter& out_;
  const Request& request_;
  FixedText<9> operatorCall_;
  BulletinCount& bulletins_;
  ReplyTitle title_;
  bool noneFound_ = false;
};

}  // namespace tolbek
