// Where the decoder's rebuilt files go, and the report of what became of
// each. A FileSink makes new files only, never outside its directory and
// never over an existing file unless told to replace; writeFoundFiles
// streams every file that can be rebuilt and has a plain name into it and
// gives one report line per file found: rebuilt, or the problem with its
// reason.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/capture_text.h"
#include "transfer/decoder.h"

namespace tolbek {

/// True for a name that can only mean a file in the output directory: 1 to
/// 64 printable ASCII characters, none of / \ : * ? " < > |, not beginning
/// with '.', and no "..".
bool isPlainFileName(std::string_view name);

enum class CreateResult { kWritten, kExists, kFailed };

/// A file being made by a FileSink: it takes the bytes, and only finish()
/// gives it its name. Dropped without finish(), it leaves nothing behind.
class NewFile : public ByteSink {
 public:
  /// Why the last write failed.
  virtual const std::string& error() const = 0;
  /// Gives the file its name; kFailed with the reason in error.
  [[nodiscard]] virtual CreateResult finish(const std::string& name, std::string& error) = 0;
};

class FileSink {
 public:
  virtual ~FileSink() = default;
  /// Starts a new file; null with the reason when none can be made.
  virtual std::unique_ptr<NewFile> begin(std::string& error) = 0;
  /// Opens a file this sink has written, to compare it; null when it cannot.
  virtual std::unique_ptr<CaptureText> reopen(const std::string& name, std::string& error) = 0;
  /// Makes a whole file of the bytes at once.
  CreateResult create(const std::string& name, std::string_view data, std::string& error);
};

/// A FileSink on a host directory. Without replace it never replaces a
/// file; with it an existing file (or link) of the name is replaced, never
/// a directory, and never written through.
class HostDirectorySink : public FileSink {
 public:
  explicit HostDirectorySink(std::string directory, bool replace = false);
  std::unique_ptr<NewFile> begin(std::string& error) override;
  std::unique_ptr<CaptureText> reopen(const std::string& name, std::string& error) override;

 private:
  std::string directory_;
  bool replace_;
};

/// One line of the report.
struct ReportLine {
  std::string text;
  bool problem = false;  // a file not rebuilt or not written
};

struct WriteSummary {
  std::vector<ReportLine> lines;  // one per file: name, size, and what became of it
  bool allRebuilt = true;         // every file rebuilt and written
};

/// Rebuilds every file found that has no problem and a plain name into the
/// sink and reports on every file found. A file found twice with the same
/// bytes is written once.
WriteSummary writeFoundFiles(CaptureDecoder& decoder, FileSink& sink);

/// The same for files rebuilt in memory.
WriteSummary writeDecodedFiles(const std::vector<DecodedFile>& files, FileSink& sink);

}  // namespace tolbek
