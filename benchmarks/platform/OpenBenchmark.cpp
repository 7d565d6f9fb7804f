// The time an open takes with its first look in chimora-probe, beside the
// open in process alone that was all there was before, on a 3:25 MP3 (128
// kbit/s, made once with ffmpeg); and the player's open waited for on the
// caller's thread (Open) beside the one that moves on through the event loop
// (OpenAsync). All close the file opened before, as the window's next open
// does. Run the cases interleaved for a fair comparison:
//   bench_open --benchmark_enable_random_interleaving=true --benchmark_repetitions=10
//              --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdlib>
#include <memory>
#include <thread>

#include "MediaPlayer.h"
#include "MediaProbe.h"
#include "gstHandles.h"
#include "gstPlaybin.h"

namespace {

using namespace std::chrono_literals;

const std::string& Song() {
  static QTemporaryDir dir;
  static const std::string path = [] {
    const QString song = dir.filePath(QStringLiteral("song.mp3"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                                            "sine=frequency=440:duration=205", "-ac", "2", "-ar",
                                            "44100", "-c:a", "libmp3lame", "-b:a", "128k", song});
    if (!ffmpeg.waitForFinished(120'000) || ffmpeg.exitCode() != 0) std::abort();
    return song.toStdString();
  }();
  return path;
}

// What an open was before: close the old pipeline, preroll the new one.
void InProcessOnly(benchmark::State& state) {
  EnsureGstInit();
  std::unique_ptr<TGstPlaybin> file;
  for (auto _ : state) {
    file.reset();
    TGstElementPtr sink = AdoptElement(gst_element_factory_make("fakesink", nullptr));
    g_object_set(sink.get(), "sync", TRUE, nullptr);
    file = std::make_unique<TGstPlaybin>(Song(), std::move(sink), 10s);
  }
}
BENCHMARK(InProcessOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

// The player's open now: the probe, then the same. range(0): the time the
// user takes to choose the next file (ms), while the probe started after the
// last open gets ready; 0 is one open right after another.
void PlayerOpen(benchmark::State& state) {
  TMediaPlayer player("fakesink sync=true");
  player.SetFileName(Song());
  player.Open();
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
    state.ResumeTiming();
    player.Open();
  }
}
BENCHMARK(PlayerOpen)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same through the event loop, which runs here until done is called.
void PlayerOpenAsync(benchmark::State& state) {
  TMediaPlayer player("fakesink sync=true");
  player.SetFileName(Song());
  player.Open();
  QEventLoop loop;
  for (auto _ : state) {
    state.PauseTiming();
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
    state.ResumeTiming();
    bool failed = false;
    player.OpenAsync([&](std::optional<std::string> error) {
      failed = error.has_value();
      loop.quit();
    });
    loop.exec();
    if (failed) state.SkipWithError("not opened");
  }
}
BENCHMARK(PlayerOpenAsync)->Arg(0)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The probe's part alone when it was not started ahead: a child start,
// GStreamer's start in it, a preroll.
void ProbeOnly(benchmark::State& state) {
  const std::string probe = FindMediaProbe();
  for (auto _ : state) {
    TMediaProbe child(probe, 10s);
    child.Look(Song());
    const TMediaProbeResult seen = child.Finish();
    if (seen.verdict != TMediaProbeResult::TVerdict::Playable) state.SkipWithError("not playable");
  }
}
BENCHMARK(ProbeOnly)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The probe of this build, unless one is named.
  setenv("CHIMORA_PROBE", CHIMORA_PROBE_BUILT, 0);
  Song();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
}
