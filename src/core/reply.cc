/*
 * Builds the text of reply messages for a BBS to import. writeReplyHeader is the common path: it
 * reduces sender and route to what a command line takes, draws a bulletin id where one is due,
 * writes the head and remembers its title. The none-found and too-large replies start with it and
 * add a body and the end line. writeOperatorCopy writes a head of its own and reports the title
 * and none-found flag left by the earlier calls, so it belongs after them. backTo restores that
 * remembered state together with the bytes.
 */
#include "core/reply.h"

#include "core/text_rules.h"

namespace tolbek {

namespace {

/// The letters and digits at the start of text, at most N.
template <std::size_t N>
FixedText<N> leadingCall(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && isLetterOrDigit(text[end])) ++end;
  return FixedText<N>(text.substr(0, end));
}

bool isRouteChar(char c) { return isLetterOrDigit(c) || c == '.' || c == '#'; }

/// Appends value in base 36 (digits, then upper-case letters), at least
/// `width` digits.
template <std::size_t N>
void appendBase36(FixedText<N>& out, uint64_t value, std::size_t width) {
  // A 64-bit value has at most 13 base-36 digits, so 16 places are enough while width is at most
  // 16.
  char digits[16];
  std::size_t n = 0;
  // Digits come lowest first and are appended in reverse: 1296 yields 0, 0, 1 and is written 100.
  // Testing after the step gives 0 a digit too.
  do {
    uint64_t d = value % 36;
    digits[n++] = static_cast<char>(d < 10 ? '0' + d : 'A' + (d - 10));
    value /= 36;
  } while (value != 0 || n < width);
  while (n > 0) out.push_back(digits[--n]);
}

/// 2000-01-01 00:00 UTC in seconds since 1970: six base-36 digits of the
/// seconds since then last until 2068.
constexpr int64_t kStampEpoch = 946684800;

}  // namespace

FixedText<kHeaderAddresseeRoom> headerAddressee(std::string_view addressee,
                                                std::string_view operatorCall) {
  FixedText<kHeaderAddresseeRoom> call = leadingCall<kHeaderAddresseeRoom>(addressee);
  if (call.empty()) call = leadingCall<kHeaderAddresseeRoom>(operatorCall);
  return call;
}

FixedText<kHeaderRouteWordRoom + 1> headerRoute(std::string_view route) {
  FixedText<kHeaderRouteWordRoom + 1> out;
  std::size_t at = route.find('@');
  if (at == std::string_view::npos) return out;
  std::size_t start = at + 1;
  while (start < route.size() && route[start] == ' ') ++start;
  std::size_t end = start;
  while (end < route.size() && end - start < kHeaderRouteWordRoom && isRouteChar(route[end])) {
    ++end;
  }
  if (end > start) {
    out.push_back('@');
    out.append(route.substr(start, end - start));
  }
  return out;
}

FixedText<kBulletinIdRoom> bulletinId(int64_t runClock, uint32_t counter,
                                      std::string_view operatorCall) {
  FixedText<kBulletinIdRoom> id;
  // A clock before 2000 would give a negative difference, which as an unsigned number has 13
  // digits and would fill the whole id.
  uint64_t stamp = runClock > kStampEpoch ? static_cast<uint64_t>(runClock - kStampEpoch) : 0;
  appendBase36(id, stamp, 6);
  appendBase36(id, counter, 2);
  id.append(leadingCall<kBulletinIdRoom>(operatorCall));
  return id;
}

// out, request and bulletins are kept by reference and must outlive the writer; the operator call
// is copied.
ReplyWriter::ReplyWriter(TextWriter& out, const Request& request, std::string_view operatorCall,
                         BulletinCount& bulletins)
    : out_(out), request_(request), operatorCall_(operatorCall), bulletins_(bulletins) {}

void ReplyWriter::writeReplyHeader(std::string_view title) {
  title_.assign(title);
  const char* from = request_.fromOperator ? operatorCall_.c_str() : request_.replyFrom.c_str();
  FixedText<kHeaderAddresseeRoom> to = headerAddressee(request_.sender, operatorCall_);
  FixedText<kHeaderRouteWordRoom + 1> route = headerRoute(request_.route);
  if (request_.bulletin && request_.fromOperator) {
    FixedText<kBulletinIdRoom> bid =
        bulletinId(bulletins_.runClock, bulletins_.written++, operatorCall_);
    out_.printf("SB %s%s < %s $%s\n", to.c_str(), route.c_str(), from, bid.c_str());
  } else {
    out_.printf("SP %s%s < %s\n", to.c_str(), route.c_str(), from);
  }
  out_.printf("%s\n\n%s\n\n", title_.c_str(), kProgramTitle);
}

bool ReplyWriter::backTo(const Mark& mark) {
  // The cut comes first, so that a failure leaves count, title and flag as they were. bulletins_
  // refers to the run's own count, so the numbers taken since the mark are given out again.
  if (!out_.cutBackTo(mark.bytes)) return false;
  bulletins_ = mark.bulletins;
  title_ = mark.title;
  noneFound_ = mark.noneFound;
  return true;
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
  // The received title brings its own line feed, so NEW TITLE starts a new line without one in the
  // format.
  out_.printf("SP %s < %s\n%s\n\nOLD TITLE: %sNEW TITLE: %s\n", operatorCall_.c_str(),
              request_.sender.c_str(), request_.replyFrom.c_str(), request_.receivedTitle.c_str(),
              title_.c_str());
  if (noneFound_) out_.printf("%s\n", kNoneFoundLine);
  out_.printf("/EX\n");
}

}  // namespace tolbek
