// Reading an indexed directory in hash shares, one thread a share.
#include "platform/dir_shares.h"

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>
#ifdef __linux__
#include <linux/fs.h>
#include <sys/vfs.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

namespace tolbek {

namespace {

// Hash positions lie below this; ext2/3/4 mark the end of an indexed
// directory with the highest of them.
constexpr uint64_t kPositionsEnd = uint64_t{1} << 63;
// A reader for each mebibyte of directory (about 35,000 short names), so a
// directory is read in shares only when there is enough of it to share.
constexpr off_t kBytesPerShare = off_t{1} << 20;
constexpr unsigned kMostShares = 16;
constexpr std::size_t kBufferBytes = 8 * 1024;
// The names one read of kBufferBytes can give: an entry takes 24 bytes at least.
constexpr std::size_t kNamesPerRead = kBufferBytes / 24 + 1;

bool dotOrDotDot(std::string_view name) { return name == "." || name == ".."; }

// One reader's part: the entries whose positions lie in [from, to). Its
// memory is made by the calling thread, so a reader allocates nothing.
struct Share {
  uint64_t from = 0;
  uint64_t to = kPositionsEnd;
  std::vector<char> buffer;
  std::vector<std::string_view> names;
  // The first entry the reader meets after its seek. Its own position is not
  // told (an entry tells only the next one's), so whether it lies in this
  // share or beyond it is settled when every reader is done.
  char first[256] = {};
  std::size_t firstLength = 0;
  bool hasFirst = false;
  bool whole = false;  // read to its end without a fault

  std::string_view firstName() const { return std::string_view(first, firstLength); }
};

void readShare(int dirFd, Share& share, const NameBatch& take, std::atomic<bool>& failed) {
  int fd = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    failed = true;
    return;
  }
  if (::lseek(fd, static_cast<off_t>(share.from), SEEK_SET) != static_cast<off_t>(share.from)) {
    ::close(fd);
    failed = true;
    return;
  }
  // The position of the entry at hand: each entry tells the next one's.
  uint64_t at = share.from;
  bool past = false;
  while (!past && !failed) {
    ssize_t got = ::getdents64(fd, share.buffer.data(), share.buffer.size());
    if (got < 0) break;
    if (got == 0) {
      share.whole = true;
      break;
    }
    share.names.clear();
    for (ssize_t offset = 0; offset < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(share.buffer.data() + offset);
      if (share.hasFirst && at >= share.to) {
        past = true;
        break;
      }
      const uint64_t next = static_cast<uint64_t>(entry->d_off);
      if (next < at || next >= kPositionsEnd) {
        // Not a hash order after all: the caller reads the directory whole.
        failed = true;
        break;
      }
      std::string_view name(entry->d_name, ::strnlen(entry->d_name, sizeof share.first - 1));
      if (!share.hasFirst) {
        share.hasFirst = true;
        std::memcpy(share.first, name.data(), name.size());
        share.firstLength = name.size();
      } else if (!dotOrDotDot(name)) {
        share.names.push_back(name);
      }
      at = next;
      offset += entry->d_reclen;
    }
    if (failed) break;
    if (!share.names.empty() && !take(share.names.data(), share.names.size())) {
      failed = true;
      break;
    }
    if (past) share.whole = true;
  }
  ::close(fd);
  if (!share.whole) failed = true;
}

unsigned usableProcessors() {
#ifdef __linux__
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace

bool readsInShares(int dirFd) {
#ifdef __linux__
  struct statfs fs;
  if (::fstatfs(dirFd, &fs) != 0 || fs.f_type != 0xEF53) return false;  // ext2/3/4
  int flags = 0;
  if (::ioctl(dirFd, FS_IOC_GETFLAGS, &flags) != 0) return false;
  return (flags & FS_INDEX_FL) != 0;
#else
  (void)dirFd;
  return false;
#endif
}

unsigned sharesWorthReading(int dirFd, const struct stat& st) {
  if (st.st_size < 2 * kBytesPerShare) return 1;
  const unsigned bySize =
      static_cast<unsigned>(std::min<off_t>(st.st_size / kBytesPerShare, kMostShares));
  const unsigned shares = std::min(bySize, usableProcessors());
  if (shares < 2 || !readsInShares(dirFd)) return 1;
  return shares;
}

bool readNamesInShares(int dirFd, unsigned count, const NameBatch& take) {
  if (count == 0) return false;
  std::vector<Share> shares(count);
  const uint64_t step = kPositionsEnd / count;
  for (unsigned i = 0; i < count; ++i) {
    shares[i].from = i * step;
    shares[i].to = i + 1 == count ? kPositionsEnd : (i + 1) * step;
    shares[i].buffer.resize(kBufferBytes);
    shares[i].names.reserve(kNamesPerRead);
  }
  std::atomic<bool> failed{false};
  std::vector<std::thread> readers;
  readers.reserve(count);
  unsigned started = 1;
  try {
    for (; started < count; ++started) {
      readers.emplace_back(readShare, dirFd, std::ref(shares[started]), std::cref(take),
                           std::ref(failed));
    }
  } catch (const std::system_error&) {
    // No more threads to be had: this one reads the rest in turn.
  }
  readShare(dirFd, shares[0], take, failed);
  for (unsigned i = started; i < count; ++i) readShare(dirFd, shares[i], take, failed);
  for (std::thread& reader : readers) reader.join();
  if (failed) return false;
  // A share's first entry is its own unless the next share met the same
  // one first: then no entry lies in this share, and the entry belongs to
  // a later one, which gives it.
  std::vector<std::string_view> firsts;
  for (unsigned i = 0; i < count; ++i) {
    const Share& s = shares[i];
    if (!s.hasFirst || dotOrDotDot(s.firstName())) continue;
    if (i + 1 < count && shares[i + 1].hasFirst && shares[i + 1].firstName() == s.firstName())
      continue;
    firsts.push_back(s.firstName());
  }
  return firsts.empty() || take(firsts.data(), firsts.size());
}

}  // namespace tolbek
