/*
 * Turns a progress record into lines of text and back, refusing a text unless its check line and
 * every field fit. formatProgress and parseProgress must agree on the order of lines and fields,
 * since the parser takes them strictly in sequence. The parsing helpers share one convention: each
 * cuts what it read off the front of the view it is given, so calls chain with && and an empty
 * view at the end proves that nothing extra was there.
 */
#include "intake/progress.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "platform/ascii.h"

namespace tolbek {

namespace {

constexpr std::string_view kMagic = "TOLBEK PROGRESS 1";

// FNV-1a: enough to tell a whole record from a cut or foreign one.
uint64_t checkSum(std::string_view text) {
  uint64_t h = 14695981039346656037ull;
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Declared apart from its definition to carry the format attribute, which lets the compiler check
// the arguments against the format.
std::string printed(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string printed(const char* format, ...) {
  char buf[256];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, so a longer text is cut to the 255
  // characters that buf holds. The reply path, whose length is not bounded here, is therefore
  // joined on by formatProgress instead of printed.
  return n < 0 ? std::string()
               : std::string(buf, static_cast<std::size_t>(n) < sizeof buf
                                      ? static_cast<std::size_t>(n)
                                      : sizeof buf - 1);
}

std::string identityFields(const FileIdentity& id) {
  return printed("%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRId64, id.device, id.inode, id.size,
                 id.modifiedNs);
}

bool parseUnsigned(std::string_view& text, uint64_t& value) {
  std::size_t i = 0;
  value = 0;
  while (i < text.size() && isDigit(text[i])) {
    uint64_t digit = static_cast<uint64_t>(text[i] - '0');
    // Tests before multiplying, as unsigned arithmetic would wrap silently. With value
    // 1844674407370955161 a digit 5 still fits and gives UINT64_MAX, but a digit 6 lowers the
    // limit to 1844674407370955160 and is refused.
    if (value > (UINT64_MAX - digit) / 10) return false;
    value = value * 10 + digit;
    ++i;
  }
  if (i == 0) return false;
  text.remove_prefix(i);
  // Takes one blank only; a second one makes the next number fail for want of a digit.
  if (!text.empty() && text[0] == ' ') text.remove_prefix(1);
  return true;
}

bool parseSigned(std::string_view& text, int64_t& value) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  uint64_t magnitude = 0;
  // The limit keeps both the cast and the negation below within int64_t.
  if (!parseUnsigned(text, magnitude) || magnitude > static_cast<uint64_t>(INT64_MAX)) {
    return false;
  }
  value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

bool parseIdentity(std::string_view& text, FileIdentity& id) {
  return parseUnsigned(text, id.device) && parseUnsigned(text, id.inode) &&
         parseUnsigned(text, id.size) && parseSigned(text, id.modifiedNs);
}

// Takes the line that begins with key and a blank; false when it is not next.
bool takeLine(std::string_view& text, std::string_view key, std::string_view& value) {
  std::size_t end = text.find('\n');
  if (end == std::string_view::npos) return false;
  std::string_view line = text.substr(0, end);
  // The blank after the key is required, so a longer word that merely starts with the key does not
  // match. On failure text is left as it was.
  if (line.substr(0, key.size()) != key || line.size() <= key.size() || line[key.size()] != ' ') {
    return false;
  }
  value = line.substr(key.size() + 1);
  text.remove_prefix(end + 1);
  return true;
}

}  // namespace

std::string formatProgress(const Progress& p) {
  std::string body(kMagic);
  body += "\nREQUEST " + identityFields(p.request);
  body += printed("\nRESUME %" PRIu64, p.resumeOffset);
  body += printed("\nBULLETINS %" PRId64 " %" PRIu32, p.bulletins.runClock, p.bulletins.written);
  if (p.hasReply) {
    body += "\nREPLY " + identityFields(p.reply);
    body += printed(" %" PRIu64 "\nBASE %" PRIu64 " %" PRIu64 " %" PRIu32, p.replyLength,
                    p.baseOffset, p.baseLength, p.baseBulletins);
    body += "\nPATH " + p.replyPath;
  }
  // Added before the sum is taken, so the check covers every byte ahead of the CHECK line, the
  // last line break included.
  body += '\n';
  return body + printed("CHECK %016" PRIx64 "\n", checkSum(body));
}

std::optional<Progress> parseProgress(std::string_view text) {
  std::size_t check = text.find("CHECK ");
  if (check == std::string_view::npos || (check > 0 && text[check - 1] != '\n')) {
    return std::nullopt;
  }
  std::string_view body = text.substr(0, check);
  // Rebuilds the check line and compares it as text, so a changed digit, a missing leading zero or
  // a lost final line break all refuse the record.
  std::string expected = printed("CHECK %016" PRIx64 "\n", checkSum(body));
  if (text.substr(check, expected.size()) != expected) return std::nullopt;
  // Comparing the line break too keeps a first line that only starts with kMagic from passing.
  if (body.substr(0, kMagic.size() + 1) != std::string(kMagic) + "\n") return std::nullopt;
  body.remove_prefix(kMagic.size() + 1);

  Progress p;
  std::string_view value;
  if (!takeLine(body, "REQUEST", value) || !parseIdentity(value, p.request) || !value.empty()) {
    return std::nullopt;
  }
  if (!takeLine(body, "RESUME", value) || !parseUnsigned(value, p.resumeOffset) || !value.empty()) {
    return std::nullopt;
  }
  uint64_t written = 0;
  // The count is read as 64 bits and checked before it is narrowed, so 4294967296 is refused
  // instead of becoming 0.
  if (!takeLine(body, "BULLETINS", value) || !parseSigned(value, p.bulletins.runClock) ||
      !parseUnsigned(value, written) || written > UINT32_MAX || !value.empty()) {
    return std::nullopt;
  }
  p.bulletins.written = static_cast<uint32_t>(written);
  // A record written before any reply was appended ends here, with hasReply still false. Anything
  // further must be the complete REPLY, BASE and PATH group.
  if (body.empty()) return p;
  p.hasReply = true;
  if (!takeLine(body, "REPLY", value) || !parseIdentity(value, p.reply) ||
      !parseUnsigned(value, p.replyLength) || !value.empty()) {
    return std::nullopt;
  }
  uint64_t baseBulletins = 0;
  if (!takeLine(body, "BASE", value) || !parseUnsigned(value, p.baseOffset) ||
      !parseUnsigned(value, p.baseLength) || !parseUnsigned(value, baseBulletins) ||
      baseBulletins > UINT32_MAX || !value.empty()) {
    return std::nullopt;
  }
  p.baseBulletins = static_cast<uint32_t>(baseBulletins);
  // The path is the rest of its line, so blanks in it survive.
  if (!takeLine(body, "PATH", value) || !body.empty()) return std::nullopt;
  p.replyPath.assign(value);
  return p;
}

}  // namespace tolbek
