// ForwardingEnv passes every call to another Env; a fault-injection test
// derives from it and overrides the calls it wants to break.
#pragma once

#include "platform/env.h"

namespace tolbek::testing {

class ForwardingEnv : public Env {
 public:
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
  TextWriter& console() override { return target_.console(); }
  std::string makeScratchDir() override { return target_.makeScratchDir(); }
  void removeScratchDir(std::string_view p) override { target_.removeScratchDir(p); }
  Opened<ByteReader> openHostBytes(const std::string& p) override {
    return target_.openHostBytes(p);
  }
  Opened<ByteWriter> createHostFile(const std::string& p) override {
    return target_.createHostFile(p);
  }
  bool removeHostFile(const std::string& p) override { return target_.removeHostFile(p); }

 protected:
  Env& target_;
};

}  // namespace tolbek::testing
