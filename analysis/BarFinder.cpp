#include "BarFinder.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

double CosineDistance(const TChroma& a, const TChroma& b) {
  double ab = 0, aa = 0, bb = 0;
  for (int k = 0; k < 12; ++k) {
    ab += a[k] * b[k];
    aa += a[k] * a[k];
    bb += b[k] * b[k];
  }
  if (aa < 1e-12 || bb < 1e-12) return 0;
  return 1 - ab / std::sqrt(aa * bb);
}

// Robust standard scores: median and median absolute deviation.
std::vector<double> Standardised(std::vector<double> v) {
  if (v.empty()) return v;
  std::vector<double> sorted = v;
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
  const double median = sorted[sorted.size() / 2];
  for (double& x : sorted) x = std::abs(x - median);
  std::nth_element(sorted.begin(), sorted.begin() + long(sorted.size() / 2), sorted.end());
  const double mad = std::max(sorted[sorted.size() / 2], 1e-9);
  for (double& x : v) x = std::clamp((x - median) / (1.4826 * mad), -4.0, 4.0);
  return v;
}

// How clearly the onsets repeat at the beat period: the detection function's
// normalised autocorrelation there, 0 for noise or speech, near 1 for a click.
double PulseClarity(const std::vector<double>& onset, double periodFrames) {
  if (onset.size() < 64 || periodFrames < 2) return 0;
  const double mean = std::accumulate(onset.begin(), onset.end(), 0.0) / onset.size();
  std::vector<double> d(onset.size());
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = onset[i] - mean;
  auto corr = [&](std::size_t lag) {
    double s = 0;
    for (std::size_t i = lag; i < d.size(); ++i) s += d[i] * d[i - lag];
    return s;
  };
  const double zero = corr(0);
  if (zero <= 0) return 0;
  double best = 0;
  const auto from = static_cast<std::size_t>(std::floor(periodFrames * 0.95));
  const auto to = static_cast<std::size_t>(std::ceil(periodFrames * 1.05));
  for (std::size_t lag = from; lag <= to && lag < d.size(); ++lag)
    best = std::max(best, corr(lag) / zero);
  return best;
}

TChroma Sum(const std::vector<TChroma>& c, std::size_t from, std::size_t to) {
  TChroma sum{};
  for (std::size_t i = from; i < to; ++i)
    for (int k = 0; k < 12; ++k) sum[k] += c[i][k];
  return sum;
}

struct THalving {
  double Ratio = 1;  // chord change half a bar of 4 beats after the strongest, over the strongest
  int Parity = 0;    // of the beats where chords change most
};

// Chords and bass notes, two beats either side of each beat, compared; in
// eight beats, the place where they change most against the place four beats
// later. Near 1 when chords change every bar of four; near 0 when they change
// only every eight beats, as a tracker at twice the tempo sees one chord a bar.
THalving ChordsEveryOtherBar(const std::vector<TChroma>& chroma, const std::vector<TChroma>& bass) {
  THalving halving;
  const std::size_t n = chroma.size();
  std::vector<double> change(n, 0);
  for (std::size_t b = 2; b + 2 <= n; ++b)
    change[b] = CosineDistance(Sum(chroma, b - 2, b), Sum(chroma, b, b + 2)) +
                CosineDistance(Sum(bass, b - 2, b), Sum(bass, b, b + 2));
  auto meanAt = [&](std::size_t phase) {
    double m = 0;
    std::size_t count = 0;
    for (std::size_t b = phase; b < n; b += 8) {
      m += change[b];
      ++count;
    }
    return count ? m / count : 0.0;
  };
  double best = -1;
  std::size_t phase = 0;
  for (std::size_t p = 0; p < 8; ++p)
    if (const double m = meanAt(p); m > best) {
      best = m;
      phase = p;
    }
  if (best > 1e-9) halving.Ratio = meanAt((phase + 4) % 8) / best;
  halving.Parity = static_cast<int>(phase % 2);
  return halving;
}

}  // namespace

TBars FindBars(const TBeatTrack& track, const std::vector<TChroma>& chroma,
               const std::vector<TChroma>& bass, const std::vector<double>& onset,
               std::size_t onsetStep, int rate, bool allowHalving) {
  const std::vector<double>& beats = track.Seconds;
  TBars bars;
  const std::size_t n = beats.size();
  if (n < 16) {
    bars.Reason = "too few beats";
    return bars;
  }
  std::vector<double> gaps;
  for (std::size_t i = 1; i < n; ++i) gaps.push_back(beats[i] - beats[i - 1]);
  std::nth_element(gaps.begin(), gaps.begin() + long(gaps.size() / 2), gaps.end());
  const double period = gaps[gaps.size() / 2];
  const double frameS = static_cast<double>(onsetStep) / rate;
  const double clarity = PulseClarity(onset, period / frameS);
  if (clarity < 0.1) {
    bars.Reason = "no steady beat was found";
    return bars;
  }

  // Accent of each beat: harmonic change, bass change and onset strength.
  std::vector<double> harmonic(n, 0), low(n, 0), hit(n, 0);
  for (std::size_t b = 1; b < n; ++b) {
    harmonic[b] = CosineDistance(chroma[b - 1], chroma[b]);
    low[b] = CosineDistance(bass[b - 1], bass[b]);
  }
  for (std::size_t b = 0; b < n; ++b) {
    const auto at = static_cast<long>(std::lround(beats[b] / frameS));
    double peak = 0;
    for (long i = at - 2; i <= at + 2; ++i)
      if (i >= 0 && i < static_cast<long>(onset.size())) peak = std::max(peak, onset[i]);
    hit[b] = std::log1p(peak);
  }
  if (allowHalving && track.Bpm >= 110) {
    const THalving halving = ChordsEveryOtherBar(chroma, bass);
    if (halving.Ratio < 0.6) {
      bars.HalfTime = true;
      bars.KeepParity = halving.Parity;
      bars.Steady = true;
      return bars;
    }
  }
  harmonic = Standardised(harmonic);
  low = Standardised(low);
  hit = Standardised(hit);
  std::vector<double> accent(n);
  for (std::size_t b = 0; b < n; ++b) accent[b] = harmonic[b] + low[b] + 0.5 * hit[b];

  // The meter and phase whose first beats stand out most from the others.
  double bestScore = -1e9;
  for (int meter : {4, 3}) {
    for (int phase = 0; phase < meter; ++phase) {
      double on = 0, off = 0;
      std::size_t nOn = 0, nOff = 0;
      for (std::size_t b = 1; b < n; ++b) {
        if ((static_cast<int>(b) - phase) % meter == 0) {
          on += accent[b];
          ++nOn;
        } else {
          off += accent[b];
          ++nOff;
        }
      }
      const double score = (nOn ? on / nOn : 0) - (nOff ? off / nOff : 0);
      if (score > bestScore) {
        bestScore = score;
        bars.BeatsPerBar = meter;
        bars.BeatInBar.assign(n, 0);
        for (std::size_t b = 0; b < n; ++b)
          bars.BeatInBar[b] = ((static_cast<int>(b) - phase) % meter + meter) % meter + 1;
      }
    }
  }
  bars.Steady = true;
  return bars;
}
