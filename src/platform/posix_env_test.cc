/*
 * Runs PosixEnv and the free functions declared beside it against real files, links, FIFOs and
 * environment variables. The file tests first make a ScopedTempDir, then name things relative to
 * the current directory: as host paths for the helpers and system calls, and as DOS paths for the
 * env under test. What one side writes, the other reads back, so line ends, end marks and the
 * spelling of names are checked on the bytes themselves. Where the env's memory of directories or
 * of a reread file matters, a single env lives through all the changes. Standard output,
 * environment variables and the current directory belong to the whole process, so tests that alter
 * them put them back.
 */
#include "platform/posix_env.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/dos_path.h"
#include "support/station.h"

namespace tolbek {
namespace {

using testing::fileExists;
using testing::makeDir;
using testing::readFile;
using testing::ScopedTempDir;
using testing::writeFile;

// Joins pieces until readPiece reports the end, which uses the reader up: a second call on the
// same reader cannot start over. The text comes as the reader translated it, so expected strings
// hold "\n" where the host file has "\r\n".
std::string readAllText(TextReader& r) {
  std::string all;
  Piece p;
  while (r.readPiece(p)) all += p.str();
  return all;
}

TEST(PosixEnv, OpensTextFilesByTheirDosNames) {
  ScopedTempDir dir;
  PosixEnv env;
  // The Ctrl-Z (\x1a) at the end is the DOS end mark: it ends the text and must not show up in
  // what is read.
  writeFile("help/tolbek.hlp", "Line one\r\nLine two\r\n\x1a");
  auto r = env.openTextRead("HELP\\TOLBEK.HLP");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(readAllText(*r), "Line one\nLine two\n");
  EXPECT_EQ(env.openTextRead("HELP\\MISSING.HLP"), nullptr);
  EXPECT_EQ(env.openTextRead("HELP\\TOLBEK.HLP\n"), nullptr);  // a kept line feed opens nothing
}

TEST(PosixEnv, ReadingRefusesAnythingButARegularFile) {
  ScopedTempDir dir;
  PosixEnv env;
  makeDir("adir");
  // A plain open of a FIFO for reading waits until a writer comes. None ever does here, so an open
  // that is not guarded against this hangs the test instead of failing it.
  ASSERT_EQ(::mkfifo("fifo.txt", 0644), 0);
  ASSERT_EQ(::symlink("fifo.txt", "link.txt"), 0);
  ASSERT_EQ(::symlink("gone.txt", "broken.txt"), 0);
  // None of these may block or succeed.
  for (const char* p :
       {"ADIR", "FIFO.TXT", "LINK.TXT", "BROKEN.TXT", "/dev/null", "C:\\DEV\\ZERO"}) {
    EXPECT_EQ(env.openTextRead(p), nullptr) << p;
    EXPECT_EQ(env.openBytes(p), nullptr) << p;
  }
  writeFile("real.bin", "ab");
  // The type of a link's target decides, not the link itself: the same kind of link was refused
  // above when it led to a FIFO or to nothing.
  ASSERT_EQ(::symlink("real.bin", "good.lnk"), 0);
  auto b = env.openBytes("GOOD.LNK");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->readByte(), 'a');
}

TEST(PosixEnv, TextWriteReplacesAndCreatesWithTheNameAsWritten) {
  ScopedTempDir dir;
  PosixEnv env;
  // The old content is longer than the new, so a write that failed to cut the file would leave a
  // visible tail behind "new\r\n".
  writeFile("zipLZH.lst", "old content that is longer");
  {
    // ZIPLZH.LST matches the existing zipLZH.lst ignoring case, so that file is rewritten under
    // its own spelling and no second one appears. Made.Here below matches nothing and is created
    // exactly as written.
    auto w = env.openTextWrite("ZIPLZH.LST");
    ASSERT_NE(w, nullptr);
    w->write("new\n");
    EXPECT_TRUE(w->close());
  }
  EXPECT_EQ(readFile("zipLZH.lst"), "new\r\n");
  EXPECT_FALSE(fileExists("ZIPLZH.LST"));
  {
    auto w = env.openTextWrite("Made.Here");
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->close());
  }
  EXPECT_TRUE(fileExists("Made.Here"));
  EXPECT_EQ(env.openTextWrite("BAD\tNAME"), nullptr);
  EXPECT_FALSE(fileExists("BAD\tNAME"));
  // A missing directory is not created along the way; the open fails.
  EXPECT_EQ(env.openTextWrite("NODIR\\X.TXT"), nullptr);
  ASSERT_EQ(::mkfifo("pipe", 0644), 0);
  EXPECT_EQ(env.openTextWrite("PIPE"), nullptr);
}

