#include "BeatTracker.h"

#include <algorithm>
#include <cmath>


// Its header says "using namespace std"; it stays inside this file.
#include "dsp/tempotracking/TempoTrackV2.h"

namespace {

// The detection function's first values see the start of the signal as an
// onset; the tracker is given what follows them.
constexpr std::size_t Skipped = 2;

}  // namespace

TBeatTrack TrackBeats(const std::vector<double>& onset, std::size_t step, int rate) {
  TBeatTrack track;
  std::size_t end = onset.size();
  while (end > 0 && onset[end - 1] <= 0) --end;
  if (end <= Skipped + 16) return track;
  std::vector<double> df(onset.begin() + Skipped, onset.begin() + static_cast<long>(end));
  // calculateBeatPeriod writes one period per value; it must be sized.
  std::vector<double> period(df.size(), 0.0), tempi, beats;
  TempoTrackV2 tracker(static_cast<float>(rate), step);
  tracker.calculateBeatPeriod(df, period, tempi, 120.0, false);
  tracker.calculateBeats(df, period, beats, 0.9, 4.0);
  const double frameS = static_cast<double>(step) / rate;
  // The tracker goes on beating through a silent lead-in and a ringing end;
  // beats are kept only where there are onsets.
  std::vector<double> sorted(df);
  const auto high = static_cast<long>(sorted.size() * 9 / 10);
  std::nth_element(sorted.begin(), sorted.begin() + high, sorted.end());
  const double active = 0.1 * sorted[static_cast<std::size_t>(high)];
  std::size_t first = 0, last = df.size();
  while (first < df.size() && df[first] <= active) ++first;
  while (last > first && df[last - 1] <= active) --last;
  const double spacing = beats.size() >= 2 ? (beats.back() - beats.front()) / (beats.size() - 1) : 0;
  for (double b : beats)
    if (b >= static_cast<double>(first) - spacing / 2 && b <= static_cast<double>(last) + spacing / 2)
      track.Seconds.push_back((b + Skipped) * frameS);
  if (track.Seconds.size() >= 2) {
    std::vector<double> gaps;
    for (std::size_t i = 1; i < track.Seconds.size(); ++i)
      gaps.push_back(track.Seconds[i] - track.Seconds[i - 1]);
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<long>(gaps.size() / 2), gaps.end());
    const double median = gaps[gaps.size() / 2];
    if (median > 0) track.Bpm = 60.0 / median;
  }
  return track;
}
