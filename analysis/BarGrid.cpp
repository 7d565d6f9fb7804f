/*
 * Marks placed on a song's beat grid, which is read from each beat's BeatInBar label. Downbeats
 * gathers the first beats of bars in the order of song.Beats. FitToBars uses them both to snap a
 * stretch and to take the mean bar length. QuietestMs works on raw samples and needs no grid.
 */
#include "BarGrid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace {

// The order of song.Beats is kept; the upper_bound in FitToBars needs these times ascending.
std::vector<double> Downbeats(const TSongFeatures& song) {
  std::vector<double> downbeats;
  for (const TBeat& beat : song.Beats)
    if (beat.BeatInBar == 1) downbeats.push_back(beat.Seconds);
  return downbeats;
}

}  // namespace

std::optional<double> NearestBeat(const TSongFeatures& song, double seconds, bool downbeat) {
  std::optional<double> best;
  // The comparison is strict, so of two beats equally near, the earlier one stays.
  for (const TBeat& beat : song.Beats)
    if ((!downbeat || beat.BeatInBar == 1) &&
        (!best || std::abs(beat.Seconds - seconds) < std::abs(*best - seconds)))
      best = beat.Seconds;
  return best;
}

std::variant<THook, std::string> FitToBars(const TSongFeatures& song, double startS, double endS,
                                           bool snap, bool loop, double maxS) {
  const std::vector<double> downbeats = Downbeats(song);
  if (downbeats.size() < 2) return std::string(AnalysisErrorText(TAnalysisError::NoBeat));
  THook fitted{startS, endS, 0};
  if (snap) {
    // At least two downbeats exist here, so both lookups return a value.
    fitted.StartS = *NearestBeat(song, startS, true);
    fitted.EndS = *NearestBeat(song, endS, true);
    // A stretch shorter than half a bar would snap to nothing: one bar.
    if (fitted.EndS <= fitted.StartS) {
      const auto next = std::upper_bound(downbeats.begin(), downbeats.end(), fitted.StartS);
      if (next == downbeats.end()) return std::string("no downbeat after the start");
      fitted.EndS = *next;
    }
  }
  if (loop) {
    // A loop repeats at one tempo: the mean bar, not one bar's own wobble.
    const double bar = (downbeats.back() - downbeats.front()) / double(downbeats.size() - 1);
    // With a 2 s mean bar and a 7 s stretch, 3.5 rounds to 4 bars (8 s); with maxS 7, floor(3.5)
    // caps it at 3 bars (6 s).
    double bars = std::max(1.0, std::round((fitted.EndS - fitted.StartS) / bar));
    bars = std::min(bars, std::floor(maxS / bar));
    if (bars < 1) return std::string("a bar is longer than this format's longest ringtone");
    fitted.EndS = fitted.StartS + bars * bar;
  }
  return fitted;
}

std::int64_t QuietestMs(const float* samples, std::size_t count, int rate, std::int64_t firstMs,
                        std::int64_t aroundMs, std::int64_t reachMs) {
  // The window is a hundredth of a second, at least one sample: 441 samples at 44100 Hz.
  const std::int64_t window = std::max<std::int64_t>(1, rate / 100);
  const auto sampleAt = [&](std::int64_t ms) { return (ms - firstMs) * rate / 1000; };
  // Windows centred from aroundMs - reach to aroundMs + reach, a millisecond apart.
  std::int64_t best = aroundMs;
  double bestEnergy = std::numeric_limits<double>::infinity();
  for (std::int64_t ms = aroundMs - reachMs; ms <= aroundMs + reachMs; ++ms) {
    const std::int64_t from = sampleAt(ms) - window / 2;
    // A window reaching past either end of the samples is skipped; if every one is, bestEnergy
    // stays infinite and aroundMs is returned.
    if (from < 0 || from + window > std::int64_t(count)) continue;
    double energy = 0;
    for (std::int64_t i = from; i < from + window; ++i) energy += double(samples[i]) * samples[i];
    // Ties go to the time nearest the mark.
    if (energy < bestEnergy ||
        (energy == bestEnergy && std::abs(ms - aroundMs) < std::abs(best - aroundMs))) {
      bestEnergy = energy;
      best = ms;
    }
  }
  return best;
}