TEST(PosixEnv, AppendCreatesKeepsContentAndDropsAFinalCtrlZ) {
  ScopedTempDir dir;
  PosixEnv env;
  struct Case {
    const char* what;
    // An empty string alone cannot tell a missing file from an empty one, hence the separate flag.
    std::string before;  // "" with exists=false: no file
    bool exists;
    std::string after;
  };
  // At most one Ctrl-Z is dropped, and only as the very last byte: "OLD\x1a\x1a" loses one, keeps
  // the other and becomes "OLD\x1aNEW\r\n". The literals with a B after the mark are split because
  // a hex escape takes every hex digit that follows, and B is one.
  const std::vector<Case> cases = {
      {"missing file is created", "", false, "NEW\r\n"},
      {"empty file", "", true, "NEW\r\n"},
      {"content stays", "OLD\r\n", true, "OLD\r\nNEW\r\n"},
      {"final Ctrl-Z goes", "OLD\r\n\x1a", true, "OLD\r\nNEW\r\n"},
      {"only the last Ctrl-Z goes", "OLD\x1a\x1a", true, "OLD\x1aNEW\r\n"},
      {"a Ctrl-Z inside stays",
       "A\x1a"
       "B",
       true,
       "A\x1a"
       "BNEW\r\n"},
      {"a lone Ctrl-Z", "\x1a", true, "NEW\r\n"},
  };
  for (const Case& c : cases) {
    ::unlink("import.msg");
    if (c.exists) writeFile("import.msg", c.before);
    auto w = env.openTextAppend("IMPORT.MSG");
    ASSERT_NE(w, nullptr) << c.what;
    w->write("NEW\n");
    EXPECT_TRUE(w->close()) << c.what;
    // An existing file keeps its lower-case host name, while a created one takes the name as asked
    // for. The host tells the two apart, so both spellings are unlinked between cases.
    EXPECT_EQ(readFile(c.exists ? "import.msg" : "IMPORT.MSG"), c.after) << c.what;
    ::unlink("IMPORT.MSG");
  }
}

TEST(PosixEnv, AppendRollbackRestoresTheFileAsItWasOpened) {
  ScopedTempDir dir;
  PosixEnv env;
  writeFile("reply.msg", "FIRST\r\n\x1a");
  auto w = env.openTextAppend("REPLY.MSG");
  ASSERT_NE(w, nullptr);
  w->write(std::string(40000, 'x') + "\n");
  // Flushing first puts the long line into the file, so the rollback has to cut the file back and
  // cannot merely forget buffered text.
  ASSERT_TRUE(w->flush());
  EXPECT_TRUE(w->rollback());
  // The end mark stays removed: replies appended later must be readable.
  EXPECT_EQ(readFile("reply.msg"), "FIRST\r\n");

  auto fresh = env.openTextAppend("NEW.MSG");
  ASSERT_NE(fresh, nullptr);
  fresh->write("x\n");
  // Rolling back an append that created its file leaves that file in place, empty; it is not
  // removed.
  EXPECT_TRUE(fresh->rollback());
  EXPECT_EQ(readFile("NEW.MSG"), "");
}

TEST(PosixEnv, WritingRefusesAnythingButARegularFile) {
  ScopedTempDir dir;
  PosixEnv env;
  makeDir("adir");
  ASSERT_EQ(::mkfifo("fifo.txt", 0644), 0);
  // The link itself is an ordinary directory entry, but it leads to a device, so it must be
  // refused like /dev/null named directly.
  ASSERT_EQ(::symlink("/dev/null", "null.lnk"), 0);
  for (const char* p : {"ADIR", "FIFO.TXT", "NULL.LNK", "C:\\DEV\\FULL", "/dev/null"}) {
    EXPECT_EQ(env.openTextAppend(p), nullptr) << p;
    EXPECT_EQ(env.openTextWrite(p), nullptr) << p;
  }
}

