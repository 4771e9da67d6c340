// The shape every reply file must keep, whatever the requests were: DOS text
// (CR LF line ends only, no control byte but TAB), made of whole messages,
// each a command line "SP ..." or "SB ..." holding " < ", a title line, the
// body and a line "/EX". Shared by the hostile-request tests and the fuzz
// targets; header-only, so it needs no test framework.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tolbek::testing {

inline bool isReplyControlByte(unsigned char c) { return (c < 32 && c != '\t') || c == 127; }

/// What is wrong with the bytes of a reply file; empty when they are whole
/// messages of clean DOS text. With fileBodies, the body lines of messages
/// (from their third line on) may hold any byte but CR LF: they carry the
/// bytes of files sent as text, which the transfer copies unchanged. The
/// command and title lines are checked all the same.
inline std::string replyShapeFault(std::string_view reply, bool fileBodies = false) {
  for (std::size_t i = 0; i < reply.size() && !fileBodies; ++i) {
    unsigned char c = static_cast<unsigned char>(reply[i]);
    bool lineEnd = (c == '\r' && i + 1 < reply.size() && reply[i + 1] == '\n') ||
                   (c == '\n' && i > 0 && reply[i - 1] == '\r');
    if (isReplyControlByte(c) && !lineEnd) {
      return "control byte " + std::to_string(c) + " at offset " + std::to_string(i);
    }
  }
  if (!reply.empty() && (reply.size() < 2 || reply.substr(reply.size() - 2) != "\r\n")) {
    return "the last line has no line end";
  }
  enum class Expect { kCommand, kTitle, kBody };
  Expect expect = Expect::kCommand;
  std::size_t lineNumber = 0;
  for (std::size_t pos = 0; pos < reply.size();) {
    std::size_t end = reply.find("\r\n", pos);
    std::string_view line = reply.substr(pos, end - pos);
    pos = end + 2;
    ++lineNumber;
    if (expect != Expect::kBody) {
      for (char c : line) {
        if (isReplyControlByte(static_cast<unsigned char>(c)) || c == '\n') {
          return "control byte in line " + std::to_string(lineNumber);
        }
      }
    }
    switch (expect) {
      case Expect::kCommand:
        if ((line.substr(0, 3) != "SP " && line.substr(0, 3) != "SB ") ||
            line.find(" < ") == std::string_view::npos) {
          return "line " + std::to_string(lineNumber) +
                 " should begin a message: " + std::string(line);
        }
        expect = Expect::kTitle;
        break;
      case Expect::kTitle:
        expect = Expect::kBody;
        break;
      case Expect::kBody:
        if (line == "/EX") expect = Expect::kCommand;
        break;
    }
  }
  if (expect != Expect::kCommand) return "the last message has no line \"/EX\"";
  return {};
}

/// The messages of a reply file of the right shape, each with its line ends.
inline std::vector<std::string_view> splitReplyMessages(std::string_view reply) {
  std::vector<std::string_view> messages;
  std::size_t begin = 0;
  std::size_t lineInMessage = 0;
  for (std::size_t pos = 0; pos < reply.size();) {
    std::size_t end = reply.find("\r\n", pos);
    if (end == std::string_view::npos) break;
    std::string_view line = reply.substr(pos, end - pos);
    if (lineInMessage == 0) begin = pos;
    pos = end + 2;
    // Line 1 is the command line and line 2 the title, whatever they hold.
    if (++lineInMessage > 2 && line == "/EX") {
      messages.push_back(reply.substr(begin, pos - begin));
      lineInMessage = 0;
    }
  }
  return messages;
}

}  // namespace tolbek::testing
