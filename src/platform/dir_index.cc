// Directory name indexes and the cache that keeps them while their
// directories stay unchanged.
#include "platform/dir_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/dir_shares.h"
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

// The upper-case form of a slot as two numbers that order as its bytes
// do: bytes 0-7 and bytes 5-12, each read most significant byte first.
struct SlotKey {
  uint64_t head;
  uint64_t tail;
  bool operator==(const SlotKey&) const = default;
  bool operator<(const SlotKey& o) const { return head != o.head ? head < o.head : tail < o.tail; }
};

// Eight bytes in ASCII upper case at once: a byte from 'a' to 'z' loses
// its 0x20 bit, every other byte (those above 0x7F too) stays.
uint64_t upperEight(uint64_t x) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  uint64_t low = x & kLow7;
  uint64_t fromA = low + 0x1F1F1F1F1F1F1F1Full;  // high bit set from 'a' (0x61) up
  uint64_t pastZ = low + 0x0505050505050505ull;  // high bit set from '{' (0x7B) up
  uint64_t lower = fromA & ~pastZ & ~x & kHigh;
  return x ^ (lower >> 2);
}

// Eight bytes from p in upper case, as a number that orders as they do.
uint64_t upperBigEndian(const char* p) {
  uint64_t x;
  std::memcpy(&x, p, sizeof x);
  x = upperEight(x);
  if constexpr (std::endian::native == std::endian::little) x = __builtin_bswap64(x);
  return x;
}

SlotKey slotKey(const char* bytes) { return {upperBigEndian(bytes), upperBigEndian(bytes + 5)}; }

std::string_view slotName(const char* bytes) {
  return std::string_view(bytes, ::strnlen(bytes, DirIndex::kSlotName));
}

// The upper-case byte of a slot at depth.
template <class Slot>
unsigned char byteAt(const Slot& s, std::size_t depth) {
  return static_cast<unsigned char>(upperCase(s.bytes[depth]));
}

// Moves the slots [first, last) into buckets by their upper-case byte at
// depth, in place; end[b] is where bucket b ends.
template <class Slot>
void bucketByByte(Slot* first, Slot* last, std::size_t depth, std::size_t (&end)[256]) {
  std::fill(std::begin(end), std::end(end), std::size_t{0});
  for (Slot* s = first; s != last; ++s) ++end[byteAt(*s, depth)];
  std::size_t next[256];
  std::size_t at = 0;
  for (std::size_t b = 0; b < 256; ++b) {
    next[b] = at;
    at += end[b];
    end[b] = at;
  }
  for (std::size_t b = 0; b < 256; ++b) {
    while (next[b] < end[b]) {
      const unsigned char c = byteAt(first[next[b]], depth);
      if (c == b) {
        ++next[b];
      } else {
        std::swap(first[next[b]], first[next[c]++]);
      }
    }
  }
}

// The first depth from `depth` on at which the slots [first, last) do not
// all have the same upper-case byte; the width of a slot when they agree in
// every byte.
template <class Slot>
std::size_t depthOfSplit(const Slot* first, const Slot* last, std::size_t depth) {
  for (; depth < sizeof first->bytes; ++depth) {
    const unsigned char b = byteAt(*first, depth);
    for (const Slot* s = first + 1; s != last; ++s) {
      if (byteAt(*s, depth) != b) return depth;
    }
  }
  return depth;
}

constexpr std::size_t kSmallBucket = 32;

// Sorts the slots [first, last), whose upper-case forms agree in their
// first `depth` bytes, into the order of less: on the upper-case byte at
// depth first (most significant byte first, the buckets moved in place),
// then each bucket on its own. A small bucket, and the names that end
// before depth (they agree in every upper-case byte), go to less itself.
// Each step goes by one byte, not by comparisons, so a large directory is
// sorted in well under the time of a comparison sort, with no memory beside
// the slots.
template <class Slot, class Less>
void sortSlots(Slot* first, Slot* last, std::size_t depth, const Less& less) {
  if (static_cast<std::size_t>(last - first) < kSmallBucket) {
    std::sort(first, last, less);
    return;
  }
  depth = depthOfSplit(first, last, depth);
  if (depth == sizeof first->bytes) {
    std::sort(first, last, less);
    return;
  }
  std::size_t end[256];
  bucketByByte(first, last, depth, end);
  std::sort(first, first + end[0], less);
  for (std::size_t b = 1; b < 256; ++b) {
    if (end[b] - end[b - 1] > 1) sortSlots(first + end[b - 1], first + end[b], depth + 1, less);
  }
}

