// Test support for the listing tests: a station in a fresh temporary
// directory with a real PosixEnv, a runner that lists into a reply file and
// returns its bytes, and builders of archive bytes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/reply.h"
#include "core/request.h"
#include "listing/directory_listing.h"
#include "platform/dos_time.h"
#include "platform/posix_env.h"
#include "support/capturing_env.h"
#include "support/forwarding_env.h"
#include "support/station.h"

namespace tolbek::testing {

/// Makes a file of the given size (sparse, so large sizes cost nothing) and date.
inline void makeSizedFile(const std::string& path, uint64_t size, int year = 2024, int month = 12,
                          int day = 1) {
  writeFile(path, "");
  std::filesystem::resize_file(path, size);
  setFileDate(path, year, month, day);
}

/// DOS date word of a calendar day.
inline uint16_t dosDate(int year, int month, int day) { return dosDateWord(year, month, day); }

inline std::string le16(uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF)};
}
inline std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }
inline std::string le64(uint64_t v) {
  return le32(static_cast<uint32_t>(v)) + le32(static_cast<uint32_t>(v >> 32));
}

/// The real environment, with the console kept in CONSOLE.TXT, and searches
/// that can hand back entries in a given order of names (the rest after them,
/// in their own order) and put made-up entries first. It keeps the paths of
/// the byte streams and the text files for writing that were opened.
class ArrangedEnv : public ForwardingEnv {
 public:
  explicit ArrangedEnv(Env& target) : ForwardingEnv(target) {}

  std::vector<std::string> order;
  std::vector<FindData> leading;
  std::vector<std::string> openedBytes;
  std::vector<std::string> openedForWriting;

  Opened<ByteReader> openBytes(std::string_view path) override {
    openedBytes.emplace_back(path);
    return target_.openBytes(path);
  }
  Opened<TextWriter> openTextWrite(std::string_view path) override {
    openedForWriting.emplace_back(path);
    return target_.openTextWrite(path);
  }

  std::unique_ptr<DirSearch> findFiles(std::string_view pattern, uint8_t attributes) override {
    std::vector<FindData> entries = leading;
    std::unique_ptr<DirSearch> search = target_.findFiles(pattern, attributes);
    std::vector<FindData> found;
    FindData entry;
    while (search && search->findNext(entry)) found.push_back(entry);
    auto rank = [this](const FindData& e) {
      auto at = std::find(order.begin(), order.end(), e.name.str());
      return at - order.begin();
    };
    std::stable_sort(found.begin(), found.end(),
                     [&](const FindData& a, const FindData& b) { return rank(a) < rank(b); });
    entries.insert(entries.end(), found.begin(), found.end());
    return std::make_unique<ListSearch>(std::move(entries));
  }

  TextWriter& console() override { return console_.writer(); }
  /// What was written to the console so far.
  std::string consoleText() { return console_.text(); }

 private:
  class ListSearch : public DirSearch {
   public:
    explicit ListSearch(std::vector<FindData> entries) : entries_(std::move(entries)) {}
    bool findNext(FindData& out) override {
      if (next_ == entries_.size()) return false;
      out = entries_[next_++];
      return true;
    }

   private:
    std::vector<FindData> entries_;
    std::size_t next_ = 0;
  };
  ConsoleFile console_{"CONSOLE.TXT"};
};

/// The pattern, switches and date of one listing request.
struct ListingRequest {
  std::string fileSpec = "*.*";
  bool memberLists = false;  // /V
  bool withDates = false;    // /D
  uint16_t sinceDate = 0;
};

/// Lists areaPrefix + r.fileSpec into the reply file at path the way the
/// dispatcher calls the listing; returns what the listing found and, in
/// noneFound, whether it wrote "NONE FOUND !".
inline ListingResult listInto(Env& env, const std::string& path, const std::string& areaPrefix,
                              const ListingRequest& r, bool& noneFound) {
  std::size_t cut = r.fileSpec.find_last_of("\\:");
  const std::string subPath = cut == std::string::npos ? "" : r.fileSpec.substr(0, cut + 1);
  std::remove(path.c_str());
  std::unique_ptr<TextWriter> out = env.openTextAppend(path);
  Request request;
  BulletinCount bulletins;
  ReplyWriter reply(*out, request, "", bulletins);
  ListingQuery query;
  query.areaDir = areaPrefix;
  query.fileSpec = r.fileSpec;
  query.subPath = subPath;
  query.memberLists = r.memberLists;
  query.withDates = r.withDates;
  query.sinceDate = r.sinceDate;
  ListingResult result = listDirectory(env, reply, query);
  noneFound = reply.noneFound();
  EXPECT_TRUE(out->close());
  return result;
}

/// A station in a temporary directory; list() runs one listing and returns
/// the bytes written into the reply file.
class ListingStation {
 public:
  ListingStation() : env(posix) {}

  std::string list(const std::string& areaPrefix, const ListingRequest& r) {
    result = listInto(env, "REPLY.TXT", areaPrefix, r, noneFound);
    return readFile("REPLY.TXT");
  }

  ScopedTempDir dir;
  PosixEnv posix;
  ArrangedEnv env;
  ListingResult result;    // of the last listing
  bool noneFound = false;  // the last listing wrote "NONE FOUND !"
};

/// The reply of a /V listing whose pattern matched only archives: the
/// leading blank, the appendix with the given blocks, the end line.
inline std::string archivesOnlyReply(const std::string& blocks) {
  return crlf(" \n\nARC-LZH-ZIP files list:\n" + blocks + "\n/EX\n");
}

// ---- archive bytes ----

/// One member of a ZIP archive built from bytes.
struct ZipMember {
  std::string name{};
  uint32_t size = 0;  // uncompressed size
  uint16_t date = 0;
  std::string data{};   // stored bytes; their length is the compressed size
  std::string extra{};  // local extra field
  uint16_t flags = 0;
  bool sizesInDescriptor() const { return flags & 0x0008; }
};

