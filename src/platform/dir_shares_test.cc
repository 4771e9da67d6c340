#include "platform/dir_shares.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dir_index.h"
#include "support/station.h"

namespace tolbek {
namespace {

using testing::ScopedTempDir;

// count empty files in a new directory `path`: short 8.3 names in both
// cases, some spellings of one name, and names too long for a slot.
std::vector<std::string> makeNames(const std::string& path, int count) {
  EXPECT_EQ(::mkdir(path.c_str(), 0755), 0);
  std::vector<std::string> made;
  for (int i = 0; i < count; ++i) {
    char name[64];
    switch (i % 5) {
      case 0:
        std::snprintf(name, sizeof name, "F%07d.TXT", i);
        break;
      case 1:
        std::snprintf(name, sizeof name, "f%07d.txt", i);
        break;
      case 2:
        std::snprintf(name, sizeof name, "f%07d.Txt", i - 1);
        break;  // case 1's, spelt anew
      case 3:
        std::snprintf(name, sizeof name, "a name longer than a slot %d", i);
        break;
      default:
        std::snprintf(name, sizeof name, "%d", i);
        break;
    }
    int fd = ::open((path + "/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    EXPECT_GE(fd, 0) << name;
    ::close(fd);
    made.emplace_back(name);
  }
  std::sort(made.begin(), made.end());
  return made;
}

std::vector<std::string> readInShares(int fd, unsigned shares, bool& ok) {
  std::mutex hold;
  std::vector<std::string> got;
  ok = readNamesInShares(fd, shares, [&](const std::string_view* names, std::size_t count) {
    std::lock_guard<std::mutex> lock(hold);
    for (std::size_t i = 0; i < count; ++i) got.emplace_back(names[i]);
    return true;
  });
  std::sort(got.begin(), got.end());
  return got;
}

std::vector<std::string> indexNames(int fd, unsigned threads) {
  DirIndex index;
  EXPECT_TRUE(index.read(fd, threads));
  std::vector<std::string> out;
  for (std::size_t i = 0; i < index.size(); ++i) out.emplace_back(index.name(i));
  return out;
}

TEST(DirShares, EveryNameIsTakenOnceWhateverTheNumberOfShares) {
  ScopedTempDir dir;
  for (int count : {300, 4000}) {
    const std::string path = "d" + std::to_string(count);
    const std::vector<std::string> made = makeNames(path, count);
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    if (!readsInShares(fd)) {
      ::close(fd);
      GTEST_SKIP() << "the directories here are not indexed by name hashes";
    }
    // More shares than names leaves many of them empty: their first entry
    // belongs to a later share, and must be taken there only.
    for (unsigned shares : {1u, 2u, 3u, 7u, 16u, 64u, 1000u}) {
      bool ok = false;
      EXPECT_EQ(readInShares(fd, shares, ok), made) << count << " names, " << shares << " shares";
      EXPECT_TRUE(ok);
    }
    // The descriptor is left where it was: a plain read still sees all.
    DIR* d = ::fdopendir(::dup(fd));
    int seen = 0;
    while (struct dirent* e = ::readdir(d)) seen += e->d_name[0] != '.';
    ::closedir(d);
    EXPECT_EQ(seen, count);
    ::close(fd);
  }
}

TEST(DirShares, ARefusedBatchFailsTheWholeReading) {
  ScopedTempDir dir;
  makeNames("d", 2000);
  int fd = ::open("d", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  if (!readsInShares(fd)) {
    ::close(fd);
    GTEST_SKIP() << "the directories here are not indexed by name hashes";
  }
  std::mutex hold;
  int batches = 0;
  EXPECT_FALSE(readNamesInShares(fd, 4, [&](const std::string_view*, std::size_t) {
    std::lock_guard<std::mutex> lock(hold);
    return ++batches < 3;
  }));
  ::close(fd);
}

TEST(DirShares, SmallDirectoriesAndOtherFileSystemsAreReadByOneReader) {
  ScopedTempDir dir;
  makeNames("small", 20);
  int fd = ::open("small", O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  struct stat st;
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(sharesWorthReading(fd, st), 1u);
  ::close(fd);
  // tmpfs hands out no hash positions: an index asked for several readers
  // there reads the directory whole, and gets it right.
  if (::access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
  const std::string shm = "/dev/shm/tolbek-shares-" + std::to_string(::getpid());
  const std::vector<std::string> made = makeNames(shm, 500);
  fd = ::open(shm.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(readsInShares(fd));
  std::vector<std::string> got = indexNames(fd, 8);
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, made);
  ::close(fd);
  std::string remove = "rm -rf '" + shm + "'";
  EXPECT_EQ(std::system(remove.c_str()), 0);
}

// An index read by several readers and put in order by several sorters is
// the index one reader and one sorter make, entry by entry.
TEST(DirShares, AnIndexReadAndSortedInSharesIsTheSameIndex) {
  ScopedTempDir dir;
  makeNames("d", 6000);
  // Names that agree in their first bytes, so the sorters split deep.
  ASSERT_EQ(::mkdir("deep", 0755), 0);
  for (int i = 0; i < 3000; ++i) {
    std::string name = "ABCDEFGH." + std::to_string(i % 1000);
    if (i >= 1000) name[i % 8] = static_cast<char>(name[i % 8] | 0x20);  // another spelling
    if (i >= 2000) name[(i + 3) % 8] = static_cast<char>(name[(i + 3) % 8] | 0x20);
    int fd = ::open(("deep/" + name).c_str(), O_CREAT | O_WRONLY, 0644);
    ::close(fd);
  }
  for (const char* path : {"d", "deep"}) {
    int fd = ::open(path, O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    const std::vector<std::string> one = indexNames(fd, 1);
    for (unsigned threads : {2u, 5u, 16u})
      EXPECT_EQ(indexNames(fd, threads), one) << path << ", " << threads;
    ::close(fd);
  }
}

}  // namespace
}  // namespace tolbek
