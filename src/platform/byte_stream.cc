// The raw byte streams: ByteReader reads with forward seeks (also past the
// end of the file), ByteWriter writes with a buffer and keeps the first failure.
#include <unistd.h>

#include <cstdint>

#include "platform/env.h"

namespace tolbek {

ByteReader::ByteReader(int fd) : source_(fd), ended_(fd < 0) {}

bool ByteReader::fill() {
  if (source_.fill()) return true;
  ended_ = true;
  return false;
}

int ByteReader::readByte() {
  if (source_.available() == 0 && !fill()) return -1;
  unsigned char c = static_cast<unsigned char>(*source_.data());
  source_.take(1);
  return c;
}

std::size_t ByteReader::read(uint8_t* out, std::size_t n) {
  std::size_t done = source_.read(reinterpret_cast<char*>(out), n);
  if (done < n) ended_ = true;
  return done;
}

void ByteReader::skip(uint64_t n) {
  // Nowhere to go: every later read meets the end.
  if (!source_.skip(n)) source_.close();
}

ByteWriter::ByteWriter(int fd) : sink_(fd, false) {}

ByteWriter::~ByteWriter() { (void)close(); }  // a failure here has no one to tell

void ByteWriter::write(const uint8_t* data, std::size_t n) {
  if (sink_.fd() < 0) sink_.fail();  // written after close(): lost
  sink_.write(reinterpret_cast<const char*>(data), n);
}

bool ByteWriter::close() {
  const int fd = sink_.fd();
  if (fd < 0) return ok();
  (void)sink_.flush();  // ok() tells the outcome
  if (::close(fd) != 0) sink_.fail();
  sink_.detach();
  return ok();
}

}  // namespace tolbek
