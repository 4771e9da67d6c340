// Where the decoder's rebuilt files go, and the report of what became of
// each: a FileSink makes new files only (never over an existing one, never
// outside its directory), and writeDecodedFiles writes every complete file
// with a plain name through it and gives one report line per file found.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "transfer/decoder.h"

namespace tolbek {

class Env;

/// True for a name that can only mean a file in the output directory: 1 to
/// 64 printable ASCII characters, none of / \ : * ? " < > |, not beginning
/// with '.', and no "..".
bool isPlainFileName(std::string_view name);

enum class CreateResult { kWritten, kExists, kFailed };

/// Where rebuilt files go.
class FileSink {
 public:
  virtual ~FileSink() = default;
  /// Makes a new file of the name with the bytes; never replaces a file.
  /// A file that cannot be written in full is removed again.
  virtual CreateResult create(const std::string& name, std::string_view data) = 0;
};

/// A FileSink on a host directory, through the Env's host-path functions.
class HostDirectorySink : public FileSink {
 public:
  HostDirectorySink(Env& env, std::string directory);
  CreateResult create(const std::string& name, std::string_view data) override;

 private:
  Env& env_;
  std::string directory_;
};

struct WriteSummary {
  std::vector<std::string> lines;  // one per file: name, size, OK or the fault
  bool allRebuilt = true;          // every file complete and written
};

/// Writes every complete file with a plain name through the sink and gives
/// one report line per file. A file found twice with the same bytes is
/// written once.
WriteSummary writeDecodedFiles(const std::vector<DecodedFile>& files, FileSink& sink);

}  // namespace tolbek
