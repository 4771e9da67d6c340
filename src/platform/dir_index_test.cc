#include "platform/dir_index.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dir_search.h"
#include "platform/dos_path.h"
#include "platform/dos_pattern.h"
#include "support/station.h"

namespace tolbek {
namespace {

using testing::makeDir;
using testing::ScopedTempDir;
using testing::writeFile;

// Puts a directory's modification time back to the given second.
void settleAt(const char* path, long second) {
  struct timespec when[2] = {{second, 0}, {second, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path, when, 0), 0);
}

std::vector<std::string> names(const DirIndex& index) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < index.size(); ++i) out.emplace_back(index.name(i));
  return out;
}

int openDir(const char* path) { return ::open(path, O_RDONLY | O_DIRECTORY); }

std::string upperText(std::string n) {
  for (char& c : n) c = upperCase(c);
  return n;
}

// The index's order, worked out the slow way: by the upper-case forms as
// unsigned bytes, then by the names' own bytes.
std::vector<std::string> referenceOrder(std::vector<std::string> all) {
  std::sort(all.begin(), all.end(), [](const std::string& a, const std::string& b) {
    std::string ua = upperText(a);
    std::string ub = upperText(b);
    auto ca = reinterpret_cast<const unsigned char*>(ua.c_str());
    auto cb = reinterpret_cast<const unsigned char*>(ub.c_str());
    if (ua != ub) return std::lexicographical_compare(ca, ca + ua.size(), cb, cb + ub.size());
    return a < b;
  });
  return all;
}

// Names of 1 to maxLength bytes drawn from bytes, without repeats.
std::vector<std::string> drawnNames(const std::string& bytes, int count, std::size_t maxLength) {
  std::vector<std::string> all;
  uint32_t seed = 20241221;
  for (int i = 0; i < count; ++i) {
    seed = seed * 1103515245u + 12345u;
    std::size_t length = 1 + (seed >> 8) % maxLength;
    std::string n;
    for (std::size_t k = 0; k < length; ++k) {
      seed = seed * 1103515245u + 12345u;
      n.push_back(bytes[(seed >> 8) % bytes.size()]);
    }
    if (n == "." || n == "..") continue;
    if (std::find(all.begin(), all.end(), n) == all.end()) all.push_back(n);
  }
  return all;
}

TEST(DirIndex, OrdersByUpperCaseThenBytesAndFindsTheFirstSpelling) {
  ScopedTempDir dir;
  for (const char* n : {"b", "a.txt", "A.TXT", "A.txt", "long name with blanks", "_x", "Z", "a"}) {
    writeFile(std::string("d/") + n, "");
  }
  int fd = openDir("d");
  DirIndex index;
  ASSERT_TRUE(index.read(fd));
  EXPECT_EQ(names(index), (std::vector<std::string>{"a", "A.TXT", "A.txt", "a.txt", "b",
                                                    "long name with blanks", "Z", "_x"}));
  EXPECT_EQ(index.name(index.find("a.TXT")), "A.TXT");
  EXPECT_EQ(index.name(index.find("LONG NAME WITH BLANKS")), "long name with blanks");
  EXPECT_EQ(index.name(index.find("z")), "Z");
  EXPECT_EQ(index.find("c"), DirIndex::npos);
  EXPECT_EQ(index.find("a.tx"), DirIndex::npos);
  EXPECT_EQ(index.find(""), DirIndex::npos);
  // The descriptor is left as it was: it reads the same again.
  DirIndex again;
  ASSERT_TRUE(again.read(fd));
  EXPECT_EQ(again.size(), index.size());
  ::close(fd);
}

