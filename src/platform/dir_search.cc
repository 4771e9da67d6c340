// The directory search: reads the host directory once, keeps the valid 8.3
// names that match the pattern, orders them, and looks at each kept entry
// (stat only, never open) when find next reaches it.
#include "platform/dir_search.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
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

void setCandidate(Candidate& c, std::string_view host) {
  std::memcpy(c.host, host.data(), host.size());
  c.host[host.size()] = '\0';
  for (std::size_t i = 0; i < host.size(); ++i) c.reported[i] = dosUpper(host[i]);
  c.reported[host.size()] = '\0';
}

class PosixDirSearch : public DirSearch {
 public:
  PosixDirSearch(std::string_view dosPattern, uint8_t attributes, DirCache* cache);
  ~PosixDirSearch() override {
    if (dirFd_ >= 0) ::close(dirFd_);
  }
  bool findNext(FindData& out) override;

 private:
  void readDirectory(const DosPattern& pattern);
  void takeFromIndex(const DirIndex& index, const DosPattern& pattern, std::string_view plainName);
  bool describe(const Candidate& c, FindData& out) const;

  int dirFd_ = -1;
  uid_t euid_ = ::geteuid();
  uint8_t attributes_;
  std::vector<Candidate> candidates_;
  std::size_t next_ = 0;
};

PosixDirSearch::PosixDirSearch(std::string_view dosPattern, uint8_t attributes, DirCache* cache)
    : attributes_(attributes) {
  while (!dosPattern.empty() && dosPattern.back() == ' ') dosPattern.remove_suffix(1);
  if (hasControlByte(dosPattern)) return;
  DosPathSplit split = splitDosPath(dosPattern);
  std::string dir;
  if (!resolveDosPath(split.dir, dir, cache)) return;
  dirFd_ = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
    // A plain name: when it exists as reported, it is the one resolution
    // picks, and the directory need not be read.
    plainName = patternName(pattern, nameBuf);
    if (plainName.empty()) return;
    struct stat st;
    if (::fstatat(dirFd_, nameBuf, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      candidates_.emplace_back();
      setCandidate(candidates_.back(), plainName);
      return;
    }
  }
  if (cache != nullptr) {
    if (std::shared_ptr<const DirIndex> index = cache->indexOf(dirFd_)) {
      takeFromIndex(*index, pattern, plainName);
      return;
    }
  }
  readDirectory(pattern);
}

void PosixDirSearch::takeFromIndex(const DirIndex& index, const DosPattern& pattern,
                                   std::string_view plainName) {
  // The index is in reported order already, each name's spellings together
  // with resolution's choice first.
  std::size_t begin = 0;
  std::size_t end = index.size();
  if (!plainName.empty()) {
    begin = index.find(plainName);
    if (begin == DirIndex::npos) return;
    end = begin + 1;
  }
  for (std::size_t i = begin; i < end; ++i) {
    std::string_view name = index.name(i);
    if (name[0] == '.' || name.size() > 12) continue;
    if (i > 0 && equalIgnoringCase(name, index.name(i - 1))) continue;
    if (!isValidDosName(name) || !matchesDosPattern(pattern, layDosName(name))) continue;
    candidates_.emplace_back();
    setCandidate(candidates_.back(), name);
  }
}

void PosixDirSearch::readDirectory(const DosPattern& pattern) {
  int fd = ::dup(dirFd_);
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

bool PosixDirSearch::describe(const Candidate& c, FindData& out) const {
  struct stat st;
  if (::fstatat(dirFd_, c.host, &st, 0) != 0) return false;  // also a broken link
  uint8_t attribute = 0;
  uint32_t size = 0;
  if (S_ISDIR(st.st_mode)) {
    if (!(attributes_ & kAttrDirectory)) return false;
    attribute = kAttrDirectory;
  } else if (S_ISREG(st.st_mode)) {
    // The owner's own bits decide for the owner, even under an access
    // control list; only other files need the kernel's verdict.
    bool ownReadable = st.st_uid == euid_ && (st.st_mode & S_IRUSR);
    if (!ownReadable && ::faccessat(dirFd_, c.host, R_OK, AT_EACCESS) != 0) return false;
    size = static_cast<uint64_t>(st.st_size) > kLargestSize ? kLargestSize
                                                            : static_cast<uint32_t>(st.st_size);
  } else {
    return false;  // a system entry: FIFO, socket or device
  }
  if (!(st.st_mode & S_IWUSR)) attribute |= kAttrReadOnly;
  DosStamp stamp = dosStampOf(st.st_mtime);
  out.attribute = attribute;
  out.date = stamp.date;
  out.time = stamp.time;
  out.size = size;
  out.name.assign(c.reported);
  return true;
}

bool PosixDirSearch::findNext(FindData& out) {
  while (next_ < candidates_.size()) {
    if (describe(candidates_[next_++], out)) return true;
  }
  return false;
}

}  // namespace

std::unique_ptr<DirSearch> startDirSearch(std::string_view dosPattern, uint8_t attributes,
                                          DirCache* cache) {
  return std::make_unique<PosixDirSearch>(dosPattern, attributes, cache);
}

}  // namespace tolbek
