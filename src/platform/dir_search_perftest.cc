// Figures for the directory search and path resolution over a large area:
// 100,000 lower-case files searched and opened by upper-case DOS names, as
// the server does for every request.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/dir_index.h"
#include "platform/dir_search.h"
#include "platform/dos_path.h"
#include "platform/posix_env.h"

namespace tolbek {
namespace {

constexpr int kFiles = 100000;

// A station directory with one large area, made once and removed at exit.
class LargeArea {
 public:
  LargeArea() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tolbek-bench-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    root_ = tmpl;
    std::filesystem::create_directories(root_ + "/files/bin");
    char name[32];
    for (int i = 0; i < kFiles; ++i) {
      std::snprintf(name, sizeof name, "/files/bin/f%05d.zip", i);
      int fd = ::open((root_ + name).c_str(), O_WRONLY | O_CREAT, 0644);
      if (fd >= 0) ::close(fd);
    }
    // Settled directories, as an area is between uploads.
    struct timespec when[2] = {{1000000000, 0}, {1000000000, 0}};
    for (const char* d : {"", "/files", "/files/bin"}) {
      ::utimensat(AT_FDCWD, (root_ + d).c_str(), when, 0);
    }
    if (::chdir(root_.c_str()) != 0) std::abort();
  }
  ~LargeArea() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  std::string root_;
};

LargeArea& area() {
  static LargeArea a;
  return a;
}

int countAll(DirSearch& s) {
  FindData d;
  int n = 0;
  while (s.findNext(d)) ++n;
  return n;
}

// Reports the entries the searches matched, in all and per second.
void reportMatched(benchmark::State& state, int64_t matched) {
  state.counters["matched"] =
      static_cast<double>(matched) / static_cast<double>(state.iterations());
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(matched), benchmark::Counter::kIsRate);
}

// Reading and ordering the names of the whole area, as the first request
// of a run that touches the area does: by one thread, and by as many as the
// directory's size and the processors call for.
void BM_IndexWholeArea(benchmark::State& state) {
  const unsigned threads = static_cast<unsigned>(state.range(0));
  area();
  int fd = ::open("files/bin", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) std::abort();
  int64_t indexed = 0;
  for (auto _ : state) {
    DirIndex index;
    if (!index.read(fd, threads)) std::abort();
    indexed += static_cast<int64_t>(index.size());
  }
  ::close(fd);
  state.SetLabel(threads == 1 ? "one thread" : "threads as chosen");
  state.counters["entries/s"] =
      benchmark::Counter(static_cast<double>(indexed), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IndexWholeArea)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_FindOneNameUncached(benchmark::State& state) {
  area();
  for (auto _ : state) {
    auto s = startDirSearch("FILES\\BIN\\F54321.ZIP", kAttrReadOnly);
    benchmark::DoNotOptimize(countAll(*s));
  }
}
BENCHMARK(BM_FindOneNameUncached)->Unit(benchmark::kMillisecond);

void BM_FindOneNameThroughEnv(benchmark::State& state) {
  area();
  PosixEnv env;
  for (auto _ : state) {
    auto s = env.findFiles("FILES\\BIN\\F54321.ZIP", kAttrReadOnly);
    benchmark::DoNotOptimize(countAll(*s));
  }
}
BENCHMARK(BM_FindOneNameThroughEnv)->Unit(benchmark::kMicrosecond);

void BM_OpenByDosNameThroughEnv(benchmark::State& state) {
  area();
  PosixEnv env;
  for (auto _ : state) {
    auto r = env.openBytes("FILES\\BIN\\F12345.ZIP");
    benchmark::DoNotOptimize(r.operator->());
  }
}
BENCHMARK(BM_OpenByDosNameThroughEnv)->Unit(benchmark::kMicrosecond);

void BM_ListWholeAreaUncached(benchmark::State& state) {
  area();
  int64_t matched = 0;
  for (auto _ : state) {
    auto s = startDirSearch("FILES\\BIN\\*.*", kAttrReadOnly | kAttrDirectory);
    matched += countAll(*s);
  }
  reportMatched(state, matched);
}
BENCHMARK(BM_ListWholeAreaUncached)->Unit(benchmark::kMillisecond);

void BM_ListWholeAreaThroughEnv(benchmark::State& state) {
  area();
  PosixEnv env;
  int64_t matched = 0;
  for (auto _ : state) {
    auto s = env.findFiles("FILES\\BIN\\*.*", kAttrReadOnly | kAttrDirectory);
    matched += countAll(*s);
  }
  reportMatched(state, matched);
}
BENCHMARK(BM_ListWholeAreaThroughEnv)->Unit(benchmark::kMillisecond);

// Patterns that match a part of the area: 100 names with a common start,
// 10,000 names with one, and 10,000 names with a wildcard in front.
void BM_ListPartOfAreaThroughEnv(benchmark::State& state) {
  static const char* const kPatterns[] = {"FILES\\BIN\\F012*.*", "FILES\\BIN\\F1*.ZIP",
                                          "FILES\\BIN\\F???7?.ZIP"};
  const char* pattern = kPatterns[state.range(0)];
  area();
  PosixEnv env;
  int64_t matched = 0;
  for (auto _ : state) {
    auto s = env.findFiles(pattern, kAttrReadOnly | kAttrDirectory);
    matched += countAll(*s);
  }
  state.SetLabel(pattern);
  reportMatched(state, matched);
}
BENCHMARK(BM_ListPartOfAreaThroughEnv)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tolbek
