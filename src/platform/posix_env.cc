#include "platform/posix_env.h"
// stub
namespace tolbek { std::optional<CalendarDate> fixedDateFromEnvironment() { return std::nullopt; }
PosixEnv::PosixEnv(std::optional<CalendarDate> d) : fixedToday_(d), console_(1, -1, false) {}
PosixEnv::~PosixEnv() {}
std::unique_ptr<TextReader> PosixEnv::openTextRead(std::string_view) { return nullptr; }
std::unique_ptr<TextWriter> PosixEnv::openTextWrite(std::string_view) { return nullptr; }
std::unique_ptr<TextWriter> PosixEnv::openTextAppend(std::string_view) { return nullptr; }
std::unique_ptr<ByteReader> PosixEnv::openBytes(std::string_view) { return nullptr; }
std::unique_ptr<DirSearch> PosixEnv::findFiles(std::string_view, uint8_t) { return nullptr; }
bool PosixEnv::removeFile(std::string_view) { return false; }
CalendarDate PosixEnv::today() { return {}; }
TextWriter& PosixEnv::console() { return console_; }
std::string PosixEnv::makeScratchDir() { return ""; }
void PosixEnv::removeScratchDir(std::string_view) {}
std::unique_ptr<ByteReader> PosixEnv::openHostBytes(const std::string&) { return nullptr; }
std::unique_ptr<ByteWriter> PosixEnv::createHostFile(const std::string&) { return nullptr; }
bool PosixEnv::removeHostFile(const std::string&) { return false; }
TextWriter::TextWriter(int fd, long long s, bool o) : fd_(fd), startLength_(s), ownsFd_(o) {}
TextWriter::~TextWriter() {}
}
namespace tolbek { TextReader::~TextReader() {} }
