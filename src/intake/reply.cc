/*
 * Turns the request and settings held in Server into message text, printed to the already open
 * server.reply. Small helpers first cut the addressee, route and operator call down to the
 * characters a command line takes. writeReplyHeader joins those pieces, and both fixed replies
 * call it before adding their body and closing "/EX". writeOperatorCopy builds its own head and
 * relies on the replyFrom, replyTitle and noneFoundFlag left by earlier steps.
 */
#include "intake/reply.h"

#include "intake/server.h"
#include "intake/text_rules.h"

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
  // A 64-bit value needs at most 13 base-36 digits, so 16 leaves room as long as width stays
  // within 16.
  char digits[16];
  std::size_t n = 0;
  // Digits come out lowest first and are reversed below. The loop also runs for zero and pads to
  // width: 0 at width 2 gives "00", 37 gives "11".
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

// The extra character of room holds the '@' in front of a word of full length.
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

// A clock 3600 seconds past the epoch with counter 1 starts the id "0002S0" and "01", leaving four
// characters for the call. From counter 1296 on, the count takes a third digit and the call loses
// one.
FixedText<kBulletinIdRoom> bulletinId(int64_t runClock, uint32_t counter,
                                      std::string_view operatorCall) {
  FixedText<kBulletinIdRoom> id;
  // A clock at or before the epoch gives stamp 0; subtracting regardless would wrap to a huge
  // unsigned number.
  uint64_t stamp = runClock > kStampEpoch ? static_cast<uint64_t>(runClock - kStampEpoch) : 0;
  appendBase36(id, stamp, 6);
  appendBase36(id, counter, 2);
  id.append(leadingCall<kBulletinIdRoom>(operatorCall));
  return id;
}

void writeReplyHeader(Server& server) {
  Request& request = server.request;
  if (request.fromOperator) request.replyFrom.assign(server.settings.operatorCall);
  TextWriter& reply = *server.reply;
  FixedText<kHeaderAddresseeRoom> to =
      headerAddressee(request.sender, server.settings.operatorCall);
  FixedText<kHeaderRouteWordRoom + 1> route = headerRoute(request.route);
  // Only this branch advances bulletinsWritten, so personal replies use up no bulletin number.
  if (request.bulletin && request.fromOperator) {
    FixedText<kBulletinIdRoom> bid =
        bulletinId(server.runClock, server.bulletinsWritten++, server.settings.operatorCall);
    reply.printf("SB %s%s < %s $%s\n", to.c_str(), route.c_str(), request.replyFrom.c_str(),
                 bid.c_str());
  } else {
    reply.printf("SP %s%s < %s\n", to.c_str(), route.c_str(), request.replyFrom.c_str());
  }
  reply.printf("%s\n\n%s\n\n", server.replyTitle.c_str(), kProgramTitle);
}

void replyNoneFound(Server& server) {
  writeReplyHeader(server);
  server.reply->printf("NONE FOUND !\n");
  server.noneFoundFlag = true;
  server.reply->printf("\n/EX\n");
}

void replyTooLarge(Server& server) {
  // Set before the header is written, because the header prints replyTitle.
  server.replyTitle.assign("OUT OF MAX. SIZE");
  writeReplyHeader(server);
  // The quotient of an unsigned 32-bit number by 1000 always fits an int.
  server.reply->printf("File size too big, Maximum size is %d K\n",
                       static_cast<int>(server.settings.maxSize / 1000u));
  server.reply->printf("\n/EX\n");
}

void writeOperatorCopy(Server& server) {
  const Request& request = server.request;
  server.reply->printf("SP %s < %s\n%s\n\nOLD TITLE: %sNEW TITLE: %s\n",
                       server.settings.operatorCall.c_str(), request.sender.c_str(),
                       request.replyFrom.c_str(), request.receivedTitle.c_str(),
                       server.replyTitle.c_str());
  // The flag is set by replyNoneFound, so the copy must be written after it.
  if (server.noneFoundFlag) server.reply->printf("%s\n", "NONE FOUND !\n");
  server.reply->printf("/EX\n");
}

}  // namespace tolbek
