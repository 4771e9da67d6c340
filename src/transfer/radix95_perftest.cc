// Throughput of the radix-95 encoding core on 64 MiB of random bytes, beside
// that of the system's base64 (coreutils) on the same bytes: a table of the
// best and median MB/s of passes timed in turns with base64, their ratio
// and the target, then each walk on its own. The core is fed in the 64 KiB
// pieces the encoder reads.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "transfer/frame_lines.h"
#include "transfer/radix95.h"

namespace {

constexpr std::size_t kInputBytes = std::size_t{64} << 20;
constexpr std::size_t kPiece = 65536;

const std::vector<uint8_t>& randomBytes() {
  static const std::vector<uint8_t> bytes = [] {
    std::vector<uint8_t> out(kInputBytes);
    std::mt19937_64 random(20241221);
    for (std::size_t i = 0; i < out.size(); i += 8) {
      uint64_t v = random();
      for (int j = 0; j < 8; ++j) out[i + j] = static_cast<uint8_t>(v >> (8 * j));
    }
    return out;
  }();
  return bytes;
}

/// Processor seconds this thread has used.
double threadSeconds() {
  struct timespec t;
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

/// Processor seconds (user and system) that the finished children used.
double childrenSeconds() {
  struct rusage u;
  ::getrusage(RUSAGE_CHILDREN, &u);
  auto seconds = [](const struct timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  return seconds(u.ru_utime) + seconds(u.ru_stime);
}

/// Seconds of one pass of the encoding core over bytes, in the pieces the
/// encoder reads; written counts the characters made.
double encodePass(const std::vector<uint8_t>& bytes, std::vector<char>& text, std::size_t& written,
                  tolbek::Radix95Encoder::Walk walk) {
  auto start = std::chrono::steady_clock::now();
  tolbek::Radix95Encoder encoder(tolbek::kRadixLineSetting, walk);
  for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
    written += encoder.encode(bytes.data() + at, kPiece, text.data());
    benchmark::DoNotOptimize(text.data());
  }
  char tail[tolbek::Radix95Encoder::kMaxFinishOutput];
  written += encoder.finish(tail);
  benchmark::ClobberMemory();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }
double maximum(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

/// The target: the encoder core at least this many times as fast as base64.
constexpr double kTargetRatio = 1.5;
constexpr int kPasses = 9;

/// The comparison with `base64 FILE > /dev/null` on the same bytes. A shared
/// machine's speed drifts from second to second, so base64, the core in its
/// fastest walk and the core in its portable walk are timed in turns, nine
/// times, each by the processor time it used (base64's own, not the
/// shell's start). The ratio is the median of the passes' ratios, each pass
/// against the base64 run just before it. Prints the table; returns the
/// fastest walk's ratio, 0 when base64 cannot be run.
double compareWithBase64(const std::vector<uint8_t>& bytes, std::vector<char>& text) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("tolbek-bench-" + std::to_string(::getpid()) + ".bin");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  const std::string command = "base64 '" + file.string() + "' > /dev/null";
  const double megabytes = static_cast<double>(bytes.size()) / 1e6;
  std::vector<double> base64Rates, fastestRates, portableRates, fastestRatios, portableRatios;
  std::size_t written = 0;
  for (int pass = 0; pass < kPasses; ++pass) {
    const double before = childrenSeconds();
    int status = std::system(command.c_str());
    const double base64Seconds = childrenSeconds() - before;
    if (status != 0 || base64Seconds <= 0) break;
    double start = threadSeconds();
    encodePass(bytes, text, written, tolbek::Radix95Encoder::Walk::kFastest);
    const double fastestSeconds = threadSeconds() - start;
    start = threadSeconds();
    encodePass(bytes, text, written, tolbek::Radix95Encoder::Walk::kPortable);
    const double portableSeconds = threadSeconds() - start;
    base64Rates.push_back(megabytes / base64Seconds);
    fastestRates.push_back(megabytes / fastestSeconds);
    portableRates.push_back(megabytes / portableSeconds);
    fastestRatios.push_back(base64Seconds / fastestSeconds);
    portableRatios.push_back(base64Seconds / portableSeconds);
  }
  benchmark::DoNotOptimize(written);
  std::filesystem::remove(file);
  if (fastestRatios.size() < kPasses) {
    std::printf("encoder core against base64: base64 could not be run\n");
    return 0;
  }
  // The best rate is the pass least disturbed by the machine's other work.
  std::printf(
      "\nRadix-95 encoder core against coreutils base64: %zu MiB of random bytes, %d passes in "
      "turns, by processor time\n",
      bytes.size() >> 20, kPasses);
  std::printf("  %-24s %12s %12s %8s\n", "", "best MB/s", "median MB/s", "ratio");
  std::printf("  %-24s %12.0f %12.0f %8s\n", "base64", maximum(base64Rates), median(base64Rates),
              "");
  std::printf("  %-24s %12.0f %12.0f %8.2f\n", "encoder core (fastest)", maximum(fastestRates),
              median(fastestRates), median(fastestRatios));
  std::printf("  %-24s %12.0f %12.0f %8.2f\n", "encoder core (portable)", maximum(portableRates),
              median(portableRates), median(portableRatios));
  const double ratio = median(fastestRatios);
  std::printf("  ratio %.2f (lowest pass %.2f), target %.1f: %s\n\n", ratio, minimum(fastestRatios),
              kTargetRatio, ratio >= kTargetRatio ? "reached" : "not reached");
  std::fflush(stdout);
  return ratio;
}

void BM_Radix95CoreVersusBase64(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = randomBytes();
  std::vector<char> text(tolbek::Radix95Encoder::maxEncodeOutput(kPiece));
  double ratio = 0;
  for (auto _ : state) ratio = compareWithBase64(bytes, text);
  state.counters["ratio"] = ratio;
  state.counters["target"] = kTargetRatio;
}

void BM_Radix95Core(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = randomBytes();
  std::vector<char> text(tolbek::Radix95Encoder::maxEncodeOutput(kPiece));
  const auto walk = static_cast<tolbek::Radix95Encoder::Walk>(state.range(0));
  std::size_t written = 0;
  double seconds = 0;
  for (auto _ : state) seconds += encodePass(bytes, text, written, walk);
  benchmark::DoNotOptimize(written);
  state.SetLabel(walk == tolbek::Radix95Encoder::Walk::kFastest ? "fastest walk" : "portable walk");
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
}

}  // namespace

BENCHMARK(BM_Radix95CoreVersusBase64)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Radix95Core)
    ->Arg(static_cast<int>(tolbek::Radix95Encoder::Walk::kFastest))
    ->Arg(static_cast<int>(tolbek::Radix95Encoder::Walk::kPortable))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(1.0);