// A part of the slots left to sort, as sortSlots takes it.
template <class Slot>
struct SortTask {
  Slot* first;
  Slot* last;
  std::size_t depth;
  std::size_t size() const { return static_cast<std::size_t>(last - first); }
};

// sortSlots with several threads. Each takes a part left to sort: a part
// larger than its share is split by buckets, as sortSlots does, and the
// buckets are left for any thread to take; a smaller one it sorts itself.
// The first split is one thread's, the rest go on side by side.
template <class Slot, class Less>
void sortSlotsWith(unsigned sorters, Slot* first, Slot* last, const Less& less) {
  const std::size_t n = static_cast<std::size_t>(last - first);
  if (sorters < 2 || n < 2 * kSmallBucket) {
    sortSlots(first, last, 0, less);
    return;
  }
  const std::size_t most = std::max<std::size_t>(n / (4 * sorters), kSmallBucket);
  std::mutex hold;
  std::condition_variable changed;
  std::vector<SortTask<Slot>> left{{first, last, 0}};
  std::size_t busy = 0;  // parts taken and not yet done
  auto work = [&] {
    std::unique_lock<std::mutex> lock(hold);
    for (;;) {
      changed.wait(lock, [&] { return !left.empty() || busy == 0; });
      if (left.empty()) return;  // nothing left, nothing being split
      SortTask<Slot> t = left.back();
      left.pop_back();
      ++busy;
      lock.unlock();
      std::vector<SortTask<Slot>> parts;
      std::size_t depth = t.size() > most ? depthOfSplit(t.first, t.last, t.depth) : t.depth;
      if (t.size() <= most || depth == sizeof t.first->bytes) {
        sortSlots(t.first, t.last, depth, less);
      } else {
        std::size_t end[256];
        bucketByByte(t.first, t.last, depth, end);
        std::sort(t.first, t.first + end[0], less);
        for (std::size_t b = 1; b < 256; ++b) {
          if (end[b] - end[b - 1] > 1)
            parts.push_back({t.first + end[b - 1], t.first + end[b], depth + 1});
        }
      }
      lock.lock();
      left.insert(left.end(), parts.begin(), parts.end());
      --busy;
      changed.notify_all();
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(sorters - 1);
  try {
    for (unsigned k = 1; k < sorters; ++k) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads to be had: the ones there are do it all.
  }
  work();
  for (std::thread& t : helpers) t.join();
}

bool sameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

bool equalIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && upperCase(a[i]) != upperCase(b[i])) return false;
  }
  return true;
}

void DirIndex::SlotBlock::reserve(std::size_t room) {
  size_.store(0, std::memory_order_relaxed);
  if (room > room_ || !slots_) {
    // Left uninitialised on purpose: a page of room is touched only when
    // a slot is written to it.
    slots_ = std::make_unique_for_overwrite<Slot[]>(std::max<std::size_t>(room, 1));
    room_ = std::max<std::size_t>(room, 1);
  }
}

DirIndex::Slot* DirIndex::SlotBlock::claim(std::size_t n) {
  std::size_t at = size_.load(std::memory_order_relaxed);
  do {
    if (n > room_ - at) return nullptr;
  } while (!size_.compare_exchange_weak(at, at + n, std::memory_order_relaxed));
  return slots_.get() + at;
}

DirIndex::Slot& DirIndex::SlotBlock::append() {
  const std::size_t at = size();
  if (at == room_) {
    auto grown = std::make_unique_for_overwrite<Slot[]>(room_ * 2);
    std::memcpy(grown.get(), slots_.get(), at * sizeof(Slot));
    slots_ = std::move(grown);
    room_ *= 2;
  }
  size_.store(at + 1, std::memory_order_relaxed);
  return slots_[at];
}

namespace {

void fillSlot(char (&bytes)[DirIndex::kSlotName + 1], std::string_view name) {
  std::memcpy(bytes, name.data(), name.size());
  std::memset(bytes + name.size(), 0, sizeof bytes - name.size());
}

}  // namespace

void DirIndex::addLongName(std::string_view name) {
  longs_.push_back(
      {static_cast<uint32_t>(longArena_.size()), static_cast<uint32_t>(name.size()), 0});
  longArena_.append(name);
  longArena_.push_back('\0');
}

bool DirIndex::readInShares(int dirFd, unsigned shares, std::size_t room) {
  std::mutex longNames;
  bool ok = readNamesInShares(dirFd, shares, [&](const std::string_view* names, std::size_t count) {
    std::size_t shortNames = 0;
    for (std::size_t i = 0; i < count; ++i) shortNames += names[i].size() <= kSlotName;
    Slot* slot = slots_.claim(shortNames);
    if (slot == nullptr) return false;
    for (std::size_t i = 0; i < count; ++i) {
      if (names[i].size() <= kSlotName) {
        fillSlot((slot++)->bytes, names[i]);
      } else {
        std::lock_guard<std::mutex> hold(longNames);
        addLongName(names[i]);
      }
    }
    return true;
  });
  if (!ok) {
    slots_.reserve(room);
    longs_.clear();
    longArena_.clear();
  }
  return ok;
}

bool DirIndex::read(int dirFd, unsigned threads) {
  longs_.clear();
  longArena_.clear();
  int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // A directory's size bounds the number of its entries on the usual file
  // systems (each takes a few bytes of it at least). Room reserved that the
  // names never take is never touched, so it costs no memory.
  std::size_t room = 1024;
  struct stat st;
  bool measured = ::fstat(fd, &st) == 0;
  if (measured && st.st_size > 0) {
    room = static_cast<std::size_t>(std::min<off_t>(st.st_size / 4, off_t{1} << 26));
  }
  slots_.reserve(room);
  // sharesWorthReading has looked at the file system already.
  const bool chosen = threads == 0;
  if (chosen) threads = measured ? sharesWorthReading(fd, st) : 1;
  // A large directory of ext2/3/4 is read by several readers at once, each
  // a share of it; one that cannot be read so is read whole below.
  bool read = threads > 1 && (chosen || readsInShares(fd)) && readInShares(fd, threads, room);
  if (!read) {
    DIR* d = ::fdopendir(fd);
    if (d == nullptr) {
      ::close(fd);
      return false;
    }
    while (struct dirent* e = ::readdir(d)) {
      std::string_view name(e->d_name);
      if (name == "." || name == "..") continue;
      if (name.size() <= kSlotName) {
        fillSlot(slots_.append().bytes, name);
      } else {
        addLongName(name);
      }
    }
    ::closedir(d);
  } else {
    ::close(fd);
  }
  order(threads);
  return true;
}

void DirIndex::order(unsigned sorters) {
  sortSlotsWith(sorters, slots_.begin(), slots_.end(), [](const Slot& a, const Slot& b) {
    SlotKey ka = slotKey(a.bytes);
    SlotKey kb = slotKey(b.bytes);
    if (ka != kb) return ka < kb;
    return std::memcmp(a.bytes, b.bytes, sizeof(Slot)) < 0;
  });
  if (!longs_.empty()) {
    std::sort(longs_.begin(), longs_.end(), [this](const LongName& a, const LongName& b) {
      return compareNames(longName(a), longName(b)) < 0;
    });
    // Each long name's place in the whole order: after the slots before it.
    std::size_t s = 0;
    for (std::size_t k = 0; k < longs_.size(); ++k) {
      std::string_view n = longName(longs_[k]);
      while (s < slots_.size() && compareNames(slotName(slots_[s].bytes), n) < 0) ++s;
      longs_[k].position = static_cast<uint32_t>(s + k);
    }
  }
}

std::size_t DirIndex::locate(std::size_t i, bool& isLong) const {
  isLong = false;
  if (longs_.empty()) return i;
  // The long names before entry i, and whether it is one itself.
  auto it = std::lower_bound(longs_.begin(), longs_.end(), i,
                             [](const LongName& l, std::size_t p) { return l.position < p; });
  std::size_t k = static_cast<std::size_t>(it - longs_.begin());
  if (it != longs_.end() && it->position == i) {
    isLong = true;
    return k;
  }
  return i - k;
}