TEST(DirIndex, RangeWithLeadHoldsExactlyTheNamesBeginningSo) {
  ScopedTempDir dir;
  // Around the lead "AB": shorter names it begins with, '_' and '`' (between
  // the cases in byte order), and names beginning with "AB" in any case.
  const std::vector<std::string> all = {
      "a",   "A",  "aa",  "ab", "AB.TXT", "Ab_x", "abc", "ABZZZ",
      "ab~", "ac", "A_B", "a`", "B",      "_ab",  "~",   "abcdefghij.klm"};
  for (const std::string& n : all) writeFile("d/" + n, "");
  int fd = openDir("d");
  DirIndex index;
  ASSERT_TRUE(index.read(fd));
  ::close(fd);
  struct Case {
    std::string lead;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"AB", {"AB.TXT", "Ab_x", "ab", "ab~", "abc", "abcdefghij.klm", "ABZZZ"}},
      {"ABC", {"abc", "abcdefghij.klm"}},
      {"A", {}},  // filled below: every name beginning with a or A
      {"A_", {"A_B"}},
      {"~", {"~"}},
      {"Z", {}},
      {"ABCDEFGHIJ.KLMN", {}},
      {"", all},
  };
  for (const Case& c : cases) {
    auto [first, last] = index.rangeWithLead(c.lead);
    ASSERT_LE(first, last);
    ASSERT_LE(last, index.size());
    std::vector<std::string> got;
    for (std::size_t i = first; i < last; ++i) got.emplace_back(index.name(i));
    std::vector<std::string> want = c.names;
    if (c.lead == "A") {
      for (const std::string& n : all) {
        if (n[0] == 'a' || n[0] == 'A') want.push_back(n);
      }
    }
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want) << "lead " << c.lead;
  }
  // The names are also there as C strings for the host calls.
  for (std::size_t i = 0; i < index.size(); ++i) EXPECT_EQ(index.cName(i), index.name(i));
}

TEST(DirIndex, NamesOfEveryLengthAndByteOrderAsOneList) {
  ScopedTempDir dir;
  // Lengths around the packed width of 12, letters of both cases, the bytes
  // next to the letters ('@', '[', '`', '{') and bytes above 0x7F.
  std::vector<std::string> all = drawnNames("aAzZ@[`{~0_.\x7f\x80\xc1\xe1\xfa\xff", 600, 18);
  for (const char* n : {"ABCDEFGH.TXT", "abcdefgh.txt", "ABCDEFGH.TXTX", "abcdefgh.tx", "Q"}) {
    all.emplace_back(n);
  }
  for (const std::string& n : all) writeFile("d/" + n, "");
  auto upper = upperText;
  std::vector<std::string> want = referenceOrder(all);
  int fd = openDir("d");
  DirIndex index;
  ASSERT_TRUE(index.read(fd));
  ::close(fd);
  ASSERT_EQ(names(index), want);
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(std::string(index.cName(i)), want[i]);
    // Every spelling finds the first of the names equal to it but for case.
    std::size_t first = i;
    while (first > 0 && upper(want[first - 1]) == upper(want[i])) --first;
    EXPECT_EQ(index.find(upper(want[i])), first) << want[i];
    EXPECT_EQ(index.find(want[i]), first) << want[i];
  }
  auto [first, last] = index.rangeWithLead("ABCDEFGH.TX");
  std::vector<std::string> led(want.begin() + static_cast<std::ptrdiff_t>(first),
                               want.begin() + static_cast<std::ptrdiff_t>(last));
  EXPECT_EQ(led, (std::vector<std::string>{"abcdefgh.tx", "ABCDEFGH.TXT", "abcdefgh.txt",
                                           "ABCDEFGH.TXTX"}));
}

TEST(DirIndex, LargeDirectoriesOfNamesWithLongCommonBeginnings) {
  // Thousands of names from a few bytes share long beginnings and many
  // spellings but for case, so that the sort goes many bytes deep in large
  // groups, and meets names that end inside a group.
  ScopedTempDir dir;
  std::vector<std::string> all = drawnNames("aA.b0\xe1", 5000, 12);
  for (const char* n : {"AAAAAAAAAAAA", "aaaaaaaaaaaa", "AAAAAAAAAAAa", "AAAAAAAAAAA", "A"}) {
    if (std::find(all.begin(), all.end(), n) == all.end()) all.emplace_back(n);
  }
  for (const std::string& n : all) writeFile("d/" + n, "");
  int fd = openDir("d");
  DirIndex index;
  ASSERT_TRUE(index.read(fd));
  ::close(fd);
  EXPECT_EQ(names(index), referenceOrder(all));
}

TEST(DirCache, KeepsOnlySettledDirectoriesAndDropsChangedOnes) {
  ScopedTempDir dir;
  writeFile("d/one", "");
  DirCache cache;
  int fd = openDir("d");
  // Just changed: it could change again unseen within the same tick.
  EXPECT_EQ(cache.indexOf(fd), nullptr);

  settleAt("d", 1000000000);
  auto first = cache.indexOf(fd);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(cache.indexOf(fd), first);  // kept while unchanged

  writeFile("d/two", "");  // the directory's times move to now
  EXPECT_EQ(cache.indexOf(fd), nullptr);
  settleAt("d", 1000000001);
  auto second = cache.indexOf(fd);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->size(), 2u);
  EXPECT_EQ(first->size(), 1u);  // a search holding the old index keeps it

  // Even put back to the very same modification time, the change time
  // (which nobody can set) tells the cache that something happened.
  ::unlink("d/two");
  settleAt("d", 1000000001);
  auto third = cache.indexOf(fd);
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->size(), 1u);
  ::close(fd);
}

