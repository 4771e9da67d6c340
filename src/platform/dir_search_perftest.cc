// Figures for the directory search and path resolution over a large area:
// 100,000 lower-case files searched and opened by upper-case DOS names, as
// the server does for every request.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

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
    benchmark::DoNotOptimize(r.get());
  }
}
BENCHMARK(BM_OpenByDosNameThroughEnv)->Unit(benchmark::kMicrosecond);

void BM_ListWholeAreaUncached(benchmark::State& state) {
  area();
  for (auto _ : state) {
    auto s = startDirSearch("FILES\\BIN\\*.*", kAttrReadOnly | kAttrDirectory);
    benchmark::DoNotOptimize(countAll(*s));
  }
}
BENCHMARK(BM_ListWholeAreaUncached)->Unit(benchmark::kMillisecond);

void BM_ListWholeAreaThroughEnv(benchmark::State& state) {
  area();
  PosixEnv env;
  for (auto _ : state) {
    auto s = env.findFiles("FILES\\BIN\\*.*", kAttrReadOnly | kAttrDirectory);
    benchmark::DoNotOptimize(countAll(*s));
  }
}
BENCHMARK(BM_ListWholeAreaThroughEnv)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tolbek