std::size_t DirIndex::positionOfSlot(std::size_t s) const {
  // Long name k has position - k slots before it.
  std::size_t lo = 0;
  std::size_t hi = longs_.size();
  while (lo < hi) {
    std::size_t mid = lo + (hi - lo) / 2;
    if (longs_[mid].position - mid <= s) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return s + lo;
}

std::string_view DirIndex::name(std::size_t i) const {
  bool isLong;
  std::size_t at = locate(i, isLong);
  return isLong ? longName(longs_[at]) : slotName(slots_[at].bytes);
}

const char* DirIndex::cName(std::size_t i) const {
  bool isLong;
  std::size_t at = locate(i, isLong);
  return isLong ? longArena_.data() + longs_[at].offset : slots_[at].bytes;
}

std::size_t DirIndex::find(std::string_view wanted) const {
  if (wanted.empty() || wanted.find('\0') != std::string_view::npos) return npos;
  if (wanted.size() <= kSlotName) {
    Slot w;
    std::memcpy(w.bytes, wanted.data(), wanted.size());
    std::memset(w.bytes + wanted.size(), 0, sizeof(Slot) - wanted.size());
    const SlotKey key = slotKey(w.bytes);
    // The first slot not ordered before any spelling of wanted.
    auto it =
        std::lower_bound(slots_.begin(), slots_.end(), key,
                         [](const Slot& e, const SlotKey& k) { return slotKey(e.bytes) < k; });
    if (it == slots_.end() || slotKey(it->bytes) != key) return npos;
    return positionOfSlot(static_cast<std::size_t>(it - slots_.begin()));
  }
  auto it = std::lower_bound(longs_.begin(), longs_.end(), wanted,
                             [this](const LongName& e, std::string_view w) {
                               std::string_view n = longName(e);
                               if (equalIgnoringCase(n, w)) return false;
                               return compareNames(n, w) < 0;
                             });
  if (it == longs_.end() || !equalIgnoringCase(longName(*it), wanted)) return npos;
  return it->position;
}

std::pair<std::size_t, std::size_t> DirIndex::rangeWithLead(std::string_view lead) const {
  // The index is in lexicographic order of the upper-case forms, so the
  // names beginning with lead follow those ordered before it.
  auto firstNotBelow = [&](std::size_t lo, std::size_t hi, auto below) {
    while (lo < hi) {
      std::size_t mid = lo + (hi - lo) / 2;
      if (below(name(mid))) {
        lo = mid + 1;
      } else {
        hi = mid;
      }
    }
    return lo;
  };
  std::size_t first =
      firstNotBelow(0, size(), [&](std::string_view n) { return compareLead(n, lead) < 0; });
  std::size_t last =
      firstNotBelow(first, size(), [&](std::string_view n) { return compareLead(n, lead) == 0; });
  return {first, last};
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

const std::string* DirCache::keptPrefix(std::string_view dosPrefix, bool* own) {
  for (Prefix& p : prefixes_) {
    if (p.dos == dosPrefix) {
      p.lastUse = ++uses_;
      if (own != nullptr) *own = p.own;
      return &p.host;
    }
  }
  return nullptr;
}

void DirCache::keepPrefix(std::string_view dosPrefix, const std::string& hostPrefix, bool own) {
  std::erase_if(prefixes_, [&](const Prefix& p) { return p.dos == dosPrefix; });
  if (prefixes_.size() == kPrefixSlots) {
    auto oldest =
        std::min_element(prefixes_.begin(), prefixes_.end(),
                         [](const Prefix& a, const Prefix& b) { return a.lastUse < b.lastUse; });
    prefixes_.erase(oldest);
  }
  prefixes_.push_back({std::string(dosPrefix), hostPrefix, ++uses_, nullptr, own});
}

std::shared_ptr<const int> DirCache::handleOf(std::string_view dosPrefix) {
  if (dosPrefix.empty() && keptPrefix(dosPrefix) == nullptr) keepPrefix("", "");
  for (Prefix& p : prefixes_) {
    if (p.dos != dosPrefix) continue;
    if (!p.handle) {
      int fd = ::open(p.host.empty() ? "." : p.host.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0) return nullptr;
      p.handle = std::shared_ptr<const int>(new int(fd), [](const int* kept) {
        ::close(*kept);
        delete kept;
      });
    }
    return p.handle;
  }
  return nullptr;
}

void DirCache::forgetPrefixes(std::string_view dosPrefix) {
  std::erase_if(prefixes_, [&](const Prefix& p) {
    return std::string_view(p.dos).substr(0, dosPrefix.size()) == dosPrefix;
  });
}

}  // namespace tolbek
