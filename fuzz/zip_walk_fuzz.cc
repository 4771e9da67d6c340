// Fuzz target: the ZIP member walk (listZipMembers) on arbitrary bytes.
#include "listing/archive_members.h"
#include "member_walk_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tolbek::fuzzing::enterFuzzDirectory("tolbek-fuzz-zip");
  tolbek::fuzzing::fuzzMemberWalk(data, size, "FUZZ.ZIP", tolbek::ArchiveKind::kZip);
  return 0;
}
