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

/// Title of a message. Never cut: it holds "TXT XFR => " with the longest
/// requested name and a part suffix " <n/m>".
using ReplyTitle = FixedText<96>;

class ReplyWriter {
 public:
  /// Writes into out for request; an operator's own request gets its
  /// replies from operatorCall.
  ReplyWriter(TextWriter& out, const Request& request, std::string_view operatorCall);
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
  ReplyTitle title_;
  bool noneFound_ = false;
};

}  // namespace tolbek
