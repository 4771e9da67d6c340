// The directory listing: one reply body of entries, four (three with dates)
// to a line, and the appendix of archive member lists.
#include "listing/directory_listing.h"

#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "core/text_rules.h"
#include "listing/archive_members.h"
#include "listing/field_format.h"
#include "platform/dos_time.h"

namespace tolbek {

namespace {

constexpr std::size_t kDisplayNameWidth = 12;
using DisplayName = FixedText<kDisplayNameWidth>;

/// The display name of an entry: the name (control bytes replaced) filled
/// with blanks to 12 characters, or cut to 12.
DisplayName displayNameOf(std::string_view name) {
  if (name.size() > kDisplayNameWidth) name = name.substr(0, kDisplayNameWidth);
  char shown[kDisplayNameWidth];
  std::memset(shown, ' ', sizeof shown);
  for (std::size_t i = 0; i < name.size(); ++i) shown[i] = safeChar(name[i]);
  return DisplayName(std::string_view(shown, sizeof shown));
}

/// The size field of an entry; a directory shows "<DIR> ".
SizeText entrySizeText(const FindData& entry) {
  if (entry.attribute & kAttrDirectory) return SizeText("<DIR> ");
  return formatSizeText(entry.size);
}

/// The entries of a listing gathered on their way into the reply stream, so
/// that the stream takes a block of entries at a time rather than each one.
class EntryBlock {
 public:
  explicit EntryBlock(TextWriter& to) : to_(to) {}
  EntryBlock(const EntryBlock&) = delete;
  EntryBlock& operator=(const EntryBlock&) = delete;

  void append(std::string_view text) {
    if (text.size() > sizeof buf_ - used_) {
      flush();
      if (text.size() > sizeof buf_) {
        to_.write(text);
        return;
      }
    }
    std::memcpy(buf_ + used_, text.data(), text.size());
    used_ += text.size();
  }
  /// Hands what is gathered to the reply stream.
  void flush() {
    if (used_ != 0) to_.write(std::string_view(buf_, used_));
    used_ = 0;
  }

 private:
  TextWriter& to_;
  std::size_t used_ = 0;
  char buf_[4096];
};

/// One listing in progress: the reply body being written, the slot of the
/// next entry on its line and the member list file while /V lists.
class Listing {
 public:
  Listing(Env& env, ReplyWriter& reply, const ListingQuery& query)
      : env_(env), reply_(reply.body()), query_(query), entries_(reply_) {}

  void openMemberList() {
    memberListFile_ = env_.openTextWrite(kMemberListFile);
    if (!memberListFile_) {
      env_.console().printf("\nCan't create %s: no member lists\n", kMemberListFile);
      return;
    }
    members_.emplace(*memberListFile_, query_.withDates);
  }

  /// Lists every entry that areaDir + fileSpec matches.
  void listEntries() {
    // The search path has room for the longest area prefix and requested name.
    PathText pattern(query_.areaDir);
    pattern.append(query_.fileSpec);
    // A requested name that held a control byte matches no entry.
    if (query_.fileSpecHeldControl) return;
    std::unique_ptr<DirSearch> search = env_.findFiles(pattern, kAttrReadOnly | kAttrDirectory);
    // Without /D no date is shown, nor used: neither in the body nor in the
    // captions of the member lists.
    if (search && !query_.withDates) search->leaveOutDates();
    FindData entry;
    if (!search || !search->findNext(entry)) return;
    lineSlot_ = 1;
    formatFields<" ">(entries_);
    do {
      listEntry(entry);
    } while (search->findNext(entry));
    entries_.flush();
  }

  /// Closes "ZIPLZH.LST" and copies its blocks into the reply.
  void appendMemberLists() {
    bool kept = closeMemberListFile();
    if (kept && result_.archiveListed) copyMemberLists();
  }

  ListingResult result() const { return result_; }

 private:
  /// Lists one entry of the directory search.
  void listEntry(const FindData& entry) {
    if (entry.name[0] == '.') return;  // "." and ".." are no entries
    const DisplayName shown = displayNameOf(entry.name);
    SizeText sizeText = entrySizeText(entry);
    if (result_.foundCount < UINT16_MAX) ++result_.foundCount;  // never wraps to "none"
    // Without a member list file the archives are listed as plain entries.
    if (members_ && listArchive(entry, shown, sizeText)) {
      // Each block goes out at once: when it cannot be written (a full disk),
      // this archive and the later ones are listed as plain entries rather
      // than dropped with a member list that never comes.
      if (memberListFile_->flush()) return;
      env_.console().printf("\nCan't write %s: no member lists\n", kMemberListFile);
      members_.reset();
      memberListFile_.reset();
    }
    if (query_.withDates) {
      writeDatedEntry(shown, sizeText, entry.date);
    } else {
      writePlainEntry(shown, sizeText);
    }
  }

