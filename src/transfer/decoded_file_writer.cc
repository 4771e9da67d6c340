/*
 * Takes each file found through one decision path and gives it one report line. Reporter::add does
 * this for both entry points, which differ only in the callback that produces the bytes: from the
 * decoder's captures or from memory. The bytes run through a counting sink into a new file, into a
 * comparison with a file written earlier in the run, or nowhere. A new file gets its name only
 * after all its bytes have come without fault, so a broken rebuild never shows up under the name.
 */
#include "transfer/decoded_file_writer.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <utility>

#include "core/text_rules.h"
#include "platform/host_files.h"
#include "transfer/format_text.h"

namespace tolbek {

namespace {

// The report lines.
constexpr const char* kReportRebuilt = "%s %llu rebuilt, counts match";
constexpr const char* kReportAgain = "%s %llu rebuilt, counts match (found again, same bytes)";
constexpr const char* kReportFault = "%s - %s";
constexpr const char* kReportRefused = "%s %llu not a plain file name, refused";
constexpr const char* kReportExists = "%s %llu exists already, not overwritten";
constexpr const char* kReportNotWritten = "%s %llu cannot be written: %s";

constexpr std::size_t kMaxNameShown = 64;
constexpr std::size_t kMaxPlainName = 64;
constexpr std::size_t kCompareBlock = 64 * 1024;

class HostNewFileSink : public NewFile {
 public:
  HostNewFileSink(std::unique_ptr<HostNewFile> file, bool replace)
      : file_(std::move(file)), replace_(replace) {}
  // A ByteSink can only answer false, so the reason is kept in error_ for whoever asks afterwards.
  bool write(const char* data, std::size_t n) override { return file_->write(data, n, error_); }
  const std::string& error() const override { return error_; }
  CreateResult finish(const std::string& name, std::string& error) override {
    switch (file_->giveName(name, replace_, error)) {
      case HostNewFile::Naming::kNamed:
        return CreateResult::kWritten;
      case HostNewFile::Naming::kExists:
        return CreateResult::kExists;
      case HostNewFile::Naming::kFailed:
        break;
    }
    return CreateResult::kFailed;
  }

 private:
  std::unique_ptr<HostNewFile> file_;
  bool replace_;
  std::string error_;
};

// Compares the bytes that come with a file written before.
class ComparingSink : public ByteSink {
 public:
  explicit ComparingSink(CaptureText* earlier) : earlier_(earlier), block_(kCompareBlock) {}
  // Answers true even after a difference. A false would look like a failed write and could end the
  // rebuild, and then its own faults and the full size would not be known.
  bool write(const char* data, std::size_t n) override {
    while (same_ && n > 0) {
      std::size_t want = std::min(n, block_.size());
      std::size_t got = 0;
      std::string error;
      // No earlier file, a failed read, a short read and different bytes all count as not the
      // same. The length is tested before memcmp, which would otherwise look at bytes that were
      // not read. A piece of 150000 bytes is compared as 65536, 65536 and 18928.
      if (!earlier_ || !earlier_->readAt(at_, block_.data(), want, got, error) || got != want ||
          std::memcmp(block_.data(), data, want) != 0) {
        same_ = false;
      }
      at_ += want;
      data += want;
      n -= want;
    }
    return true;
  }
  /// True when the bytes were the earlier file's, all of them.
  bool same() {
    char more = 0;
    std::size_t got = 0;
    std::string error;
    // Asks for one byte behind the last one compared; getting none shows that the earlier file
    // ends there too. Without this "abc" would pass as the same as "abcdef".
    return same_ && earlier_ && earlier_->readAt(at_, &more, 1, got, error) && got == 0;
  }

 private:
  CaptureText* earlier_;
  std::vector<char> block_;
  uint64_t at_ = 0;
  bool same_ = true;
};

// Counts what goes through to another sink.
class CountingTee : public ByteSink {
 public:
  explicit CountingTee(ByteSink& to) : to_(to) {}
  bool write(const char* data, std::size_t n) override {
    // Counted before the bytes are passed on, so a piece that the other sink refuses is still in
    // the size.
    size += n;
    return to_.write(data, n);
  }
  uint64_t size = 0;

 private:
  ByteSink& to_;
};

// The name as the report may show it: no control bytes, a bounded length.
std::string shownName(const std::string& name) {
  FixedText<kMaxNameShown> shown;
  bool whole = shown.assign(name);
  replaceControlBytes(shown);
  return shown.str() + (whole ? "" : "...");
}

// The type that %llu needs; uint64_t is a different type on some platforms.
unsigned long long sizeOf(uint64_t n) { return static_cast<unsigned long long>(n); }

// The report on files given by name, problem and a way to rebuild them.
class Reporter {
 public:
  using Rebuild = std::function<std::string(ByteSink&, bool&)>;
  explicit Reporter(FileSink& sink) : sink_(sink) {}

