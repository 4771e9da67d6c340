// Fuzz target: the LZH member walk (listLzhMembers) on arbitrary bytes.
#include "listing/archive_members.h"
#include "member_walk_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tolbek::fuzzing::enterFuzzDirectory("tolbek-fuzz-lzh");
  tolbek::fuzzing::fuzzMemberWalk(data, size, "FUZZ.LZH", tolbek::ArchiveKind::kLzh);
  return 0;
}