TEST(PosixEnv, PathStateTellsMissingFromNoRegularFile) {
  ScopedTempDir dir;
  PosixEnv env;
  writeFile("bbs/export.req", "x");
  makeDir("adir");
  ASSERT_EQ(::mkfifo("fifo", 0644), 0);
  ASSERT_EQ(::symlink("bbs/export.req", "good.lnk"), 0);
  ASSERT_EQ(::symlink("gone", "broken.lnk"), 0);
  // Whatever leads nowhere counts as missing: a broken link, an absent directory, and also a path
  // that goes on below a regular file, such as BBS\EXPORT.REQ\X. kNotRegular needs something that
  // exists at the end of the path.
  const std::pair<const char*, PathState> cases[] = {
      {"BBS\\EXPORT.REQ", PathState::kRegular},
      {"GOOD.LNK", PathState::kRegular},
      {"MISSING.REQ", PathState::kMissing},
      {"NODIR\\X.REQ", PathState::kMissing},
      {"BBS\\EXPORT.REQ\\X", PathState::kMissing},
      {"BROKEN.LNK", PathState::kMissing},
      {"X\n", PathState::kMissing},
      {"ADIR", PathState::kNotRegular},
      {"FIFO", PathState::kNotRegular},
      {"/dev/null", PathState::kNotRegular},
  };
  for (const auto& [path, state] : cases) EXPECT_EQ(env.pathState(path), state) << path;
}

// A failed open says why: the reason is a value beside the missing stream.
TEST(PosixEnv, FailedOpensCarryTheirReason) {
  ScopedTempDir dir;
  makeDir("AREA");
  writeFile("LOCKED.TXT", "x");
  ::chmod("LOCKED.TXT", 0);
  // Permission bits do not stop root from reading, so the file with mode 0 opens for it. The
  // expectations on LOCKED.TXT turn on this flag.
  const bool root = ::geteuid() == 0;  // root reads every file
  PosixEnv env;
  struct Case {
    const char* what;
    Opened<TextReader> opened;
    OpenError error;
  };
  // The opens happen while this table is built, so the files and the chmod above must come before
  // it. The loop merely inspects the results.
  Case cases[] = {
      {"missing file", env.openTextRead("NONE.TXT"), OpenError::kMissing},
      {"missing directory", env.openTextRead("NODIR\\A.TXT"), OpenError::kMissing},
      {"directory", env.openTextRead("AREA"), OpenError::kNotRegular},
      {"no permission", env.openTextRead("LOCKED.TXT"),
       root ? OpenError::kNone : OpenError::kDenied},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.opened.failure().error, c.error);
    // Stream and reason must agree: the result tests true exactly when its error is kNone.
    EXPECT_EQ(static_cast<bool>(c.opened), c.error == OpenError::kNone);
  }
  EXPECT_EQ(env.openTextWrite("AREA").failure().error, OpenError::kNotRegular);
  EXPECT_EQ(env.openBytes("NONE.BIN").failure().describe(), "missing");
  EXPECT_EQ(env.openTextAppend("NODIR\\R.MSG").failure().error, OpenError::kMissing);
  EXPECT_EQ(env.openTextRead("LOCKED.TXT") == nullptr, !root);
}

TEST(OpenFailure, ErrnoValuesAndTheirTexts) {
  EXPECT_EQ(OpenFailure::fromErrno(ENOENT).error, OpenError::kMissing);
  EXPECT_EQ(OpenFailure::fromErrno(EACCES).describe(), "permission denied");
  OpenFailure io = OpenFailure::fromErrno(EIO);
  EXPECT_EQ(io.error, OpenError::kIoError);
  EXPECT_EQ(io.describe(), std::strerror(EIO));  // the system's own text
  // A null stream given without a reason still has a text to show, a general one.
  EXPECT_EQ(Opened<TextReader>(nullptr).failure().describe(), "cannot be opened");
}

TEST(PosixEnv, RemovesFilesByDosName) {
  ScopedTempDir dir;
  PosixEnv env;
  writeFile("export.req", "x");
  makeDir("sub");
  EXPECT_TRUE(env.removeFile("EXPORT.REQ"));
  EXPECT_FALSE(fileExists("export.req"));
  EXPECT_FALSE(env.removeFile("EXPORT.REQ"));
  // A directory is refused even when it is empty, as sub is here.
  EXPECT_FALSE(env.removeFile("SUB"));
  EXPECT_FALSE(env.removeFile(""));
  writeFile("a", "x");
  // The line feed is part of the name. Were it trimmed, the call would remove the file "a".
  EXPECT_FALSE(env.removeFile("A\n"));
  EXPECT_TRUE(fileExists("a"));
}

