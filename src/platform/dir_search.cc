// The directory search: reads the host directory once, keeps the valid 8.3
// names that match the pattern, orders them, and looks at each kept entry
// (stat only, never open) when find next reaches it. With a directory index
// the search keeps positions in the index rather than copies of the names,
// and only the names that begin as the pattern does are looked at.
#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "platform/dir_index.h"
#include "platform/dos_path.h"
#include "platform/dos_pattern.h"
#include "platform/dos_time.h"

namespace tolbek {

namespace {

constexpr uint32_t kLargestSize = 4294967295u;

// One matching name: as reported (upper case) and as on the host. Both fit
// 12 characters, so an entry needs no allocation of its own.
struct Candidate {
  char reported[13];
  char host[13];
};

bool byReportedThenHost(const Candidate& a, const Candidate& b) {
  int c = std::strcmp(a.reported, b.reported);
  if (c != 0) return c < 0;
  return std::strcmp(a.host, b.host) < 0;
}

// The reported form of a host name of at most 12 characters.
void setReported(char (&reported)[13], std::string_view host) {
  for (std::size_t i = 0; i < host.size(); ++i) reported[i] = upperCase(host[i]);
  reported[host.size()] = '\0';
}

void setCandidate(Candidate& c, std::string_view host) {
  std::memcpy(c.host, host.data(), host.size());
  c.host[host.size()] = '\0';
  setReported(c.reported, host);
}

class PosixDirSearch : public DirSearch {
 public:
  PosixDirSearch(std::string_view dosPattern, uint8_t attributes, DirCache* cache);
  ~PosixDirSearch() override {
    if (dirFd_ >= 0 && !keptDir_) ::close(dirFd_);
  }
  bool findNext(FindData& out) override;
  FoundPlace placeOfLast() const override;
  void leaveOutDates() override { withDates_ = false; }

 private:
  void readDirectory(const DosPattern& pattern);
  void takeFromIndex(const DirIndex& index, const DosPattern& pattern, std::string_view plainName);
  bool describe(const char* host, const char* reported, FindData& out);
  DosStamp stampOf(std::time_t mtime);

  int dirFd_ = -1;
  std::shared_ptr<const int> keptDir_;  // the cache's descriptor, when dirFd_ is it
  uid_t euid_;
  uint8_t attributes_;
  // "." and "..", then either the names read afresh or the picks of the index.
  std::vector<Candidate> candidates_;
  std::size_t next_ = 0;
  std::shared_ptr<const DirIndex> index_;
  std::vector<uint32_t> picks_;  // positions in index_, in order
  std::size_t nextPick_ = 0;
  const char* lastHost_ = nullptr;  // host name of the entry findNext gave last
  // The stamp of the last modification time looked at: entries written in
  // the same second (copied or unpacked together) share it, and the local
  // time of each costs more than the stat that found it.
  std::time_t stampedTime_ = 0;
  DosStamp stamp_;
  bool stamped_ = false;
  bool withDates_ = true;
};

PosixDirSearch::PosixDirSearch(std::string_view dosPattern, uint8_t attributes, DirCache* cache)
    : euid_(cache != nullptr ? cache->effectiveUser() : ::geteuid()), attributes_(attributes) {
  while (!dosPattern.empty() && dosPattern.back() == ' ') dosPattern.remove_suffix(1);
  if (hasControlByte(dosPattern)) return;
  DosPathSplit split = splitDosPath(dosPattern);
  std::string dir;
  if (!resolveDosPath(split.dir, dir, cache)) return;
  // A directory of a kept prefix (an area) stays open for the whole run.
  if (cache != nullptr) keptDir_ = cache->handleOf(split.dir);
  dirFd_ = keptDir_ ? *keptDir_
                    : ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd_ < 0) return;

