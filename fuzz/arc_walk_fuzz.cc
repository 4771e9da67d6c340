// Fuzz target: the ARC member walk (listArcMembers) on arbitrary bytes.
#include "listing/archive_members.h"
#include "member_walk_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tolbek::fuzzing::enterFuzzDirectory("tolbek-fuzz-arc");
  tolbek::fuzzing::fuzzMemberWalk(data, size, "FUZZ.ARC", tolbek::ArchiveKind::kArc);
  return 0;
}