TEST(PosixEnv, FindFilesUsesTheDirectorySearch) {
  ScopedTempDir dir;
  PosixEnv env;
  writeFile("bin/prog.zip", "12345");
  // The attribute mask widens a search rather than filtering it: prog.zip is not read-only and is
  // found all the same. Its name comes back in upper case.
  auto s = env.findFiles("BIN\\*.ZIP", kAttrReadOnly);
  ASSERT_NE(s, nullptr);
  FindData d;
  ASSERT_TRUE(s->findNext(d));
  EXPECT_EQ(d.name, "PROG.ZIP");
  EXPECT_EQ(d.size, 5u);
  EXPECT_FALSE(s->findNext(d));
}

// ---- a found file opened where its search found it ----

// Puts a directory's modification time years back, so that its index is kept.
void settleDirectory(const char* path) {
  // utimensat takes the access time first and the modification time second; the latter is the one
  // that matters here.
  struct timespec when[2] = {{1000000000, 0}, {1000000000, 0}};
  // A failing ASSERT returns from this helper alone; the calling test is marked as failed but runs
  // on.
  ASSERT_EQ(::utimensat(AT_FDCWD, path, when, 0), 0);
}

// One search followed by one open, with a change in between. The fields are filled in order, so a
// case that expects an error has to give opens too, as "", to reach the last field.
struct FoundCase {
  const char* what;
  std::vector<std::pair<const char*, const char*>> files;  // host path, bytes
  const char* pattern;
  std::function<void()> change;        // between the search and the open
  const char* text;                    // what the open reads; null when it fails
  const char* opens = "area/log.txt";  // the host file it reads
  OpenError error = OpenError::kNone;
};

std::vector<FoundCase> foundCases() {
  // Gives a function that renames a second file over the first, so the name leads to a different
  // file and not to the old one with new bytes. It keeps just the pointer, which is fine for
  // string literals, as they last as long as the program.
  auto replaceWith = [](const char* bytes) {
    return [bytes] {
      writeFile("area/next", bytes);
      ASSERT_EQ(::rename("area/next", "area/log.txt"), 0);
    };
  };
  return {
      {"a name found ignoring case",
       {{"area/Log.Txt", "one\r\n"}},
       "AREA\\LOG.TXT",
       [] {},
       "one\n",
       "area/Log.Txt"},
      {"the exact spelling before the others",
       {{"area/log.txt", "lower\r\n"}, {"area/LOG.TXT", "upper\r\n"}},
       "AREA\\LOG.TXT",
       [] {},
       "upper\n",
       "area/LOG.TXT"},
      {"a wildcard's first match",
       {{"area/b.txt", "b"}, {"area/a.txt", "a"}},
       "AREA\\?.TXT",
       [] {},
       "a",
       "area/a.txt"},
      {"a file replaced after the search",
       {{"area/log.txt", "old\r\n"}},
       "AREA\\LOG.TXT",
       replaceWith("new, and longer\r\n"),
       "new, and longer\n"},
      {"a file that grew after the search",
       {{"area/log.txt", "one\r\n"}},
       "AREA\\LOG.TXT",
       [] { writeFile("area/log.txt", "one\r\ntwo\r\n"); },
       "one\ntwo\n"},
      {"a file removed after the search",
       {{"area/log.txt", "one\r\n"}},
       "AREA\\LOG.TXT",
       [] { ASSERT_EQ(::unlink("area/log.txt"), 0); },
       nullptr,
       "",
       OpenError::kMissing},
      {"a directory in place of the file",
       {{"area/log.txt", "one\r\n"}},
       "AREA\\LOG.TXT",
       [] {
         ASSERT_EQ(::unlink("area/log.txt"), 0);
         makeDir("area/log.txt");
       },
       nullptr,
       "",
       OpenError::kNotRegular},
      {"a FIFO in place of the file (never blocks)",
       {{"area/log.txt", "one\r\n"}},
       "AREA\\LOG.TXT",
       [] {
         // The name is the same but its type has changed since the search, so the type must be
         // checked at the open; what the search saw is no longer enough.
         ASSERT_EQ(::unlink("area/log.txt"), 0);
         ASSERT_EQ(::mkfifo("area/log.txt", 0644), 0);
       },
       nullptr,
       "",
       OpenError::kNotRegular},
      {"an area that is a link",
       {{"real/area/log.txt", "linked\r\n"}},
       "LINKED\\LOG.TXT",
       [] {},
       "linked\n",
       "real/area/log.txt"},
  };
}