  // The order of the checks decides the report: a known problem first, then a name that is not
  // plain, then a name already written in this run, and last a new file. Every way out adds
  // exactly one line.
  void add(const std::string& fileName, const std::string& problem, const Rebuild& rebuild) {
    std::string name = shownName(fileName);
    if (!problem.empty()) return fault(name, problem);
    if (!isPlainFileName(fileName)) {
      // Nothing is written for such a name, but the rebuild still runs: it gives the size, and a
      // fault in it is reported instead of the refusal.
      CountingSink counter;
      bool sinkFault = false;
      std::string why = rebuild(counter, sinkFault);
      if (!why.empty()) return fault(name, why);
      return say(true, formatText(kReportRefused, name.c_str(), sizeOf(counter.size)));
    }
    // Has to come before begin(), or a replacing sink would let a second file overwrite the first
    // of the same run. A file that was there before the run is not in the list and is met only in
    // finish().
    if (std::find(written_.begin(), written_.end(), fileName) != written_.end()) {
      std::string error;
      std::unique_ptr<CaptureText> earlier = sink_.reopen(fileName, error);
      // A null earlier file is allowed here and compares as different.
      ComparingSink compare(earlier.get());
      CountingTee counter(compare);
      bool sinkFault = false;
      std::string why = rebuild(counter, sinkFault);
      if (!why.empty()) return fault(name, why);
      bool same = compare.same();
      return say(!same, formatText(same ? kReportAgain : kReportExists, name.c_str(),
                                   sizeOf(counter.size)));
    }
    std::string error;
    std::unique_ptr<NewFile> file = sink_.begin(error);
    if (!file) {
      CountingSink counter;
      bool sinkFault = false;
      std::string why = rebuild(counter, sinkFault);
      if (!why.empty()) return fault(name, why);
      return say(true,
                 formatText(kReportNotWritten, name.c_str(), sizeOf(counter.size), error.c_str()));
    }
    CountingTee counter(*file);
    bool sinkFault = false;
    std::string why = rebuild(counter, sinkFault);
    // Tested before why, since a refused write may set both, and the file's own error tells more.
    if (sinkFault) {
      return say(true, formatText(kReportNotWritten, name.c_str(), sizeOf(counter.size),
                                  file->error().c_str()));
    }
    // Leaving here drops the file before finish(), so the bytes already written never get a name.
    if (!why.empty()) return fault(name, why);
    switch (file->finish(fileName, error)) {
      case CreateResult::kWritten:
        // Noted only once the name is given, so a file that failed does not stand in the way of a
        // later one with the same name.
        written_.push_back(fileName);
        return say(false, formatText(kReportRebuilt, name.c_str(), sizeOf(counter.size)));
      case CreateResult::kExists:
        return say(true, formatText(kReportExists, name.c_str(), sizeOf(counter.size)));
      case CreateResult::kFailed:
        break;
    }
    say(true, formatText(kReportNotWritten, name.c_str(), sizeOf(counter.size), error.c_str()));
  }

  WriteSummary summary;

 private:
  void fault(const std::string& name, const std::string& problem) {
    say(true, formatText(kReportFault, name.c_str(), problem.c_str()));
  }
  void say(bool problem, std::string text) {
    summary.lines.push_back({std::move(text), problem});
    if (problem) summary.allRebuilt = false;
  }

  FileSink& sink_;
  std::vector<std::string> written_;
};

}  // namespace

bool isPlainFileName(std::string_view name) {
  // The empty test stands first because name[0] is read in the same condition.
  if (name.empty() || name.size() > kMaxPlainName || name[0] == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    unsigned u = static_cast<unsigned char>(c);
    // Leaves 33 to 126: a space is refused as well as control bytes, DEL and everything outside
    // ASCII.
    if (u <= 32 || u >= 127) return false;
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

CreateResult FileSink::create(const std::string& name, std::string_view data, std::string& error) {
  std::unique_ptr<NewFile> file = begin(error);
  if (!file) return CreateResult::kFailed;
  if (!file->write(data.data(), data.size())) {
    // The reason belongs to the file and has to be copied before the file goes away on return.
    error = file->error();
    return CreateResult::kFailed;
  }
  return file->finish(name, error);
}

HostDirectorySink::HostDirectorySink(std::string directory, bool replace)
    : directory_(std::move(directory)), replace_(replace) {}

std::unique_ptr<NewFile> HostDirectorySink::begin(std::string& error) {
  std::unique_ptr<HostNewFile> file = HostNewFile::create(directory_, error);
  if (!file) return nullptr;
  return std::make_unique<HostNewFileSink>(std::move(file), replace_);
}

std::unique_ptr<CaptureText> HostDirectorySink::reopen(const std::string& name,
                                                       std::string& error) {
  std::string path = directory_;
  // "out" and "out/" both lead to "out/NAME"; an empty directory leaves the bare name.
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  return openHostCapture(path, error);
}

WriteSummary writeFoundFiles(CaptureDecoder& decoder, FileSink& sink) {
  Reporter reporter(sink);
  for (const FoundFile& f : decoder.files()) {
    reporter.add(f.name, f.problem, [&](ByteSink& out, bool& sinkFault) {
      return decoder.rebuild(f, out, sinkFault);
    });
  }
  // Summary is a member of a local, which a plain return would copy.
  return std::move(reporter.summary);
}

WriteSummary writeDecodedFiles(const std::vector<DecodedFile>& files, FileSink& sink) {
  Reporter reporter(sink);
  for (const DecodedFile& f : files) {
    reporter.add(f.name, f.complete ? "" : f.problem, [&](ByteSink& out, bool& sinkFault) {
      sinkFault = !out.write(f.data.data(), f.data.size());
      return sinkFault ? std::string("it cannot be written") : std::string();
    });
  }
  return std::move(reporter.summary);
}

}  // namespace tolbek