  DosPattern pattern = layDosPattern(split.last);
  if (attributes_ & kAttrDirectory) {
    // The directory's own entries come first, when the pattern takes them.
    for (std::string_view dot : {".", ".."}) {
      if (matchesDosPattern(pattern, layDosName(dot))) {
        candidates_.emplace_back();
        setCandidate(candidates_.back(), dot);
      }
    }
  }
  char nameBuf[13];
  std::string_view plainName;
  if (!pattern.wild) {
    plainName = patternName(pattern, nameBuf);
    if (plainName.empty()) return;
  }
  // A kept index answers at once; it has a plain name's spelling as
  // reported (upper case) first of all its spellings, when there is one.
  if (cache != nullptr) {
    if (std::shared_ptr<const DirIndex> index = cache->indexOf(dirFd_)) {
      takeFromIndex(*index, pattern, plainName);
      if (!picks_.empty()) index_ = std::move(index);
      return;
    }
  }
  if (!plainName.empty()) {
    // A plain name that exists as reported is the one resolution picks,
    // and the directory need not be read.
    struct stat st;
    if (::fstatat(dirFd_, nameBuf, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      candidates_.emplace_back();
      setCandidate(candidates_.back(), plainName);
      return;
    }
  }
  readDirectory(pattern);
}

void PosixDirSearch::takeFromIndex(const DirIndex& index, const DosPattern& pattern,
                                   std::string_view plainName) {
  // The index is in reported order already, each name's spellings together
  // with resolution's choice first. Only the names that begin as the
  // pattern's name field does can match it.
  std::size_t begin;
  std::size_t end;
  if (!plainName.empty()) {
    begin = index.find(plainName);
    if (begin == DirIndex::npos) return;
    end = begin + 1;
  } else {
    std::tie(begin, end) = index.rangeWithLead(patternLead(pattern));
  }
  // A pattern of wildcards only ("*.*") takes every valid name as it is.
  const bool takesAll =
      std::all_of(std::begin(pattern.fields.chars), std::end(pattern.fields.chars),
                  [](char c) { return c == '?'; });
  std::string_view previous = begin > 0 ? index.name(begin - 1) : std::string_view();
  for (std::size_t i = begin; i < end; ++i) {
    std::string_view name = index.name(i);
    const bool anotherSpelling = i > 0 && equalIgnoringCase(name, previous);
    previous = name;
    if (name[0] == '.' || name.size() > 12 || anotherSpelling) continue;
    if (!isValidDosName(name)) continue;
    if (!takesAll && !matchesDosPattern(pattern, layDosName(name))) continue;
    picks_.push_back(static_cast<uint32_t>(i));
  }
}

void PosixDirSearch::readDirectory(const DosPattern& pattern) {
  // A descriptor of its own: a kept one shares its read position with its
  // duplicates.
  int fd = ::openat(dirFd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return;
  }
  std::size_t first = candidates_.size();
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name(e->d_name);
    if (name.empty() || name[0] == '.' || name.size() > 12) continue;
    if (!isValidDosName(name) || !matchesDosPattern(pattern, layDosName(name))) continue;
    candidates_.emplace_back();
    setCandidate(candidates_.back(), name);
  }
  ::closedir(d);

  // Order by reported name; among names equal but for case the smallest in
  // byte order is first, which is the one resolution picks (an exact
  // upper-case name sorts before every other spelling).
  auto begin = candidates_.begin() + static_cast<std::ptrdiff_t>(first);
  std::sort(begin, candidates_.end(), byReportedThenHost);
  auto end = std::unique(begin, candidates_.end(), [](const Candidate& a, const Candidate& b) {
    return std::strcmp(a.reported, b.reported) == 0;
  });
  candidates_.erase(end, candidates_.end());
}

DosStamp PosixDirSearch::stampOf(std::time_t mtime) {
  if (!stamped_ || mtime != stampedTime_) {
    stamp_ = dosStampOf(mtime);
    stampedTime_ = mtime;
    stamped_ = true;
  }
  return stamp_;
}

bool PosixDirSearch::describe(const char* host, const char* reported, FindData& out) {
  struct stat st;
  if (::fstatat(dirFd_, host, &st, 0) != 0) return false;  // also a broken link
  uint8_t attribute = 0;
  uint32_t size = 0;
  if (S_ISDIR(st.st_mode)) {
    if (!(attributes_ & kAttrDirectory)) return false;
    attribute = kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    // The owner's own bits decide for the owner, even under an access
    // control list; only other files need the kernel's verdict.
    bool ownReadable = st.st_uid == euid_ && (st.st_mode & S_IRUSR);
    if (!ownReadable && ::faccessat(dirFd_, host, R_OK, AT_EACCESS) != 0) return false;
    size = static_cast<uint64_t>(st.st_size) > kLargestSize ? kLargestSize
                                                            : static_cast<uint32_t>(st.st_size);
  } else {
    return false;  // a system entry: FIFO, socket or device
  }
  if (!(st.st_mode & S_IWUSR)) attribute |= kAttrReadOnly;
  DosStamp stamp = withDates_ ? stampOf(st.st_mtime) : DosStamp{};
  out.attribute = attribute;
  out.date = stamp.date;
  out.time = stamp.time;
  out.size = size;
  out.name.assign(reported);
  return true;
}

bool PosixDirSearch::findNext(FindData& out) {
  while (next_ < candidates_.size()) {
    const Candidate& c = candidates_[next_++];
    if (describe(c.host, c.reported, out)) {
      lastHost_ = c.host;
      return true;
    }
  }
  while (nextPick_ < picks_.size()) {
    // A name of the index is ended by a NUL: it is the host name itself.
    std::string_view host = index_->name(picks_[nextPick_++]);
    char reported[13];
    setReported(reported, host);
    if (describe(host.data(), reported, out)) {
      lastHost_ = host.data();
      return true;
    }
  }
  return false;
}

FoundPlace PosixDirSearch::placeOfLast() const {
  FoundPlace place;
  // Only a kept directory outlives the search; every name given fits 8.3.
  if (keptDir_ && lastHost_ != nullptr && place.hostName.assign(lastHost_)) {
    place.directory = keptDir_;
  }
  return place;
}

}  // namespace

std::unique_ptr<DirSearch> startDirSearch(std::string_view dosPattern, uint8_t attributes,
                                          DirCache* cache) {
  return std::make_unique<PosixDirSearch>(dosPattern, attributes, cache);
}

}  // namespace tolbek
