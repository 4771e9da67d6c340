// Throughput of the radix-95 encoding core on 64 MiB of random bytes, beside
// that of the system's base64 (coreutils) on the same bytes, as MB/s and
// their ratio. The core is fed in the 64 KiB pieces the encoder reads.
#include <benchmark/benchmark.h>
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

/// MB/s of `base64 FILE > /dev/null` on the same bytes: the median of five
/// runs. 0 when base64 cannot be run.
double base64MegabytesPerSecond(const std::vector<uint8_t>& bytes) {
  static const double rate = [&bytes] {
    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                       ("tolbek-bench-" + std::to_string(::getpid()) + ".bin");
    {
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()),
                static_cast<std::streamsize>(bytes.size()));
    }
    const std::string command = "base64 '" + file.string() + "' > /dev/null";
    std::vector<double> seconds;
    for (int run = 0; run < 5; ++run) {
      auto start = std::chrono::steady_clock::now();
      int status = std::system(command.c_str());
      auto end = std::chrono::steady_clock::now();
      if (status != 0) break;
      seconds.push_back(std::chrono::duration<double>(end - start).count());
    }
    std::filesystem::remove(file);
    if (seconds.size() < 5) return 0.0;
    std::sort(seconds.begin(), seconds.end());
    return static_cast<double>(bytes.size()) / seconds[2] / 1e6;
  }();
  return rate;
}

void BM_Radix95CoreVersusBase64(benchmark::State& state) {
  const std::vector<uint8_t>& bytes = randomBytes();
  const double base64Rate = base64MegabytesPerSecond(bytes);
  std::vector<char> text(tolbek::Radix95Encoder::maxEncodeOutput(kPiece));
  std::size_t written = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    tolbek::Radix95Encoder encoder(tolbek::kRadixLineSetting);
    for (std::size_t at = 0; at < bytes.size(); at += kPiece) {
      written += encoder.encode(bytes.data() + at, kPiece, text.data());
      benchmark::DoNotOptimize(text.data());
    }
    char tail[tolbek::Radix95Encoder::kMaxFinishOutput];
    written += encoder.finish(tail);
    benchmark::ClobberMemory();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double encoderRate =
      static_cast<double>(bytes.size()) * static_cast<double>(state.iterations()) / seconds / 1e6;
  benchmark::DoNotOptimize(written);
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
  state.counters["encoder_MB/s"] = encoderRate;
  state.counters["base64_MB/s"] = base64Rate;
  state.counters["ratio"] = base64Rate > 0 ? encoderRate / base64Rate : 0.0;
}

}  // namespace

BENCHMARK(BM_Radix95CoreVersusBase64)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
