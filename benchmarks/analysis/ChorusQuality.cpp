// How well the chorus finder does on songs of known structure, beside two
// plain guesses made from the same decoded audio in the same run: the loudest
// stretch and the stretch at a quarter of the song. Also the analysis' time
// beside ffmpeg's plain decode of each song. A measurement: exits 0. The
// quarter guess has one candidate, so its top-3 is its top-1.
//   chorus-quality CORPUS_DIR [LENGTH_S]
// CORPUS_DIR holds NAME.mp3 and NAME.json from tests/corpus/make-songs.py.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "MusicAnalysis.h"
#include "SongTruth.h"

namespace {

// Reads each NAME.json in name order and skips any whose truth can't be read or that has no MP3
// beside it. For each song left, it times AnalyseSong and FindHooks against ffmpeg's plain decode,
// then decodes the song again here for the two guesses. TScore then scores the finder's starts,
// the loudest windows and the quarter point against the truth. kRate is both the rate ffmpeg is
// asked for and the rate LoudestWindows and the song's duration assume, so the three must agree.
constexpr int kRate = 22050;
constexpr double kHop = 0.05;  // seconds per loudness step of the loudest-window guess

using TClock = std::chrono::steady_clock;
double Since(TClock::time_point start) {
  return std::chrono::duration<double>(TClock::now() - start).count();
}

// ffmpeg as a child, no shell; the song as mono floats at kRate.
std::vector<float> Decode(const QString& path) {
  QProcess ffmpeg;
  ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-ac", "1", "-ar",
                          QString::number(kRate), "-f", "f32le", "pipe:1"});
  // Standard output is read while ffmpeg runs, and again after it exits for the last chunk; if the
  // process fails to start, bytes stays empty and so does the result.
  QByteArray bytes;
  if (ffmpeg.waitForStarted())
    while (ffmpeg.waitForReadyRead(-1)) bytes += ffmpeg.readAllStandardOutput();
  ffmpeg.waitForFinished(-1);
  bytes += ffmpeg.readAllStandardOutput();
  // Bytes that don't make a whole float are dropped; ten seconds gives 220500 samples from 882000
  // bytes.
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.constData(), samples.size() * sizeof(float));
  return samples;
}

// Wall time of `ffmpeg -i song -f null -`: the reference for the analysis' speed.
double PlainDecodeSeconds(const QString& path) {
  QProcess ffmpeg;
  // ffmpeg's errors go straight to this program's stderr; the time measured includes starting the
  // process.
  ffmpeg.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  const auto start = TClock::now();
  ffmpeg.start("ffmpeg", {"-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
  ffmpeg.waitForFinished(-1);
  return Since(start);
}

// Up to three windows of length by loudness, loudest first, none overlapping.
std::vector<double> LoudestWindows(const std::vector<float>& samples, double length) {
  // 0.05 × 22050 is 1102.5, truncated to 1102 samples, while starts below are still counted as i ×
  // kHop.
  const std::size_t step = static_cast<std::size_t>(kHop * kRate);
  // Prefix sums: energy[k] is the power of the first k hops, so energy[i + width] − energy[i] is
  // one window's power; a tail shorter than a hop is left out.
  std::vector<double> energy{0};  // running sum of squares per hop
  for (std::size_t at = 0; at + step <= samples.size(); at += step) {
    double sum = 0;
    for (std::size_t i = at; i < at + step; ++i) sum += double(samples[i]) * samples[i];
    energy.push_back(energy.back() + sum);
  }
  const std::size_t width = static_cast<std::size_t>(length / kHop);
  std::vector<std::pair<double, double>> windows;  // (energy, start)
  // Each window needs energy[i + width]; a song shorter than length has no window, and 329 then
  // gives the single start 0.
  for (std::size_t i = 0; i + width < energy.size(); ++i)
    windows.emplace_back(energy[i + width] - energy[i], i * kHop);
  if (windows.empty()) windows.emplace_back(0, 0);
  // Reverse sort puts the most power first; equal powers put the later start first.
  std::sort(windows.rbegin(), windows.rend());
  std::vector<double> starts;
  for (const auto& [power, start] : windows) {
    // Greedy pick: a start is kept only if it is at least length away from every start kept so
    // far, so fewer than three can come back.
    if (std::all_of(starts.begin(), starts.end(),
                    [&](double s) { return std::abs(s - start) >= length; }))
      starts.push_back(start);
    if (starts.size() == 3) break;
  }
  return starts;
}

// songs counts every Add, so a song with no candidates counts as a miss. exact and onDownbeat
// judge only the first start. beatF and downbeatF are summed by main, and only for the finder.
struct TScore {  // sums over songs
  int songs = 0, top1 = 0, top3 = 0, exact = 0, onDownbeat = 0;
  double beatF = 0, downbeatF = 0;

  void Add(const TSongTruth& truth, const std::vector<double>& starts, double length) {
    ++songs;
    if (starts.empty()) return;
    top1 += IsChorusHit(truth, starts[0], length);
    top3 += std::any_of(starts.begin(), starts.begin() + std::min<std::size_t>(3, starts.size()),
                        [&](double s) { return IsChorusHit(truth, s, length); });
    exact += ToChorusStart(truth, starts[0]) <= 0.25;
    onDownbeat += ToDownbeat(truth, starts[0]) <= 0.07;
  }
};

// A percentage of songs, 0 when there are none: 7 of 20 gives 35.0.
double Share(int count, int songs) { return songs ? 100.0 * count / songs : 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [LENGTH_S]\n", argv[0]);
    // A missing CORPUS_DIR still exits 0, as a measurement.
    return 0;
  }
  // A LENGTH_S that isn't a number gives 0 through atof.
  const double length = argc > 2 ? std::atof(argv[2]) : 30.0;
  const QDir dir(QString::fromLocal8Bit(argv[1]));
  const QStringList truths = dir.entryList({"*.json"}, QDir::Files, QDir::Name);
  if (truths.isEmpty()) std::fprintf(stderr, "no NAME.json in %s\n", argv[1]);

  TScore ours, loudest, quarter;
  double analysisTotal = 0, decodeTotal = 0;
  std::printf("%-8s %8s %5s %8s %4s %6s %6s | %8s %4s | %8s %4s | %7s %7s\n", "song", "bpm",
              "meter", "ours", "hit", "beatF", "downF", "loudest", "hit", "at 25%", "hit",
              "analyse", "decode");
  for (const QString& name : truths) {
    std::string error;
    const auto truth = ReadSongTruth(dir.filePath(name).toStdString(), &error);
    // chopped(5) removes ".json", so song.json leads to song.mp3.
    const QString song = dir.filePath(name.chopped(5) + ".mp3");
    if (!truth || !QFile::exists(song)) {
      std::fprintf(stderr, "skipped %s: %s\n", qPrintable(name),
                   truth ? "no MP3 beside it" : error.c_str());
      continue;
    }

    const auto began = TClock::now();
    // Only the analysis and the hook search are inside this timing; the decode for the guesses
    // below is not.
    const TFeaturesResult features = AnalyseSong(song.toStdString(), {});
    const THookResult hooks = FindHooks(features.Features, length);
    const double analysis = Since(began);
    const double decode = PlainDecodeSeconds(song);
    analysisTotal += analysis;
    decodeTotal += decode;

    std::vector<double> starts, beats, downbeats;
    for (const THook& hook : hooks.Hooks) starts.push_back(hook.StartS);
    for (const TBeat& beat : features.Features.Beats) {
      beats.push_back(beat.Seconds);
      if (beat.BeatInBar == 1) downbeats.push_back(beat.Seconds);
    }
    const double beatF = FMeasure(beats, truth->Beats);
    const double downbeatF = FMeasure(downbeats, truth->Downbeats);
    ours.Add(*truth, starts, length);
    ours.beatF += beatF;
    ours.downbeatF += downbeatF;

    const std::vector<float> samples = Decode(song);
    const double duration = double(samples.size()) / kRate;
    const std::vector<double> loud = LoudestWindows(samples, length);
    const std::vector<double> atQuarter{duration / 4};
    loudest.Add(*truth, loud, length);
    quarter.Add(*truth, atQuarter, length);

    // "-" when a method has no candidate.
    const auto hit = [&](const std::vector<double>& s) {
      return s.empty() ? "-" : IsChorusHit(*truth, s[0], length) ? "hit" : "miss";
    };
    // loud[0] always exists because of LoudestWindows' fallback, while an empty starts prints -1.
    std::printf("%-8s %8.3f %3d/4 %8.2f %4s %6.3f %6.3f | %8.2f %4s | %8.2f %4s | %6.2fs %6.2fs",
                truth->Name.c_str(), truth->Bpm, truth->BeatsPerBar,
                starts.empty() ? -1.0 : starts[0], hit(starts), beatF, downbeatF, loud[0],
                hit(loud), atQuarter[0], hit(atQuarter), analysis, decode);
    // A feature error's reason is shown before a hook error's.
    if (features.Error != TAnalysisError::None || hooks.Error != TAnalysisError::None)
      std::printf(
          "  (%s)",
          (features.Error != TAnalysisError::None ? features.Reason : hooks.Reason).c_str());
    std::printf("\n");
  }

  // Every Add goes to all three scores, so ours.songs is the song count for each row.
  const int n = ours.songs;
  std::printf("\n%d songs, candidates of %.0f s\n", n, length);
  std::printf("%-14s %6s %6s %7s %10s %7s %9s\n", "method", "top-1", "top-3", "exact", "downbeat",
              "beatF", "downF");
  const auto row = [&](const char* method, const TScore& s, bool hasBeats) {
    std::printf("%-14s %5.1f%% %5.1f%% %6.1f%% %9.1f%%", method, Share(s.top1, n), Share(s.top3, n),
                Share(s.exact, n), Share(s.onDownbeat, n));
    // Beat columns are averages over n songs, shown only for the finder.
    if (hasBeats)
      std::printf(" %7.3f %9.3f\n", n ? s.beatF / n : 0, n ? s.downbeatF / n : 0);
    else
      std::printf(" %7s %9s\n", "-", "-");
  };
  row("chimora", ours, true);
  row("loudest", loudest, false);
  row("at 25%", quarter, false);
  std::printf(
      "\nanalysis %.2f s in all, %.3f s a song; ffmpeg's decode %.2f s, %.3f s a song; "
      "ratio %.2f (goal: at most 2)\n",
      analysisTotal, n ? analysisTotal / n : 0, decodeTotal, n ? decodeTotal / n : 0,
      decodeTotal > 0 ? analysisTotal / decodeTotal : 0);
  return 0;
}
