// Throughput of the byte-by-byte frame search over a file with no MPEG frame
// in it, which the search reads to its end; and what the window's kind of
// pump costs it: work of a few microseconds about every 15 ms.
#include "MPGTools.h"
#include "TimedPump.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr std::size_t FileBytes = 64 * 1024 * 1024;
constexpr auto PumpInterval = std::chrono::milliseconds(15);
constexpr auto PumpWork = std::chrono::microseconds(5);

enum class TPump { None, Timed };

// Without 0xFF bytes no frame sync can appear; fill 0xFF gives a sync at every
// position, each of them decoded and rejected.
std::string MakeFile(const std::string& name, bool syncEverywhere) {
  const std::string path = (std::filesystem::temp_directory_path() / name).string();
  std::vector<char> bytes(FileBytes);
  std::uint32_t state = 12345;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(syncEverywhere ? 0xFF : (state >> 24) % 0xFF);
  }
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

// Stands in for a pass of the window's event loop with little to do.
void BusyFor(std::chrono::steady_clock::duration span) {
  const auto end = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < end) {
  }
}

void Search(benchmark::State& state, bool syncEverywhere, TPump pump) {
  const std::string path =
      MakeFile(syncEverywhere ? "bench-mpegaudio-ff.bin" : "bench-mpegaudio.bin", syncEverywhere);
  TMPEGAudio audio;
  audio.OnError = nullptr;
  audio.AutoLoad = false;
  audio.SetFileName(path);
  std::int64_t pumps = 0;
  for (auto _ : state) {
    if (pump == TPump::Timed)
      audio.OnPump = TTimedPump(PumpInterval, [&pumps] {
        ++pumps;
        BusyFor(PumpWork);
      });
    const std::int32_t result = audio.Analyse();
    if (result != -1) state.SkipWithError("a frame pair was found");
    benchmark::DoNotOptimize(result);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * FileBytes);
  state.counters["pumps"] =
      benchmark::Counter(static_cast<double>(pumps), benchmark::Counter::kAvgIterations);
  std::filesystem::remove(path);
}

void BM_SearchWithoutFrames(benchmark::State& state) { Search(state, false, TPump::None); }
void BM_SearchWithoutFramesTimedPump(benchmark::State& state) {
  Search(state, false, TPump::Timed);
}
void BM_SearchSyncAtEveryByte(benchmark::State& state) { Search(state, true, TPump::None); }
void BM_SearchSyncAtEveryByteTimedPump(benchmark::State& state) {
  Search(state, true, TPump::Timed);
}

}  // namespace

BENCHMARK(BM_SearchWithoutFrames)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SearchWithoutFramesTimedPump)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();
BENCHMARK(BM_SearchSyncAtEveryByte)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(BM_SearchSyncAtEveryByteTimedPump)
    ->Unit(benchmark::kMillisecond)
    ->MinTime(2.0)
    ->UseRealTime();

BENCHMARK_MAIN();
