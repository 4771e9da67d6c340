// Directory name indexes and the cache that keeps them while their
// directories stay unchanged.
#include "platform/dir_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include "platform/dos_pattern.h"

namespace tolbek {

namespace {

// Orders by the upper-case form, then by the bytes themselves.
int compareNames(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(upperCase(a[i]));
    unsigned char y = static_cast<unsigned char>(upperCase(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

// Compares the start of name, as long as lead, with lead in upper case: 0
// when name begins with lead; a name that lead begins with is ordered first.
int compareLead(std::string_view name, std::string_view lead) {
  std::size_t n = std::min(name.size(), lead.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(upperCase(name[i]));
    unsigned char y = static_cast<unsigned char>(lead[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return name.size() < lead.size() ? -1 : 0;
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (upperCase(a[i]) != upperCase(b[i])) return false;
  }
  return true;
}

bool DirIndex::read(int dirFd) {
  arena_.clear();
  entries_.clear();
  int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return false;
  }
  while (struct dirent* e = ::readdir(d)) {
    std::string_view n(e->d_name);
    if (n == "." || n == "..") continue;
    entries_.push_back({static_cast<uint32_t>(arena_.size()), static_cast<uint32_t>(n.size())});
    arena_.append(n);
    arena_.push_back('\0');
  }
  ::closedir(d);
  std::sort(entries_.begin(), entries_.end(), [this](const Entry& a, const Entry& b) {
    return compareNames(std::string_view(arena_.data() + a.offset, a.length),
                        std::string_view(arena_.data() + b.offset, b.length)) < 0;
  });
  return true;
}

std::size_t DirIndex::find(std::string_view wanted) const {
  // The first entry not ordered before any spelling of wanted.
  auto it = std::lower_bound(entries_.begin(), entries_.end(), wanted,
                             [this](const Entry& e, std::string_view w) {
                               std::string_view n(arena_.data() + e.offset, e.length);
                               if (equalIgnoringCase(n, w)) return false;
                               return compareNames(n, w) < 0;
                             });
  if (it == entries_.end()) return npos;
  std::size_t i = static_cast<std::size_t>(it - entries_.begin());
  return equalIgnoringCase(name(i), wanted) ? i : npos;
}

std::pair<std::size_t, std::size_t> DirIndex::rangeWithLead(std::string_view lead) const {
  // The index is in lexicographic order of the upper-case forms, so the
  // names beginning with lead follow those ordered before it.
  auto nameOf = [this](const Entry& e) {
    return std::string_view(arena_.data() + e.offset, e.length);
  };
  auto first = std::partition_point(entries_.begin(), entries_.end(), [&](const Entry& e) {
    return compareLead(nameOf(e), lead) < 0;
  });
  auto last = std::partition_point(
      first, entries_.end(), [&](const Entry& e) { return compareLead(nameOf(e), lead) == 0; });
  return {static_cast<std::size_t>(first - entries_.begin()),
          static_cast<std::size_t>(last - entries_.begin())};
}

std::shared_ptr<const DirIndex> DirCache::kept(const struct stat& st) {
  ++uses_;
  for (auto it = slots_.begin(); it != slots_.end(); ++it) {
    if (it->device != st.st_dev || it->inode != st.st_ino) continue;
    if (sameTime(it->modified, st.st_mtim) && sameTime(it->changed, st.st_ctim)) {
      it->lastUse = uses_;
      return it->index;
    }
    slots_.erase(it);
    break;
  }
  return nullptr;
}

std::shared_ptr<const DirIndex> DirCache::keepNew(int dirFd, const struct stat& st) {
  auto index = std::make_shared<DirIndex>();
  if (!index->read(dirFd)) return nullptr;
  if (slots_.size() == kSlots) {
    auto oldest = std::min_element(slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) {
      return a.lastUse < b.lastUse;
    });
    slots_.erase(oldest);
  }
  slots_.push_back({st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, uses_, index});
  return index;
}

std::shared_ptr<const DirIndex> DirCache::indexOf(int dirFd) {
  // The clock is read before the directory, so a change made after this
  // moment carries a later change time than any settled one.
  struct timespec now;
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return nullptr;
  struct stat st;
  if (::fstat(dirFd, &st) != 0) return nullptr;
  if (std::shared_ptr<const DirIndex> index = kept(st)) return index;
  if (st.st_mtim.tv_sec >= now.tv_sec - kSettledSeconds) return nullptr;
  return keepNew(dirFd, st);
}

std::shared_ptr<const DirIndex> DirCache::indexAt(const char* path) {
  struct timespec now;
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return nullptr;
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  if (std::shared_ptr<const DirIndex> index = kept(st)) return index;
  if (st.st_mtim.tv_sec >= now.tv_sec - kSettledSeconds) return nullptr;
  int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // What was opened must be the directory that was looked at, unchanged.
  struct stat opened;
  std::shared_ptr<const DirIndex> index;
  if (::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
      sameTime(opened.st_mtim, st.st_mtim) && sameTime(opened.st_ctim, st.st_ctim)) {
    index = keepNew(fd, opened);
  }
  ::close(fd);
  return index;
}

}  // namespace tolbek
