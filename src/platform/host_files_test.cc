/*
 * Runs the host file classes against real files, links and a FIFO, and compares the outcomes and
 * the exact error texts. The files a test makes have relative paths, so its ScopedTempDir comes
 * first. Steps within a test build on one another: names made or replaced early are what later
 * checks find taken, read back or list.
 */
#include "platform/host_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "support/station.h"

namespace tolbek {
namespace {

using testing::entriesOf;
using testing::fileExists;
using testing::readFile;
using testing::ScopedTempDir;
using testing::writeFile;

// Reads to the end through readAt. The 7-byte block makes the 20-byte sample take reads of 7, 7
// and 6 bytes and then an empty one, which ends the loop, so a short read is covered too.
std::string readAll(HostInput& in) {
  std::string out;
  char block[7];
  for (uint64_t at = 0;;) {
    std::size_t got = 0;
    std::string error;
    EXPECT_TRUE(in.readAt(at, block, sizeof block, got, error)) << error;
    if (got == 0) return out;
    out.append(block, got);
    at += got;
  }
}

// Only regular files are read (a FIFO is never opened, so nothing blocks),
// at any offset, under the host path exactly as given.
TEST(HostInputTest, ReadsRegularFilesAtAnyOffset) {
  ScopedTempDir dir;
  writeFile("cap.txt", "0123456789abcdefghij");
  testing::makeDir("adir");
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  ASSERT_EQ(::symlink("fifo", "fifo.lnk"), 0);
  ASSERT_EQ(::symlink("cap.txt", "cap.lnk"), 0);
  // CAP.TXT differs from the file only in case and must not be found; fifo.lnk shows that a link
  // is judged by what it leads to.
  const std::pair<const char*, const char*> refused[] = {
      {"CAP.TXT", "No such file or directory"}, {"adir", "Is a directory"},
      {"fifo", "not a regular file"},           {"fifo.lnk", "not a regular file"},
      {"/dev/zero", "not a regular file"},      {"gone", "No such file or directory"},
  };
  for (const auto& [path, why] : refused) {
    std::string error;
    EXPECT_EQ(HostInput::open(path, error), nullptr) << path;
    EXPECT_EQ(error, why) << path;
  }
  for (const char* path : {"cap.txt", "cap.lnk"}) {
    std::string error;
    std::unique_ptr<HostInput> in = HostInput::open(path, error);
    ASSERT_NE(in, nullptr) << error;
    EXPECT_EQ(readAll(*in), "0123456789abcdefghij");
    char two[2];
    std::size_t got = 0;
    ASSERT_TRUE(in->readAt(18, two, 2, got, error));
    EXPECT_EQ(std::string(two, got), "ij");
    // Offset 25 lies past the 20 bytes: that is a success with nothing read, not an error.
    ASSERT_TRUE(in->readAt(25, two, 2, got, error));
    EXPECT_EQ(got, 0u);
  }
}

TEST(HostDirectoriesTest, MakesParentsAndSaysWhyNot) {
  ScopedTempDir dir;
  std::string error;
  EXPECT_TRUE(makeHostDirectories("a/b/c", error)) << error;
  EXPECT_TRUE(makeHostDirectories("a/b/c/", error)) << error;
  EXPECT_TRUE(makeHostDirectories(".", error)) << error;
  struct stat st;
  EXPECT_TRUE(::stat("a/b/c", &st) == 0 && S_ISDIR(st.st_mode));
  writeFile("file", "x");
  EXPECT_FALSE(makeHostDirectories("file/sub", error));
  EXPECT_EQ(error, "cannot make directory file/sub: Not a directory");
}

// A new file has its name only once it is whole, never takes one that is
// taken unless told to replace, never writes through a link, never
// replaces a directory, and leaves nothing when it is dropped.
TEST(HostNewFileTest, NamesOnlyWholeFilesAndNeverOverwritesUnasked) {
  ScopedTempDir dir;
  testing::makeDir("out/SUB");
  writeFile("target", "precious");
  ASSERT_EQ(::symlink("../target", "out/link"), 0);
  // This link leads nowhere, so a check that followed it would take the name for free.
  ASSERT_EQ(::symlink("../absent", "out/dangling"), 0);
  writeFile("out/old", "keep");
  std::string error;
  // The file returned has no name yet. In the calls below it is a temporary, destroyed at the end
  // of its statement, so a refused giveName also puts the destructor's removal to work.
  auto make = [&](const std::string& bytes) {
    std::unique_ptr<HostNewFile> f = HostNewFile::create("out", error);
    EXPECT_NE(f, nullptr) << error;
    EXPECT_TRUE(f->write(bytes.data(), bytes.size(), error)) << error;
    return f;
  };
  // The length is given because the literal starts with a NUL, which would otherwise end it at
  // once.
  EXPECT_EQ(make(std::string("\0\x1a\n", 3))->giveName("new", false, error),
            HostNewFile::Naming::kNamed);
  EXPECT_EQ(readFile("out/new"), std::string("\0\x1a\n", 3));
  for (const char* taken : {"new", "old", "link", "dangling"}) {
    EXPECT_EQ(make("other")->giveName(taken, false, error), HostNewFile::Naming::kExists) << taken;
  }
  EXPECT_EQ(make("other")->giveName("SUB", true, error), HostNewFile::Naming::kFailed);
  EXPECT_EQ(error, "Is a directory");
  EXPECT_EQ(make("replaced")->giveName("old", true, error), HostNewFile::Naming::kNamed);
  EXPECT_EQ(make("the link")->giveName("link", true, error), HostNewFile::Naming::kNamed);
  { make("dropped"); }
  EXPECT_EQ(readFile("out/old"), "replaced");
  EXPECT_EQ(readFile("out/link"), "the link");
  EXPECT_EQ(readFile("target"), "precious");
  EXPECT_FALSE(fileExists("absent"));
  // Five refused files and a dropped one were started too, and none may show here.
  EXPECT_EQ(entriesOf("out"), (std::vector<std::string>{"SUB", "dangling", "link", "new", "old"}));
  struct stat st;
  // lstat looks at the entry itself; stat would follow a link and report a regular file either
  // way.
  ASSERT_EQ(::lstat("out/link", &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(HostNewFile::create("no/such", error), nullptr);
  EXPECT_EQ(error, "No such file or directory");
}

}  // namespace
}  // namespace tolbek
