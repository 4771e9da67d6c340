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
    unsigned char x = static_cast<unsigned char>(dosUpper(a[i]));
    unsigned char y = static_cast<unsigned char>(dosUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b);
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (dosUpper(a[i]) != dosUpper(b[i])) return false;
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

std::shared_ptr<const DirIndex> DirCache::indexOf(int dirFd) {
  // The clock is read before the directory, so a change made after this
  // moment carries a later change time than any settled one.
  struct timespec now;
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) return nullptr;
  struct stat st;
  if (::fstat(dirFd, &st) != 0) return nullptr;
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
  if (st.st_mtim.tv_sec >= now.tv_sec - kSettledSeconds) return nullptr;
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

}  // namespace tolbek
