// The platform pieces that keep a run whole across stops and crashes, on a
// real temporary directory: the stage of one request's replies, the record
// file rewritten in place, the cut back that touches only the file it was
// meant for, and the run's scratch directories.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/env.h"
#include "platform/posix_env.h"
#include "support/station.h"

namespace tolbek {
namespace {

using testing::fileExists;
using testing::readFile;
using testing::ScopedTempDir;
using testing::writeFile;

TEST(StageFile, HoldsOnlyTheLatestRequestAndCopiesItUnchanged) {
  ScopedTempDir dir;
  PosixEnv env;
  std::unique_ptr<StageFile> stage = env.createStageFile("STAGE");
  ASSERT_TRUE(stage);
  EXPECT_FALSE(env.createStageFile("STAGE")) << "an existing stage is never taken over";

  std::unique_ptr<TextWriter> first = stage->restart();
  first->write(std::string(70000, 'a') + "\n");  // larger than one buffer
  ASSERT_TRUE(first->close());
  std::unique_ptr<TextWriter> second = stage->restart();
  second->write("SP N0CALL < TOLBEK\nshort\n/EX\n");
  ASSERT_TRUE(second->close());
  EXPECT_EQ(stage->size(), 32u);

  writeFile("REPLY.MSG", "earlier\r\n");
  std::unique_ptr<TextWriter> reply = env.openTextAppend("REPLY.MSG");
  ASSERT_TRUE(stage->copyTo(*reply));
  ASSERT_TRUE(reply->close());
  // The staged CR LF stay as they are: no line feed is turned twice.
  EXPECT_EQ(readFile("REPLY.MSG"), "earlier\r\nSP N0CALL < TOLBEK\r\nshort\r\n/EX\r\n");
}

TEST(RecordFile, KeepsTheLastRecordWholeAcrossOpens) {
  ScopedTempDir dir;
  PosixEnv env;
  FileIdentity id;
  {
    std::unique_ptr<RecordFile> record = env.openRecordFile(".record");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->previous(), "");
    ASSERT_TRUE(record->store("a long first record\n"));
    ASSERT_TRUE(record->store("second\n"));
    EXPECT_FALSE(record->store(std::string(RecordFile::kRoom + 1, 'x')));
    id = record->identity();
  }
  std::unique_ptr<RecordFile> again = env.openRecordFile(".record");
  ASSERT_TRUE(again);
  EXPECT_EQ(again->previous(), "second\n" + std::string(RecordFile::kRoom - 7, ' '));
  EXPECT_TRUE(again->identity().sameFile(id));
}

TEST(CutFile, CutsOnlyTheFileItWasMeantFor) {
  ScopedTempDir dir;
  PosixEnv env;
  writeFile("REPLY.MSG", "whole\r\nhalf a mess");
  std::optional<FileIdentity> id = env.identifyFile("reply.msg");
  ASSERT_TRUE(id);
  EXPECT_EQ(id->size, 18u);
  EXPECT_TRUE(env.cutFile("REPLY.MSG", *id, 7));
  EXPECT_EQ(readFile("REPLY.MSG"), "whole\r\n");
  EXPECT_TRUE(env.cutFile("REPLY.MSG", *id, 100)) << "a shorter file is left as it is";
  EXPECT_EQ(readFile("REPLY.MSG"), "whole\r\n");

  // Another file under the same name (the BBS took the first away).
  std::filesystem::rename("REPLY.MSG", "TAKEN.MSG");
  writeFile("REPLY.MSG", "new replies\r\n");
  EXPECT_FALSE(env.cutFile("REPLY.MSG", *id, 2));
  EXPECT_EQ(readFile("REPLY.MSG"), "new replies\r\n");
  EXPECT_FALSE(env.identifyFile("MISSING.MSG"));
}

TEST(ScratchDirs, NamedOnesNestAndGoWithAllTheyHold) {
  ScopedTempDir dir;
  PosixEnv env;
  EXPECT_FALSE(env.makeNamedScratchDir("AREA/")) << "only names of the scratch stem";
  ASSERT_TRUE(env.makeNamedScratchDir(".tolbek-1f/"));
  EXPECT_FALSE(env.makeNamedScratchDir(".tolbek-1f/")) << "never one that exists";
  std::string inner = env.makeScratchDir(".tolbek-1f/");
  ASSERT_FALSE(inner.empty());
  EXPECT_EQ(inner.rfind(".tolbek-1f/.tolbek-", 0), 0u) << inner;
  writeFile(inner + "PROG.R95", "encoded");
  writeFile("KEEP/VALUABLE.TXT", "keep me");
  ASSERT_EQ(::symlink("../../KEEP", (inner + "LINK").c_str()), 0);

  env.removeScratchDir(".tolbek-1f/");
  EXPECT_FALSE(fileExists(".tolbek-1f"));
  EXPECT_EQ(readFile("KEEP/VALUABLE.TXT"), "keep me") << "a link inside is never followed";
}

}  // namespace
}  // namespace tolbek