TEST(PosixEnv, FoundFileOpensWhereTheSearchFoundIt) {
  // Each case runs with a directory old enough to be indexed and with a fresh one, as both ways
  // must give the same result.
  for (bool settled : {false, true}) {
    for (const FoundCase& c : foundCases()) {
      SCOPED_TRACE(std::string(c.what) + (settled ? ", indexed area" : ", area read afresh"));
      ScopedTempDir dir;
      makeDir("area");
      makeDir("real/area");
      for (const auto& [path, bytes] : c.files) writeFile(path, bytes);
      ASSERT_EQ(::symlink("real/area", "linked"), 0);
      // This has to follow the writing of the files: adding a name to a directory sets its
      // modification time to the present and would undo the settling.
      if (settled) {
        settleDirectory("area");
        settleDirectory("real/area");
      }
      PosixEnv env;
      std::unique_ptr<DirSearch> search = env.findFiles(c.pattern, kAttrReadOnly);
      FindData entry;
      ASSERT_TRUE(search->findNext(entry));
      FoundPlace place = search->placeOfLast();
      ASSERT_FALSE(place.empty());
      search.reset();  // the place outlives its search
      c.change();
      // The name comes from the entry found, not from the pattern: for AREA\?.TXT it is A.TXT, the
      // first match, although b.txt was written first.
      std::string path = std::string(splitDosPath(c.pattern).dir) + entry.name.str();
      Opened<TextReader> opened = env.openFoundText(place, path);
      EXPECT_EQ(opened.failure().error, c.error);
      if (c.text == nullptr) {
        EXPECT_EQ(opened, nullptr);
        continue;
      }
      ASSERT_NE(opened, nullptr);
      // Bytes added after the open are not read: the length at opening counts.
      std::ofstream(c.opens, std::ios::app) << "after the open\r\n";
      // The temporary stream above was closed at the end of its statement, so the extra line is
      // already in the file when reading starts.
      EXPECT_EQ(readAllText(*opened), c.text);
    }
  }
}

TEST(PosixEnv, FoundFileWithoutAPlaceIsOpenedByItsPath) {
  ScopedTempDir dir;
  PosixEnv env;
  writeFile("area/log.txt", "one\r\n");
  Opened<TextReader> opened = env.openFoundText(FoundPlace{}, "AREA\\LOG.TXT");
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(readAllText(*opened), "one\n");
  EXPECT_EQ(env.openFoundText(FoundPlace{}, "AREA\\NONE.TXT").failure().error, OpenError::kMissing);
}

TEST(PosixEnv, SearchesSeeWhatAnotherProgramPutsInTheSameSecond) {
  // An area, indexed or too young for that, changed twice in a row by
  // another program: each new file is found and opened at once.
  for (bool settled : {false, true}) {
    SCOPED_TRACE(settled ? "indexed area" : "young area");
    ScopedTempDir dir;
    writeFile("area/a.txt", "a");
    if (settled) settleDirectory("area");
    PosixEnv env;
    for (const char* name : {"A.TXT", "B.TXT", "C.TXT"}) {
      SCOPED_TRACE(name);
      // Adding 32 turns an ASCII capital into its small letter: 'A' is 65 and 'a' is 97, so A.TXT
      // is written as area/a.txt.
      std::string host = "area/" + std::string(1, static_cast<char>(name[0] + 32)) + ".txt";
      // Each file holds its own DOS name, so the text read shows which file was opened. The first
      // round rewrites a.txt, which leaves the directory's modification time alone; the next two
      // add names and so change it.
      writeFile(host, name);
      std::unique_ptr<DirSearch> search =
          env.findFiles(std::string("AREA\\") + name, kAttrReadOnly);
      FindData entry;
      ASSERT_TRUE(search->findNext(entry));
      EXPECT_EQ(entry.name, name);
      Opened<TextReader> opened =
          env.openFoundText(search->placeOfLast(), std::string("AREA\\") + name);
      ASSERT_NE(opened, nullptr);
      EXPECT_EQ(readAllText(*opened), name);
    }
  }
}

// ---- a file read again and again ----

std::string rereadText(PosixEnv& env, const char* dosPath, OpenError* error = nullptr) {
  Opened<TextReader> r = env.openTextReread(dosPath);
  if (error != nullptr) *error = r.failure().error;
  // "(none)" stands for a failed open, so that it cannot be mistaken for an empty file.
  return r ? readAllText(*r) : "(none)";
}