inline std::string zipLocalHeader(const ZipMember& m) {
  uint32_t compressed = m.sizesInDescriptor() ? 0 : static_cast<uint32_t>(m.data.size());
  uint32_t original = m.sizesInDescriptor() ? 0 : m.size;
  return std::string("PK\x03\x04", 4) + le16(20) + le16(m.flags) + le16(0) + le16(0) +
         le16(m.date) + le32(0) + le32(compressed) + le32(original) +
         le16(static_cast<uint32_t>(m.name.size())) + le16(static_cast<uint32_t>(m.extra.size())) +
         m.name + m.extra;
}

/// Local headers and data, then (when wanted) the central directory and the
/// end record, whose comment fills the archive up to totalSize.
inline std::string zipArchive(const std::vector<ZipMember>& members, bool central = true,
                              std::size_t totalSize = 0, bool reversedDirectory = false) {
  std::string bytes;
  std::string directory;
  for (const ZipMember& m : members) {
    uint32_t offset = static_cast<uint32_t>(bytes.size());
    bytes += zipLocalHeader(m) + m.data;
    if (m.sizesInDescriptor()) {
      bytes += std::string("PK\x07\x08", 4) + le32(0) + le32(static_cast<uint32_t>(m.data.size())) +
               le32(m.size);
    }
    std::string record = std::string("PK\x01\x02", 4) + le16(20) + le16(20) + le16(m.flags) +
                         le16(0) + le16(0) + le16(m.date) + le32(0) +
                         le32(static_cast<uint32_t>(m.data.size())) + le32(m.size) +
                         le16(static_cast<uint32_t>(m.name.size())) + le16(0) + le16(0) + le16(0) +
                         le16(0) + le32(0) + le32(offset) + m.name;
    directory = reversedDirectory ? record + directory : directory + record;
  }
  if (!central) return bytes;
  uint32_t start = static_cast<uint32_t>(bytes.size());
  bytes += directory;
  std::size_t withEnd = bytes.size() + 22;
  std::string comment(totalSize > withEnd ? totalSize - withEnd : 0, 'c');
  bytes += std::string("PK\x05\x06", 4) + le16(0) + le16(0) +
           le16(static_cast<uint32_t>(members.size())) +
           le16(static_cast<uint32_t>(members.size())) +
           le32(static_cast<uint32_t>(directory.size())) + le32(start) +
           le16(static_cast<uint32_t>(comment.size())) + comment;
  return bytes;
}

/// An LZH level-1 header with no extended header, and its data.
inline std::string lzhLevel1(const std::string& name, uint32_t size, uint16_t date,
                             const std::string& data) {
  std::string head = std::string("-lh0-") + le32(static_cast<uint32_t>(data.size())) + le32(size) +
                     le16(0) + le16(date) + '\x20' + '\x01' + static_cast<char>(name.size()) +
                     name + le16(0) + 'M' + le16(0);
  return static_cast<char>(head.size()) + std::string(1, '\0') + head + data;
}

/// An LZH level-0 header (its size byte counts from the method on), and its data.
inline std::string lzhLevel0(const std::string& name, uint32_t size, uint16_t date,
                             const std::string& data, const std::string& extension = "") {
  std::string head = std::string("-lh0-") + le32(static_cast<uint32_t>(data.size())) + le32(size) +
                     le16(0) + le16(date) + '\x20' + '\x00' + static_cast<char>(name.size()) +
                     name + le16(0) + extension;
  return static_cast<char>(head.size()) + std::string(1, '\0') + head + data;
}

/// An LZH level-2 header with the name in an extended header (none when
/// name is empty), a Unix time, and its data. A headerSize larger than the
/// header would be adds a directory extended header that makes it exactly
/// that long.
inline std::string lzhLevel2(const std::string& name, uint32_t size, uint32_t unixTime,
                             const std::string& data, bool withName = true,
                             std::size_t headerSize = 0) {
  // Each extended header: its size (with the size field), then type and data.
  std::vector<std::string> extensions = {std::string(1, '\x00') + le16(0)};  // header CRC
  if (withName) extensions.push_back(std::string(1, '\x01') + name);
  auto build = [&] {
    std::string body;
    for (const std::string& e : extensions) body += le16(static_cast<uint32_t>(e.size() + 2)) + e;
    body += le16(0);
    std::string head = std::string("-lh0-") + le32(static_cast<uint32_t>(data.size())) +
                       le32(size) + le32(unixTime) + '\x20' + '\x02' + le16(0) + 'U' + body;
    return le16(static_cast<uint32_t>(head.size() + 2)) + head;
  };
  std::size_t plain = build().size();
  if (headerSize > plain + 3) {
    extensions.push_back(std::string(1, '\x02') + std::string(headerSize - plain - 3, 'd'));
  }
  return build() + data;
}

/// An ARC header of the current form (29 bytes) and its data.
inline std::string arcMember(const std::string& nameField, uint32_t size, uint16_t date,
                             const std::string& data, int method = 2) {
  std::string name = nameField;
  name.resize(13, '\0');
  std::string head = std::string(1, '\x1A') + static_cast<char>(method) + name +
                     le32(static_cast<uint32_t>(data.size())) + le16(date) + le16(0) + le16(0);
  if (method != 1) head += le32(size);
  return head + data;
}

inline std::string arcEnd() { return std::string("\x1A\x00", 2); }

/// The bytes of a committed fixture archive.
inline std::string fixture(const std::string& name) {
  return readFile(std::string(TOLBEK_SOURCE_DIR) + "/tests/fixtures/archives/" + name);
}

}  // namespace tolbek::testing
