// ForwardingEnv passes every call to another Env; a fault-injection test
// derives from it and overrides the calls it wants to break.
#pragma once

#include "platform/env.h"

namespace tolbek::testing {

// Overrides in a derived class take effect only for calls made through the wrapper: a call that
// the target makes on itself goes to the target's own method. What is not overridden behaves as in
// the target, including its return values and failures.
class ForwardingEnv : public Env {
 public:
  // Keeps a reference and owns nothing, so the target must be constructed first and outlive this
  // object. CapturingEnv gets that order by naming PosixEnvHolder as its first base.
  explicit ForwardingEnv(Env& target) : target_(target) {}

  PathState pathState(std::string_view p) override { return target_.pathState(p); }
  Opened<TextReader> openTextRead(std::string_view p) override { return target_.openTextRead(p); }
  Opened<TextWriter> openTextWrite(std::string_view p) override { return target_.openTextWrite(p); }
  Opened<TextWriter> openTextAppend(std::string_view p) override {
    return target_.openTextAppend(p);
  }
  Opened<ByteReader> openBytes(std::string_view p) override { return target_.openBytes(p); }
  std::unique_ptr<DirSearch> findFiles(std::string_view p, uint8_t a) override {
    return target_.findFiles(p, a);
  }
  bool removeFile(std::string_view p) override { return target_.removeFile(p); }
  CalendarDate today() override { return target_.today(); }
  int64_t now() override { return target_.now(); }
  // Hands out the target's own writer, so output lands on its console unless a derived class
  // overrides this, as CapturingEnv and ArrangedEnv do.
  TextWriter& console() override { return target_.console(); }
  std::string makeScratchDir(std::string_view p) override { return target_.makeScratchDir(p); }
  bool makeNamedScratchDir(std::string_view p) override { return target_.makeNamedScratchDir(p); }
  void removeScratchDir(std::string_view p) override { target_.removeScratchDir(p); }
  Opened<StageFile> createStageFile(std::string_view p) override {
    return target_.createStageFile(p);
  }
  Opened<RecordFile> openRecordFile(std::string_view p) override {
    return target_.openRecordFile(p);
  }
  std::optional<FileIdentity> identifyFile(std::string_view p) override {
    return target_.identifyFile(p);
  }
  bool cutFile(std::string_view p, const FileIdentity& expected, uint64_t length) override {
    return target_.cutFile(p, expected, length);
  }
  bool syncFile(std::string_view p) override { return target_.syncFile(p); }
  bool syncDirectoryOf(std::string_view p) override { return target_.syncDirectoryOf(p); }
  LockTry takeLockFile(std::string_view p) override { return target_.takeLockFile(p); }
  void releaseLockFile(std::string_view p) override { target_.releaseLockFile(p); }
  void pause(unsigned ms) override { target_.pause(ms); }
  void watchStopSignals() override { target_.watchStopSignals(); }
  int stopSignal() override { return target_.stopSignal(); }

 protected:
  // Protected so that an override can do its own work and then pass the call on, as
  // ArrangedEnv::openBytes does after noting the path. It must call through target_, since calling
  // its own method again would recurse without end.
  Env& target_;
};

}  // namespace tolbek::testing