TEST(DirCache, LooksAtAPathWithoutOpeningItAndSharesTheSlotsOfDescriptors) {
  ScopedTempDir dir;
  writeFile("d/one", "");
  writeFile("f", "");
  DirCache cache;
  EXPECT_EQ(cache.indexAt("d"), nullptr);  // just changed
  settleAt("d", 1000000000);
  auto first = cache.indexAt("d");
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->size(), 1u);
  EXPECT_EQ(cache.indexAt("d/"), first);
  int fd = openDir("d");
  EXPECT_EQ(cache.indexOf(fd), first);  // one directory, one slot
  ::close(fd);

  writeFile("d/two", "");
  EXPECT_EQ(cache.indexAt("d"), nullptr);
  settleAt("d", 1000000001);
  auto second = cache.indexAt("d");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->size(), 2u);

  // A directory put in the place of the one looked at is another directory.
  ASSERT_EQ(::rename("d", "old"), 0);
  writeFile("d/three", "");
  settleAt("d", 1000000001);
  auto third = cache.indexAt("d");
  ASSERT_NE(third, nullptr);
  EXPECT_EQ(third->name(0), "three");

  EXPECT_EQ(cache.indexAt("f"), nullptr);  // no directory
  EXPECT_EQ(cache.indexAt("missing"), nullptr);
}

TEST(DirCache, EvictsTheLeastRecentlyUsedDirectory) {
  ScopedTempDir dir;
  DirCache cache;
  std::vector<int> fds;
  for (std::size_t i = 0; i <= DirCache::kSlots; ++i) {
    std::string d = "d" + std::to_string(i);
    makeDir(d);
    settleAt(d.c_str(), 1000000000);
    fds.push_back(openDir(d.c_str()));
  }
  auto kept = cache.indexOf(fds[0]);
  ASSERT_NE(kept, nullptr);
  for (std::size_t i = 1; i < DirCache::kSlots; ++i) ASSERT_NE(cache.indexOf(fds[i]), nullptr);
  EXPECT_EQ(cache.indexOf(fds[0]), kept);            // d0 is now the most recent
  auto last = cache.indexOf(fds[DirCache::kSlots]);  // evicts d1
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(cache.indexOf(fds[0]), kept);
  EXPECT_EQ(cache.indexOf(fds[DirCache::kSlots]), last);
  for (int fd : fds) ::close(fd);
}

TEST(DirCache, ResolutionAndSearchFollowChangesMadeBetweenCalls) {
  ScopedTempDir dir;
  writeFile("area/prog.zip", "1");
  settleAt("area", 1000000000);
  settleAt(".", 1000000000);
  DirCache cache;
  std::string host;
  ASSERT_TRUE(resolveDosPath("AREA\\PROG.ZIP", host, &cache));
  EXPECT_EQ(host, "area/prog.zip");

  // A new spelling that sorts first takes over at once, unsettled.
  writeFile("area/Prog.zip", "22");
  ASSERT_TRUE(resolveDosPath("AREA\\PROG.ZIP", host, &cache));
  EXPECT_EQ(host, "area/Prog.zip");
  FindData d;
  auto s = startDirSearch("AREA\\*.ZIP", 0, &cache);
  ASSERT_TRUE(s->findNext(d));
  EXPECT_EQ(d.size, 2u);

  settleAt("area", 1000000002);
  ASSERT_TRUE(resolveDosPath("AREA\\PROG.ZIP", host, &cache));
  EXPECT_EQ(host, "area/Prog.zip");
  ::unlink("area/Prog.zip");
  ASSERT_TRUE(resolveDosPath("AREA\\PROG.ZIP", host, &cache));
  EXPECT_EQ(host, "area/prog.zip");
  s = startDirSearch("AREA\\PROG.ZIP", 0, &cache);
  ASSERT_TRUE(s->findNext(d));
  EXPECT_EQ(d.size, 1u);
}

}  // namespace
}  // namespace tolbek
