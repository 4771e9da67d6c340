#include "transfer/decoded_file_writer.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

#include "core/text_rules.h"
#include "platform/env.h"
#include "transfer/format_text.h"

namespace tolbek {

namespace {

// The report lines.
constexpr const char* kReportRebuilt = "%s %zu OK";
constexpr const char* kReportAgain = "%s %zu OK (found again, same bytes)";
constexpr const char* kReportFault = "%s - %s";
constexpr const char* kReportRefused = "%s %zu not a plain file name, refused";
constexpr const char* kReportExists = "%s %zu exists already, not overwritten";
constexpr const char* kReportNotWritten = "%s %zu cannot be written";

constexpr std::size_t kMaxNameShown = 64;
constexpr std::size_t kMaxPlainName = 64;

}  // namespace

bool isPlainFileName(std::string_view name) {
  if (name.empty() || name.size() > kMaxPlainName || name[0] == '.') return false;
  if (name.find("..") != std::string_view::npos) return false;
  for (char c : name) {
    unsigned u = static_cast<unsigned char>(c);
    if (u <= 32 || u >= 127) return false;
    if (std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) return false;
  }
  return true;
}

HostDirectorySink::HostDirectorySink(Env& env, std::string directory)
    : env_(env), directory_(std::move(directory)) {}

CreateResult HostDirectorySink::create(const std::string& name, std::string_view data) {
  std::string path = directory_;
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  if (env_.openHostBytes(path)) return CreateResult::kExists;
  std::unique_ptr<ByteWriter> file = env_.createHostFile(path);
  if (!file) return CreateResult::kFailed;
  file->write(reinterpret_cast<const uint8_t*>(data.data()), data.size());
  bool written = file->ok();
  written = file->close() && written;
  if (!written) {
    env_.removeHostFile(path);
    return CreateResult::kFailed;
  }
  return CreateResult::kWritten;
}

WriteSummary writeDecodedFiles(const std::vector<DecodedFile>& files, FileSink& sink) {
  WriteSummary summary;
  std::vector<const DecodedFile*> written;
  for (const DecodedFile& f : files) {
    // The name as the console may show it: no control bytes, a bounded length.
    FixedText<kMaxNameShown> shown;
    bool whole = shown.assign(f.name);
    replaceControlBytes(shown);
    std::string name = shown.str() + (whole ? "" : "...");
    if (!f.complete) {
      summary.lines.push_back(formatText(kReportFault, name.c_str(), f.problem.c_str()));
      summary.allRebuilt = false;
      continue;
    }
    std::size_t size = f.data.size();
    if (!isPlainFileName(f.name)) {
      summary.lines.push_back(formatText(kReportRefused, name.c_str(), size));
      summary.allRebuilt = false;
      continue;
    }
    auto earlier = std::find_if(written.begin(), written.end(),
                                [&](const DecodedFile* w) { return w->name == f.name; });
    if (earlier != written.end()) {
      bool same = (*earlier)->data == f.data;
      summary.lines.push_back(formatText(same ? kReportAgain : kReportExists, name.c_str(), size));
      if (!same) summary.allRebuilt = false;
      continue;
    }
    switch (sink.create(f.name, f.data)) {
      case CreateResult::kWritten:
        summary.lines.push_back(formatText(kReportRebuilt, name.c_str(), size));
        written.push_back(&f);
        break;
      case CreateResult::kExists:
        summary.lines.push_back(formatText(kReportExists, name.c_str(), size));
        summary.allRebuilt = false;
        break;
      case CreateResult::kFailed:
        summary.lines.push_back(formatText(kReportNotWritten, name.c_str(), size));
        summary.allRebuilt = false;
        break;
    }
  }
  return summary;
}

}  // namespace tolbek
