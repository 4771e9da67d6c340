// Throughput of the radix-95 encoding core on 64 MiB of random bytes, beside
// that of the system's base64 (coreutils) on the same bytes, as MB/s and
// their ratio (from passes timed in turns with base64). The core is fed in
// the 64 KiB pieces the encoder reads.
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
double encodePass(const std::vector<uint8_t>& bytes, std::vector<char>& text,
                  std::size_t& written) {
  auto start = std::chrono::steady_clock::now();
  tolbek::Radix95Encoder encoder(tolbek::kRadixLineSetting);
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

/// The comparison with `base64 FILE > /dev/null` on the same bytes. A shared
/// machine's speed drifts from second to second, so the two are timed in
/// turns, nine times, by the processor time each used (base64's own, not
/// the shell's start): the ratio is the median of the pairs' ratios. All
/// zero when base64 cannot be run.
struct Base64Comparison {
  double base64Rate = 0;  // MB/s, median
  double ratio = 0;       // encoder speed / base64 speed
};

Base64Comparison compareWithBase64(const std::vector<uint8_t>& bytes, std::vector<char>& text) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("tolbek-bench-" + std::to_string(::getpid()) + ".bin");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
  }
  const std::string command = "base64 '" + file.string() + "' > /dev/null";
  std::vector<double> rates;
  std::vector<double> ratios;
  std::size_t written = 0;
  constexpr int kPairs = 9;
  for (int pair = 0; pair < kPairs; ++pair) {
    const double before = childrenSeconds();
    int status = std::system(command.c_str());
    const double base64Seconds = childrenSeconds() - before;
    if (status != 0 || base64Seconds <= 0) break;
    const double encodeStart = threadSeconds();
    encodePass(bytes, text, written);
    const double encodeSeconds = threadSeconds() - encodeStart;
    rates.push_back(static_cast<double>(bytes.size()) / base64Seconds / 1e6);
    ratios.push_back(base64Seconds / encodeSeconds);
  }
  benchmark::DoNotOptimize(written);
  std::filesystem::remove(file);
  if (ratios.size() < kPairs) return {};
  return {median(rates), median(ratios)};
}

void BM_Radix95CoreVersusBase64(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = randomBytes();
  std::vector<char> text(tolbek::Radix95Encoder::maxEncodeOutput(kPiece));
  const Base64Comparison base64 = compareWithBase64(bytes, text);
  std::size_t written = 0;
  double seconds = 0;
  for (auto _ : state) seconds += encodePass(bytes, text, written);
  benchmark::DoNotOptimize(written);
  const double encoderRate =
      static_cast<double>(bytes.size()) * static_cast<double>(state.iterations()) / seconds / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
  state.counters["encoder_MB/s"] = encoderRate;
  state.counters["base64_MB/s"] = base64.base64Rate;
  state.counters["ratio"] = base64.ratio;
}

}  // namespace

BENCHMARK(BM_Radix95CoreVersusBase64)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
