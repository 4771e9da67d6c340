// Figures for the request parser: title lines parsed per second on a mix of
// the titles a night's export holds, alone and with the reading of the
// request file (header lines found among the message lines, 79-character
// pieces read through the DOS text reader) as the run cycle does it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/request.h"
#include "core/settings.h"
#include "intake/request_parser.h"
#include "platform/posix_env.h"

namespace tolbek {
namespace {

// File requests, wildcards, listings with dates and switches, routes and
// new titles, the operator's own request and command errors.
const std::vector<std::string>& titleMix() {
  static const std::vector<std::string> titles = {
      "README.TXT|D\n",
      "QSOLOG.TXT|5D\n",
      "SAMPLE.BIN|YD\n",
      "TOOLS\\UNZIP.EXE|2YD/C\n",
      "BAND*.TXT|D\n",
      "*.*|W\n",
      "*.ZIP|900101YW/V/D\n",
      "T012?.*|W/D\n",
      "PACK.ZIP|YD @EU.WW\n",
      "LOG.TXT|D/I >DL1ABC<Your log\n",
      "HELP ME PLEASE\n",
      "NEWS.TXT|XQ\n",
      "ARCHIVE.LZH^YD$>ALL@WW\n",
      "F54321.ZIP|1234567YD\n",
      "..\\SECRET.TXT|D\n",
      "C:\\AUTOEXEC.BAT|D\n",
  };
  return titles;
}

Settings stationSettings() {
  Settings s;
  s.operatorCall.assign("N0OP");
  s.requestFile.assign("EXPORT.REQ");
  s.replyFile.assign("IMPORT.MSG");
  s.textDir.assign("FILES\\TEXT\\");
  s.binaryDir.assign("FILES\\BIN\\");
  s.defaultPartSize.assign("20");
  s.maxSize = 300000;
  return s;
}

void BM_ParseTitleLines(benchmark::State& state) {
  const Settings station = stationSettings();
  Request request;
  const std::vector<std::string>& titles = titleMix();
  std::vector<Piece> pieces;
  for (const std::string& t : titles) pieces.emplace_back(t);
  std::size_t next = 0;
  for (auto _ : state) {
    parseHeaderLine(next % 5 == 0 ? "SP REQFIL < N0OP\n" : "SP REQFIL < KA1XYZ\n", request);
    parseTitleLine(pieces[next], station, request);
    benchmark::DoNotOptimize(request.mode);
    if (++next == pieces.size()) next = 0;
  }
  state.counters["titles/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseTitleLines);

// A request file of 10,000 messages in a temporary directory, removed at exit.
class RequestFile {
 public:
  static constexpr int kRequests = 10000;

  RequestFile() {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "tolbek-bench-req-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir_ = tmpl;
    path_ = dir_ + "/EXPORT.REQ";
    FILE* f = std::fopen(path_.c_str(), "wb");
    if (f == nullptr) std::abort();
    const std::vector<std::string>& titles = titleMix();
    for (int i = 0; i < kRequests; ++i) {
      std::string_view title = titles[static_cast<std::size_t>(i) % titles.size()];
      title.remove_suffix(1);  // its line feed goes out as CR LF
      std::fprintf(f, "SP REQFIL < KA1XYZ\r\n%.*s\r\n", static_cast<int>(title.size()),
                   title.data());
      std::fprintf(f, "Thank you, and 73 from the other side of the band.\r\n/EX\r\n");
    }
    if (std::ferror(f)) std::abort();
    std::fclose(f);
  }
  ~RequestFile() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string dir_;
  std::string path_;
};

const RequestFile& requestFile() {
  static RequestFile file;
  return file;
}

// The run cycle's reading without the replies: every piece is read, header
// lines are found, each title is parsed, the message is read to its "/EX".
void BM_ReadAndParseRequestFile(benchmark::State& state) {
  const RequestFile& file = requestFile();
  const Settings station = stationSettings();
  Request request;
  int64_t parsed = 0;
  for (auto _ : state) {
    TextReader reader(::open(file.path().c_str(), O_RDONLY | O_CLOEXEC));
    Piece line;
    while (reader.readPiece(line)) {
      std::string_view v = line.view();
      if (v.find("TOLBEK") == std::string_view::npos &&
          v.find("REQDIR") == std::string_view::npos &&
          v.find("REQFIL") == std::string_view::npos) {
        continue;
      }
      parseHeaderLine(line, request);
      if (!reader.readPiece(line)) break;
      parseTitleLine(line, station, request);
      benchmark::DoNotOptimize(request.mode);
      ++parsed;
      while (reader.readPiece(line)) {
        if (line.view().find("/EX") != std::string_view::npos) break;
      }
    }
  }
  state.counters["titles/s"] =
      benchmark::Counter(static_cast<double>(parsed), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadAndParseRequestFile)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolbek
