// One repaint of the timeline at the window's height, as a click causes it:
// the visible window of the scroll box at 3 minutes, 3 hours and the longest
// length the player reports (24.8 days), beside the whole-image paint of an
// hour (18 000 columns) that every click cost before the view painted only
// what it shows, and the whole song fitted into the view. Memory per case: the image the paint
// fills, the envelope the model keeps, and the process's resident size while the case runs.
#include <benchmark/benchmark.h>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include "ModelRender.h"

namespace {

constexpr int Height = 152;
constexpr int ViewColumns = 361;  // the scroll box's viewport: 363 less its frame

double ResidentBytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (QByteArray line = status.readLine(); !line.isEmpty(); line = status.readLine())
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').front().toDouble() * 1024;  // kB
  return 0;
}

void Count(benchmark::State& state, const TWaveRender& render, const QImage& image) {
  const auto bytes = [](double value) {
    return benchmark::Counter(value, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
  };
  state.counters["image"] = bytes(static_cast<double>(image.sizeInBytes()));
  // A checkpoint is a generator state and a height: 8 bytes per 4096 columns.
  state.counters["envelope"] =
      bytes(static_cast<double>(render.RandomEnvelope().Checkpoints() * 2 * sizeof(std::int32_t)));
  state.counters["rss"] = bytes(ResidentBytes());
}

// range(0): columns; range(1): 0 for the initial selection, 1 for a
// selection over the whole timeline (every envelope column flipped).
void Select(TModelRender& render, const benchmark::State& state, std::int32_t columns) {
  render.SetTimelineLength(columns);
  if (state.range(1) != 0) {
    render.SetStartCol(0);
    render.SetEndCol(columns);
  }
}

// The reference: the whole timeline painted into one image of its width.
void BM_WholeImagePaint(benchmark::State& state) {
  const auto columns = static_cast<std::int32_t>(state.range(0));
  TModelRender render(columns, Height);
  Select(render, state, columns);
  QImage canvas(columns, Height, QImage::Format_RGB32);
  std::int32_t cursor = 0;
  for (auto _ : state) {
    render.SetCursorCol(cursor++ % columns);
    render.PaintColumns(canvas, 0);
    benchmark::DoNotOptimize(canvas.constBits());
  }
  Count(state, render, canvas);
}

// A click in the middle of the timeline: the cursor moves and the view's
// window of columns is painted again.
void BM_ViewRepaint(benchmark::State& state) {
  const auto columns = static_cast<std::int32_t>(state.range(0));
  TModelRender render(columns, Height);
  Select(render, state, columns);
  QImage window(ViewColumns, Height, QImage::Format_RGB32);
  const std::int32_t first = columns / 2 - ViewColumns / 2;
  std::int32_t step = 0;
  for (auto _ : state) {
    render.SetCursorCol(first + step++ % ViewColumns);
    render.PaintColumns(window, first);
    benchmark::DoNotOptimize(window.constBits());
  }
  Count(state, render, window);
}

// The whole song fitted into the view (Ctrl+0): every pixel the highest of
// the columns it shows, so a repaint walks the whole envelope; beside
// BM_ViewRepaint at the original scale.
void BM_FittedViewRepaint(benchmark::State& state) {
  const auto columns = static_cast<std::int32_t>(state.range(0));
  TModelRender render(columns, Height);
  render.SetScale(FitScale(columns, ViewColumns));
  Select(render, state, columns);
  QImage window(ViewColumns, Height, QImage::Format_RGB32);
  std::int32_t step = 0;
  for (auto _ : state) {
    render.SetCursorCol(step++ % columns);
    render.PaintColumns(window, 0);
    benchmark::DoNotOptimize(window.constBits());
  }
  Count(state, render, window);
}

BENCHMARK(BM_WholeImagePaint)
    ->ArgsProduct({{18'000}, {0, 1}})
    ->ArgNames({"columns", "whole_selection"})
    ->Unit(benchmark::kMillisecond);
// 3 minutes, 3 hours, and 2 147 483 s: the player's 32-bit milliseconds.
BENCHMARK(BM_ViewRepaint)
    ->ArgsProduct({{900, 54'000, 10'737'415}, {0, 1}})
    ->ArgNames({"columns", "whole_selection"})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FittedViewRepaint)
    ->ArgsProduct({{900, 54'000, 10'737'415}, {0}})
    ->ArgNames({"columns", "whole_selection"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);  // the ruler's texts need the font system
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