  /// Writes the block of an archive entry into the member list; false when
  /// the name is no archive's.
  bool listArchive(const FindData& entry, const DisplayName& shown, const SizeText& sizeText) {
    std::optional<ArchiveKind> kind = archiveKindOf(shown);
    if (!kind) return false;
    // The archive lies where the listing found it: the listed area's prefix,
    // the directory part of the requested name, the name as the search gave it.
    PathText path(query_.areaDir);
    path.append(query_.subPath);
    path.append(entry.name);
    members_->writeCaption(shown, sizeText, entry.date);
    result_.archiveListed = true;
    listArchiveMembers(env_, path, *kind, *members_);
    return true;
  }

  /// Writes one entry with its date, when it is newer than the request date.
  void writeDatedEntry(const DisplayName& shown, const SizeText& sizeText, uint16_t dateWord) {
    // Unsigned words order every date from 1980 to 2107; with no date given
    // (0) every entry with a date is listed.
    if (dateWord <= query_.sinceDate) return;
    ListingDate date = splitDosDate(dateWord);
    const unsigned year = date.year;
    const unsigned month = date.month;
    const unsigned day = date.day;
    if (lineSlot_ == 3) {
      formatFields<"%s%s%02u%02u%02u\n ">(entries_, shown, sizeText, year, month, day);
      lineSlot_ = 1;
    } else {
      formatFields<"%s%s%02u%02u%02u | ">(entries_, shown, sizeText, year, month, day);
      ++lineSlot_;
    }
  }

  /// Writes one entry without a date; the fourth of a line drops its size's blank.
  void writePlainEntry(const DisplayName& shown, SizeText sizeText) {
    if (lineSlot_ == 4) {
      sizeText.truncate(5);
      formatFields<"%s%s\n ">(entries_, shown, sizeText);
      lineSlot_ = 1;
    } else {
      formatFields<"%s%s ">(entries_, shown, sizeText);
      ++lineSlot_;
    }
  }

  /// Closes "ZIPLZH.LST"; false (and a console line) when anything written to it was lost.
  bool closeMemberListFile() {
    if (!memberListFile_) return false;
    members_.reset();
    bool kept = memberListFile_->close();
    memberListFile_.reset();
    if (!kept) env_.console().printf("\nCan't write %s: no member lists\n", kMemberListFile);
    return kept;
  }

  /// Copies the member lists from "ZIPLZH.LST" into the reply after their caption.
  void copyMemberLists() {
    std::unique_ptr<TextReader> list = env_.openTextRead(kMemberListFile);
    Piece piece;
    bool more = list && list->readPiece(piece);
    if (!list || (!more && list->failed())) {
      env_.console().printf("\nCan't read %s: no member lists\n", kMemberListFile);
      return;
    }
    reply_.printf("\n\nARC-LZH-ZIP files list:\n");
    while (more) {
      reply_.printf("%s", piece.c_str());
      more = list->readPiece(piece);
    }
    if (list->failed()) env_.console().printf("\nCan't read all of %s\n", kMemberListFile);
  }

  Env& env_;
  TextWriter& reply_;
  const ListingQuery& query_;
  std::unique_ptr<TextWriter> memberListFile_;
  std::optional<MemberList> members_;  // writes into memberListFile_
  EntryBlock entries_;                 // into reply_, flushed when the search ends
  uint16_t lineSlot_ = 1;
  ListingResult result_;
};

}  // namespace

ListingResult listDirectory(Env& env, ReplyWriter& reply, const ListingQuery& query) {
  Listing listing(env, reply, query);
  if (query.memberLists) listing.openMemberList();
  listing.listEntries();
  ListingResult result = listing.result();
  if (result.foundCount == 0) reply.writeNoneFoundLine();
  if (query.memberLists) listing.appendMemberLists();
  reply.body().printf("%s", kMessageEnd);
  return listing.result();
}

SizeText formatSizeText(uint32_t size) {
  SizeText field;
  if (size <= 10000) {
    formatFields<"%5u ">(field, unsigned{size});
  } else if (size < 10000000) {
    formatFields<"%4uK ">(field, unsigned{size / 1000});
  } else {
    // Thousands no longer fit the four places: millions do, up to 4294M.
    formatFields<"%4uM ">(field, unsigned{size / 1000000});
  }
  return field;
}

ListingDate splitDosDate(uint16_t date) {
  const DosDateFields fields = splitDateWord(date);
  ListingDate split;
  // The year shows as its last two digits, the form a request date takes.
  split.year = static_cast<uint16_t>(fields.year % 100);
  split.month = static_cast<uint16_t>(fields.month);
  split.day = static_cast<uint16_t>(fields.day);
  return split;
}

}  // namespace tolbek