TEST(PosixEnv, FileReadAgainIsReadAfreshEveryTime) {
  ScopedTempDir dir;
  // One env serves all the steps, since what it remembers from the step before is what could make
  // the next answer stale.
  PosixEnv env;
  const bool root = ::geteuid() == 0;  // root reads every file
  writeFile("TOLBEK.CNF", "one\r\n");
  struct Step {
    const char* what;
    std::function<void()> change;
    std::string text;
    OpenError error = OpenError::kNone;
  };
  // The steps build on each other, so their order matters: "readable again" expects the "five"
  // left by "replaced". Taking away the permission is a case of its own, because a descriptor that
  // is already open could still read the file; the open must be refused nonetheless.
  const Step steps[] = {
      {"first read", [] {}, "one\n"},
      {"read again unchanged", [] {}, "one\n"},
      // Within the same second, same length: only the bytes tell.
      {"rewritten in place", [] { writeFile("TOLBEK.CNF", "two\r\n"); }, "two\n"},
      {"grown", [] { writeFile("TOLBEK.CNF", "two\r\nthree\r\n"); }, "two\nthree\n"},
      {"shrunk", [] { writeFile("TOLBEK.CNF", "4\r\n"); }, "4\n"},
      {"replaced",
       [] {
         writeFile("next", "five\r\n");
         ASSERT_EQ(::rename("next", "TOLBEK.CNF"), 0);
       },
       "five\n"},
      {"made unreadable", [] { ASSERT_EQ(::chmod("TOLBEK.CNF", 0), 0); },
       root ? "five\n" : "(none)", root ? OpenError::kNone : OpenError::kDenied},
      {"readable again", [] { ASSERT_EQ(::chmod("TOLBEK.CNF", 0644), 0); }, "five\n"},
      {"removed", [] { ASSERT_EQ(::unlink("TOLBEK.CNF"), 0); }, "(none)", OpenError::kMissing},
      {"back under another case", [] { writeFile("tolbek.cnf", "six\r\n"); }, "six\n"},
      {"a link to another file",
       [] {
         // tolbek.cnf from the step before is still there. The link has the exact spelling and
         // therefore wins, giving "seven" and not "six".
         writeFile("other.cnf", "seven\r\n");
         ASSERT_EQ(::symlink("other.cnf", "TOLBEK.CNF"), 0);
       },
       "seven\n"},
      {"a directory",
       [] {
         // This unlink takes away the link, not other.cnf behind it. The lower-case file goes as
         // well, leaving the directory as the one match for the name.
         ASSERT_EQ(::unlink("TOLBEK.CNF"), 0);
         ASSERT_EQ(::unlink("tolbek.cnf"), 0);
         makeDir("TOLBEK.CNF");
       },
       "(none)", OpenError::kNotRegular},
      {"a FIFO (never blocks)",
       [] {
         ASSERT_EQ(::rmdir("TOLBEK.CNF"), 0);
         ASSERT_EQ(::mkfifo("TOLBEK.CNF", 0644), 0);
       },
       "(none)", OpenError::kNotRegular},
      {"a file again",
       [] {
         ASSERT_EQ(::unlink("TOLBEK.CNF"), 0);
         writeFile("TOLBEK.CNF", "eight\r\n");
       },
       "eight\n"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    OpenError error;
    EXPECT_EQ(rereadText(env, "TOLBEK.CNF", &error), step.text);
    EXPECT_EQ(error, step.error);
  }
}

TEST(PosixEnv, FileReadAgainStaysReadableWhileItIsReplaced) {
  ScopedTempDir dir;
  PosixEnv env;
  writeFile("TOLBEK.CNF", "old\r\n");
  (void)rereadText(env, "TOLBEK.CNF");
  // This reader is held open across the replacement. The rename gives the name to another file,
  // but the old one lives on for as long as a descriptor refers to it.
  Opened<TextReader> before = env.openTextReread("TOLBEK.CNF");
  ASSERT_NE(before, nullptr);
  writeFile("next", "new\r\n");
  ASSERT_EQ(::rename("next", "TOLBEK.CNF"), 0);
  EXPECT_EQ(rereadText(env, "TOLBEK.CNF"), "new\n");
  EXPECT_EQ(readAllText(*before), "old\n");  // the file it was opened on
  // Paths with a directory part, or odd ones, are opened as ever.
  writeFile("sub/a.cnf", "a\r\n");
  EXPECT_EQ(rereadText(env, "SUB\\A.CNF"), "a\n");
  EXPECT_EQ(rereadText(env, "SUB\\A.CNF"), "a\n");
  EXPECT_EQ(rereadText(env, "TOLBEK.CNF\n"), "(none)");
  EXPECT_EQ(rereadText(env, ""), "(none)");
}

TEST(PosixEnv, ConsoleIsStandardOutputWithTheDosLineEnd) {
  ScopedTempDir dir;
  // Empties stdio's buffer while descriptor 1 still leads to the real output; otherwise earlier
  // test output could end up in console.out.
  std::fflush(stdout);
  int saved = ::dup(1);
  int file = ::open("console.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::dup2(file, 1), 1);
  // Lives outside the block because it is compared after descriptor 1 is restored. While output is
  // redirected the checks are EXPECTs: an ASSERT would return at once and leave the rest of the
  // run writing to console.out.
  std::string seen;
  {
    PosixEnv env;
    env.console().printf("\n%s by %s\n", "PROG.ZIP", "N0CALL");
    // Control bytes go out as they are; the line feed alone is expanded, to "\r\n". A lone "\r",
    // as written further down, gains nothing.
    env.console().write("\x08=\x10");
    seen = readFile("console.out");  // there already, not held in a buffer
    env.console().write("bare CR\r");
    EXPECT_TRUE(env.console().close());
    env.console().write("after close\n");  // the console stays usable
  }
  ::dup2(saved, 1);
  ::close(saved);
  ::close(file);
  EXPECT_EQ(seen, "\r\nPROG.ZIP by N0CALL\r\n\x08=\x10");
  // The literal is split after \x10 because the "ba" of "bare" would otherwise be read as further
  // hex digits.
  EXPECT_EQ(readFile("console.out"),
            "\r\nPROG.ZIP by N0CALL\r\n\x08=\x10"
            "bare CR\rafter close\r\n");
}

TEST(PosixEnv, TodayIsFixedOrLocal) {
  PosixEnv fixed(CalendarDate{2024, 12, 21});
  CalendarDate d = fixed.today();
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 12);
  EXPECT_EQ(d.day, 21);

  PosixEnv local;
  // The clock is read before today() is called, so the year from the env can be equal or later,
  // but not earlier, even when the year turns in between.
  std::time_t now = std::time(nullptr);
  struct tm t;
  ASSERT_NE(localtime_r(&now, &t), nullptr);
  CalendarDate l = local.today();
  // Allow for midnight passing between the two readings.
  EXPECT_GE(l.year, t.tm_year + 1900);
  EXPECT_GE(l.month, 1);
  EXPECT_LE(l.month, 12);
}

TEST(PosixEnv, FixedDateComesFromTheEnvironment) {
  struct Case {
    const char* value;  // nullptr: unset
    bool valid;
    CalendarDate date;
  };
  // The day is checked against its month and the leap year rule: 2000 divides by 400 and has a
  // February 29, 1900 divides by 100 but not by 400 and has none. The form is strict too, so
  // one-digit months and trailing spaces are refused.
  const std::vector<Case> cases = {
      {"2024-12-21", true, {2024, 12, 21}},
      {"1980-01-01", true, {1980, 1, 1}},
      {"2024-02-29", true, {2024, 2, 29}},
      {"2023-02-29", false, {}},
      {"2000-02-29", true, {2000, 2, 29}},
      {"1900-02-29", false, {}},
      {"2024-13-01", false, {}},
      {"2024-04-31", false, {}},
      {"2024-00-10", false, {}},
      {"2024-1-01", false, {}},
      {"2024-01-01 ", false, {}},
      {"2024/01/01", false, {}},
      {"", false, {}},
      {nullptr, false, {}},
  };
  const char* saved = ::getenv("TOLBEK_DATE");
  // The value is copied because setenv and unsetenv may invalidate the pointer from getenv.
  // Afterwards the pointer merely tells whether the variable was set at all.
  std::string keep = saved ? saved : "";
  for (const Case& c : cases) {
    if (c.value) {
      ::setenv("TOLBEK_DATE", c.value, 1);
    } else {
      ::unsetenv("TOLBEK_DATE");
    }
    auto d = fixedDateFromEnvironment();
    ASSERT_EQ(d.has_value(), c.valid) << (c.value ? c.value : "(unset)");
    if (d) {
      EXPECT_EQ(d->year, c.date.year);
      EXPECT_EQ(d->month, c.date.month);
      EXPECT_EQ(d->day, c.date.day);
    }
  }
  if (saved) {
    ::setenv("TOLBEK_DATE", keep.c_str(), 1);
  } else {
    ::unsetenv("TOLBEK_DATE");
  }
}

TEST(PosixEnv, ClockIsFixedOrReal) {
  PosixEnv fixed(std::nullopt, int64_t{1735000000});
  EXPECT_EQ(fixed.now(), 1735000000);
  PosixEnv real;
  // The env's reading is taken between two readings of the system clock and must lie within them,
  // so no tolerance has to be guessed.
  int64_t before = static_cast<int64_t>(std::time(nullptr));
  int64_t seen = real.now();
  EXPECT_GE(seen, before);
  EXPECT_LE(seen, static_cast<int64_t>(std::time(nullptr)));
}

TEST(PosixEnv, FixedClockComesFromTheEnvironment) {
  // Zero is a valid clock and must come back as a value, distinct from the nullopt of an unset or
  // malformed variable.
  const struct {
    const char* value;  // nullptr: unset
    std::optional<int64_t> clock;
  } cases[] = {
      {"1735000000", 1735000000}, {"0", 0},
      {"", std::nullopt},         {"-5", std::nullopt},
      {"12x", std::nullopt},      {"1735000000 ", std::nullopt},
      {nullptr, std::nullopt},
  };
  const char* saved = ::getenv("TOLBEK_CLOCK");
  std::string keep = saved ? saved : "";
  for (const auto& c : cases) {
    if (c.value) {
      ::setenv("TOLBEK_CLOCK", c.value, 1);
    } else {
      ::unsetenv("TOLBEK_CLOCK");
    }
    EXPECT_EQ(fixedClockFromEnvironment(), c.clock) << (c.value ? c.value : "(unset)");
  }
  if (saved) {
    ::setenv("TOLBEK_CLOCK", keep.c_str(), 1);
  } else {
    ::unsetenv("TOLBEK_CLOCK");
  }
}

TEST(PosixEnv, ScratchDirectoriesAreHiddenFreshAndRemoved) {
  ScopedTempDir dir;
  PosixEnv env;
  writeFile("keep.r95", "real");
  // An empty prefix means the current directory. Asking twice the same way must give two different
  // directories.
  std::string a = env.makeScratchDir("");
  std::string b = env.makeScratchDir("");
  ASSERT_FALSE(a.empty());
  ASSERT_NE(a, b);
  EXPECT_EQ(a[0], '.');
  EXPECT_EQ(a.back(), '/');
  // Files go in through DOS paths and the directory stays out of searches.
  {
    // The returned prefix ends in a separator, so a file name is simply appended to it.
    auto w = env.openTextWrite(a + "PROG.R95");
    ASSERT_NE(w, nullptr);
    w->write("encoded\n");
    EXPECT_TRUE(w->close());
  }
  auto s = env.findFiles(a + "*.*", 0);
  FindData d;
  ASSERT_TRUE(s->findNext(d));
  EXPECT_EQ(d.name, "PROG.R95");
  // Directories are asked for explicitly, so the scratch ones are missing from the result because
  // they are hidden and not because of their type.
  auto top = env.findFiles("*.*", kAttrReadOnly | kAttrDirectory);
  std::vector<std::string> names;
  while (top->findNext(d)) names.push_back(d.name.str());
  EXPECT_EQ(names, (std::vector<std::string>{".", "..", "KEEP.R95"}));

  env.removeScratchDir(a);
  EXPECT_FALSE(fileExists(a));
  EXPECT_TRUE(fileExists(b));
  env.removeScratchDir(b.substr(0, b.size() - 1));  // without its final separator too
  EXPECT_FALSE(fileExists(b));
  // Never anything it did not make.
  makeDir("area");
  writeFile("area/file", "x");
  // The path matches an existing directory ignoring case, but its name is not that of a scratch
  // directory, so it must survive with its content.
  env.removeScratchDir("AREA/");
  EXPECT_TRUE(fileExists("area/file"));
  EXPECT_EQ(readFile("keep.r95"), "real");
}

TEST(PosixEnv, ScratchDirectoryFailsCleanlyWhereNothingCanBeMade) {
  if (::geteuid() == 0) GTEST_SKIP() << "root writes into every directory";
  ScopedTempDir dir;
  makeDir("locked");
  // The test enters the directory before locking it, since an empty prefix makes scratch
  // directories in the current one. Mode 0555 still allows listing and entering, but no new names.
  ASSERT_EQ(::chdir("locked"), 0);
  ASSERT_EQ(::chmod(".", 0555), 0);
  PosixEnv env;
  EXPECT_EQ(env.makeScratchDir(""), "");
  // Steps back out, so that the temporary directory is not cleaned up from inside the locked one.
  ASSERT_EQ(::chdir(".."), 0);
}

}  // namespace
}  // namespace tolbek
