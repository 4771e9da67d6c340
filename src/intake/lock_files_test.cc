// The names of lock files: the typed last component with its extension
// replaced by "lck", in the case of the typed name, in the directory as found.
#include "intake/lock_files.h"

#include <gtest/gtest.h>

namespace tolbek {
namespace {

TEST(LockFiles, NameIsTheTypedNameWithItsExtensionReplaced) {
  const struct {
    const char* path;   // as loaded (upper-cased)
    const char* typed;  // as typed in TOLBEK.CNF
    const char* lock;
  } cases[] = {
      {"EXPORT.REQ", "EXPORT.REQ", "EXPORT.LCK"},
      {"TOLBEK.REQ", "tolbek.req", "tolbek.lck"},
      {"/VAR/AX25/FBB/MAIL/MAIL.IN", "/var/ax25/fbb/mail/mail.in", "/VAR/AX25/FBB/MAIL/mail.lck"},
      {"C:\\BBS\\MAIL.IN", "C:\\BBS\\Mail.In", "C:\\BBS\\Mail.lck"},
      {"IMPORT", "IMPORT", "IMPORT.LCK"},
      {"A.B.C", "a.b.c", "a.b.lck"},
      {"DIR.X\\FILE", "dir.x\\FILE", "DIR.X\\FILE.LCK"},
  };
  for (const auto& c : cases) EXPECT_EQ(lockFileOf(c.path, c.typed).view(), c.lock) << c.typed;
}

}  // namespace
}  // namespace tolbek
