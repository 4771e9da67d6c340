// The body of the three archive-walk fuzz targets: the input is written as an
// archive file and walked, with and without /D, into a fresh "ZIPLZH.LST".
// Promises checked: the walk ends (libFuzzer's timeout), never crashes, and
// the member list it writes is well formed: its caption line first, then
// lines that each begin with a blank, only printable bytes and TAB, every
// line end a CR LF. Nothing reaches the console.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "listing/archive_members.h"
#include "listing/directory_listing.h"
#include "platform/posix_env.h"

namespace tolbek::fuzzing {

class WalkEnv : public PosixEnv {
 public:
  TextWriter& console() override { return console_.writer(); }
  MemoryConsole console_;
};

inline void checkMemberList(std::string_view list, std::string_view caption) {
  require(list.substr(0, caption.size()) == caption, "the block does not open with its caption",
          list);
  for (std::size_t i = 0; i < list.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(list[i]);
    if (c == '\r') {
      require(i + 1 < list.size() && list[i + 1] == '\n', "a CR without LF", list);
    } else if (c == '\n') {
      require(i > 0 && list[i - 1] == '\r', "an LF without CR", list);
    } else {
      require((c >= 32 && c != 127) || c == '\t', "a control byte in the member list", list);
    }
  }
  // After the caption every line begins with the blank of the layout.
  for (std::size_t at = list.find("\r\n", caption.size()); at != std::string_view::npos;
       at = list.find("\r\n", at + 2)) {
    if (at + 2 == list.size()) break;
    require(list[at + 2] == ' ', "a member line without its leading blank", list);
  }
}

/// Walks the input as the archive `name` of the given kind, with and without /D.
inline void fuzzMemberWalk(const uint8_t* data, std::size_t size, const char* name,
                           ArchiveKind kind) {
  static WalkEnv env;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  writeHostFile(name, bytes);
  for (bool dates : {false, true}) {
    const uint32_t archiveSize = static_cast<uint32_t>(size);
    const uint16_t date = 0x2183;  // 1996-12-03
    const SizeText sizeText = formatSizeText(archiveSize);
    std::string display(name);
    display.resize(12, ' ');
    env.console_.clear();

    std::string caption = "\r\n----- " + display + sizeText.str();
    std::unique_ptr<TextWriter> file = env.openTextWrite("ZIPLZH.LST");
    require(file != nullptr, "cannot create ZIPLZH.LST");
    {
      MemberList list(*file, dates);
      list.writeCaption(display, sizeText, date);
      listArchiveMembers(env, name, kind, list);
      require(list.blocks() == 1, "the archive's block not begun");
    }
    require(file->close(), "ZIPLZH.LST not written");
    file.reset();

    checkMemberList(readHostFile("ZIPLZH.LST"), caption);
    require(env.console_.text().empty(), "a walk wrote to the console");
  }
}

}  // namespace tolbek::fuzzing
