#include "core/reply.h"

namespace tolbek {

ReplyWriter::ReplyWriter(TextWriter& out, const Request& request, std::string_view operatorCall)
    : out_(out), request_(request), operatorCall_(operatorCall) {}

void ReplyWriter::writeReplyHeader(std::string_view title) {
  title_.assign(title);
  const char* from = request_.fromOperator ? operatorCall_.c_str() : request_.replyFrom.c_str();
  if (request_.bulletin && request_.fromOperator) {
    out_.printf("SB %s%s < %s $\n", request_.sender.c_str(), request_.route.c_str(), from);
  } else {
    out_.printf("SP %s%s < %s\n", request_.sender.c_str(), request_.route.c_str(), from);
  }
  out_.printf("%s\n\n%s\n\n", title_.c_str(), kProgramTitle);
}

void ReplyWriter::replyNoneFound(std::string_view title) {
  writeReplyHeader(title);
  writeNoneFoundLine();
  out_.printf("%s", kMessageEnd);
}

void ReplyWriter::writeNoneFoundLine() {
  out_.printf("%s", kNoneFoundLine);
  noneFound_ = true;
}

void ReplyWriter::replyTooLarge(uint32_t maxSize) {
  writeReplyHeader("OUT OF MAX. SIZE");
  // The quotient of an unsigned 32-bit number by 1000 always fits an int.
  out_.printf("File size too big, Maximum size is %d K\n", static_cast<int>(maxSize / 1000u));
  out_.printf("%s", kMessageEnd);
}

void ReplyWriter::writeOperatorCopy() {
  out_.printf("SP %s < %s\n%s\n\nOLD TITLE: %sNEW TITLE: %s\n", operatorCall_.c_str(),
              request_.sender.c_str(), request_.replyFrom.c_str(), request_.receivedTitle.c_str(),
              title_.c_str());
  if (noneFound_) out_.printf("%s\n", kNoneFoundLine);
  out_.printf("/EX\n");
}

}  // namespace tolbek
