// DirIndex holds the names of one host directory ordered by their ASCII
// upper-case form and then by their bytes, so that the spellings of a name
// that differ only in case lie together, the one path resolution picks
// first. Names of up to 12 bytes lie packed in fixed slots that are sorted
// in place, so a million names take little more than their own bytes; a
// large directory is read and sorted by several threads at once. DirCache keeps the indexes of
// directories that have not changed lately and checks each against the directory's change times on
// every use, so that large areas are read once per run rather than once per lookup.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tolbek {

/// ASCII-only comparison of names ignoring case.
bool equalIgnoringCase(std::string_view a, std::string_view b);

class DirIndex {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);
  /// Names this long or shorter are kept in a slot of fixed width, which
  /// holds every 8.3 name; longer ones are kept apart.
  static constexpr std::size_t kSlotName = 12;

  /// Reads every name of the directory open at dirFd except "." and ".."
  /// (dirFd itself stays open and unmoved); false when it cannot be read.
  /// threads: how many readers and sorters; 0 lets the directory's size and
  /// the processors decide. More than one reader is used only where the
  /// file system allows reading in shares.
  bool read(int dirFd, unsigned threads = 0);
  std::size_t size() const { return slots_.size() + longs_.size(); }
  std::string_view name(std::size_t i) const;
  /// The same name, ended by a NUL for the host calls.
  const char* cName(std::size_t i) const;
  /// The first entry equal to name ignoring ASCII case, or npos.
  std::size_t find(std::string_view name) const;
  /// The entries [first, second) whose upper-case form begins with lead
  /// (upper case itself); they lie together in the order of the index.
  std::pair<std::size_t, std::size_t> rangeWithLead(std::string_view lead) const;

 private:
  /// A name of at most kSlotName bytes, padded with NULs: names hold no
  /// NUL, so the padding orders a name before every longer one it begins.
  struct Slot {
    char bytes[kSlotName + 1];
  };
  /// The slots in one block taken as the names come. Room reserved beyond
  /// them is never touched, so it costs no memory; several readers may
  /// claim slots at once while the room suffices.
  class SlotBlock {
   public:
    /// Drops every slot and makes room for at least this many.
    void reserve(std::size_t room);
    /// The next n slots, or null when the room is short. Safe from several
    /// threads at once.
    Slot* claim(std::size_t n);
    /// One slot more, the room doubled when it is full (one thread only).
    Slot& append();
    std::size_t size() const { return size_.load(std::memory_order_relaxed); }
    bool empty() const { return size() == 0; }
    Slot* begin() { return slots_.get(); }
    Slot* end() { return slots_.get() + size(); }
    const Slot* begin() const { return slots_.get(); }
    const Slot* end() const { return slots_.get() + size(); }
    const Slot& operator[](std::size_t i) const { return slots_[i]; }

   private:
    std::unique_ptr<Slot[]> slots_;
    std::size_t room_ = 0;
    std::atomic<std::size_t> size_{0};
  };
  struct LongName {
    uint32_t offset;  // in longArena_
    uint32_t length;
    uint32_t position;  // in the whole order
  };
  /// Where entry i lies: a slot, or (long set) an entry of longs_.
  std::size_t locate(std::size_t i, bool& isLong) const;
  /// The whole order's position of slot s.
  std::size_t positionOfSlot(std::size_t s) const;
  std::string_view longName(const LongName& l) const {
    return std::string_view(longArena_.data() + l.offset, l.length);
  }

  /// Reads the directory in shares with the given number of readers; false
  /// (and nothing kept) when that could not be done.
  bool readInShares(int dirFd, unsigned shares, std::size_t room);
  /// Puts the names in their order, with the given number of sorters.
  void order(unsigned sorters);
  void addLongName(std::string_view name);

  SlotBlock slots_;              // in order
  std::vector<LongName> longs_;  // in order, with their places among the slots
  std::string longArena_;        // the long names, each ended by a NUL
};

class DirCache {
 public:
  /// Directories whose last change is at least this old are indexed; a
  /// younger one may still change within the same tick of its clock,
  /// unseen by its change time, so it is read afresh instead.
  static constexpr long kSettledSeconds = 2;
  static constexpr std::size_t kSlots = 16;

  /// The index of the directory open at dirFd: the kept one while the
  /// directory is unchanged, a new one when it has settled, otherwise null
  /// (the caller reads the directory itself).
  std::shared_ptr<const DirIndex> indexOf(int dirFd);
  /// The same for the directory at path, looked at without opening it
  /// while its kept index is still good.
  std::shared_ptr<const DirIndex> indexAt(const char* path);

  /// Directory prefixes of DOS paths (such as an area's) are resolved to
  /// host paths once while the cache lives; a resolution made while one of
  /// the directories was missing is never kept. Null when not kept.
  /// own, when given, tells whether the directory is one the server made
  /// for itself (a scratch directory): nothing but the server puts names
  /// there, so names in it are used as written.
  const std::string* keptPrefix(std::string_view dosPrefix, bool* own = nullptr);
  void keepPrefix(std::string_view dosPrefix, const std::string& hostPrefix, bool own = false);
  /// Drops the kept prefixes that begin with dosPrefix (a directory the
  /// server removes).
  void forgetPrefixes(std::string_view dosPrefix);
  /// A descriptor of the directory a kept prefix names ("" for the working
  /// directory), opened on first use and kept with the prefix; searches
  /// hold it while they run. Null when the prefix is not kept or the
  /// directory cannot be opened.
  std::shared_ptr<const int> handleOf(std::string_view dosPrefix);
  /// The user whose rights the searches check, looked up once.
  uid_t effectiveUser() const { return effectiveUser_; }
  static constexpr std::size_t kPrefixSlots = 16;

 private:
  struct Slot {
    dev_t device;
    ino_t inode;
    struct timespec modified;
    struct timespec changed;
    uint64_t lastUse;
    std::shared_ptr<const DirIndex> index;
  };
  /// The kept index of the directory st describes, when it is unchanged;
  /// a changed one's slot is dropped.
  std::shared_ptr<const DirIndex> kept(const struct stat& st);
  /// Reads the directory open at dirFd, which st describes, into a new slot.
  std::shared_ptr<const DirIndex> keepNew(int dirFd, const struct stat& st);

  struct Prefix {
    std::string dos;
    std::string host;
    uint64_t lastUse;
    std::shared_ptr<const int> handle;  // opened on first use
    bool own;                           // a directory the server made for itself
  };

  std::vector<Slot> slots_;
  std::vector<Prefix> prefixes_;
  uint64_t uses_ = 0;
  uid_t effectiveUser_ = ::geteuid();
};

}  // namespace tolbek
