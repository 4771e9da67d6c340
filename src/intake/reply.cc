#include "intake/reply.h"

#include "intake/server.h"

namespace tolbek {

void writeReplyHeader(Server& server) {
  Request& request = server.request;
  if (request.fromOperator) request.replyFrom.assign(server.settings.operatorCall);
  TextWriter& reply = *server.reply;
  if (request.bulletin && request.fromOperator) {
    reply.printf("SB %s%s < %s $\n", request.sender.c_str(), request.route.c_str(),
                 request.replyFrom.c_str());
  } else {
    reply.printf("SP %s%s < %s\n", request.sender.c_str(), request.route.c_str(),
                 request.replyFrom.c_str());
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
  if (server.noneFoundFlag) server.reply->printf("%s\n", "NONE FOUND !\n");
  server.reply->printf("/EX\n");
}

}  // namespace tolbek
