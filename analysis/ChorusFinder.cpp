// The chorus as the stretch of bars that repeats most often and most
// completely (fitness-based thumbnailing over a bar-level self-similarity
// matrix, with key shifts for a modulated last chorus). Loudness and place in
// the song only break near ties: the loudest part is often a solo or an intro.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "MusicAnalysis.h"

namespace {

// Key shifts in which a repeat may come back: a last chorus a few semitones up or down.
constexpr int Shifts[] = {0, 1, 2, 3, 9, 10, 11};
constexpr double ShiftPenalty = 0.9;
// A bar pair counts as the same music when it is among the most similar quarter.
constexpr double KeptShare = 0.25;
constexpr double BelowPenalty = -0.5;
// An induced repeat must be at least this good on average.
constexpr double RepeatFloor = 0.35;
constexpr double ClearRepeat = 0.6;
// How much a repeat counts: a shared chord progression or half a matching
// phrase makes a middling match, which should count for little.
double Weight(double quality) { return std::clamp((quality - 0.55) / 0.4, 0.0, 1.0); }
constexpr double LengthPower = 0.7;
constexpr double ExtendFloor = 0.25;
constexpr std::size_t MaxBars = 480;
constexpr double LoudnessHint = 0.05;

struct TBarGrid {
  std::vector<std::size_t> FirstBeat;  // per bar
  int BeatsPerBar = 4;
  double BarS = 0;
};

TBarGrid BarsOf(const TSongFeatures& song) {
  TBarGrid grid;
  grid.BeatsPerBar = std::max(1, song.BeatsPerBar);
  for (std::size_t b = 0; b + grid.BeatsPerBar <= song.Beats.size(); ++b)
    if (song.Beats[b].BeatInBar == 1) grid.FirstBeat.push_back(b);
  if (grid.FirstBeat.size() >= 2) {
    std::vector<double> lengths;
    for (std::size_t i = 1; i < grid.FirstBeat.size(); ++i)
      lengths.push_back(song.Beats[grid.FirstBeat[i]].Seconds -
                        song.Beats[grid.FirstBeat[i - 1]].Seconds);
    std::nth_element(lengths.begin(), lengths.begin() + long(lengths.size() / 2), lengths.end());
    grid.BarS = lengths[lengths.size() / 2];
  }
  return grid;
}

double Cosine(const std::array<float, 12>& a, const std::array<float, 12>& b, int shift) {
  double ab = 0, aa = 0, bb = 0;
  for (int k = 0; k < 12; ++k) {
    const double x = a[k], y = b[(k + shift) % 12];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  if (aa < 1e-12 || bb < 1e-12) return 0;
  return ab / std::sqrt(aa * bb);
}

struct TMatrix {
  std::size_t n = 0;
  std::vector<double> v;
  double& at(std::size_t i, std::size_t j) { return v[i * n + j]; }
  double at(std::size_t i, std::size_t j) const { return v[i * n + j]; }
};

// Bar-level similarity for one key shift: the mean over the bar's beats.
TMatrix BarSimilarity(const TSongFeatures& song, const TBarGrid& grid, int shift) {
  TMatrix m;
  m.n = grid.FirstBeat.size();
  m.v.assign(m.n * m.n, 0);
  for (std::size_t i = 0; i < m.n; ++i)
    for (std::size_t j = 0; j < m.n; ++j) {
      double sum = 0;
      for (int t = 0; t < grid.BeatsPerBar; ++t)
        sum += Cosine(song.Chroma[grid.FirstBeat[i] + t], song.Chroma[grid.FirstBeat[j] + t], shift);
      m.at(i, j) = sum / grid.BeatsPerBar;
    }
  return m;
}

struct TFamily {
  std::size_t Start = 0, Length = 0;  // in bars
  std::vector<std::size_t> Occurrences;  // starts, the segment's own first
  std::vector<double> Quality;           // per occurrence, its mean similarity to the others
  double Fitness = 0;
};

struct TDiagonals {
  // prefix[k][d + n][i]: sum of enhanced similarity S_k[j][j + d] for j < i.
  std::size_t n = 0;
  std::vector<std::vector<std::vector<double>>> prefix;
  double Mean(std::size_t k, std::size_t from, std::size_t to, std::size_t len) const {
    const long d = static_cast<long>(to) - static_cast<long>(from);
    const auto& p = prefix[k][static_cast<std::size_t>(d + static_cast<long>(n))];
    // p is indexed by the row; rows run from max(0, -d).
    return (p[from + len] - p[from]) / static_cast<double>(len);
  }
};

TDiagonals Enhanced(const std::vector<TMatrix>& sims) {
  TDiagonals diag;
  const std::size_t n = sims[0].n;
  diag.n = n;
  std::vector<double> offDiagonal;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i + 1; j < n; ++j) offDiagonal.push_back(sims[0].at(i, j));
  const auto keep = static_cast<long>(offDiagonal.size() * (1 - KeptShare));
  std::nth_element(offDiagonal.begin(), offDiagonal.begin() + keep, offDiagonal.end());
  const double threshold = std::min(offDiagonal[keep], 0.999);
  diag.prefix.resize(sims.size());
  for (std::size_t k = 0; k < sims.size(); ++k) {
    diag.prefix[k].resize(2 * n + 1);
    const double weight = k == 0 ? 1.0 : ShiftPenalty;
    for (long d = -static_cast<long>(n); d <= static_cast<long>(n); ++d) {
      auto& p = diag.prefix[k][static_cast<std::size_t>(d + static_cast<long>(n))];
      p.assign(n + 1, 0);
      for (std::size_t i = 0; i < n; ++i) {
        const long j = static_cast<long>(i) + d;
        double e = 0;
        if (j >= 0 && j < static_cast<long>(n)) {
          const double s = sims[k].at(i, static_cast<std::size_t>(j));
          e = s >= threshold ? weight * (s - threshold) / (1 - threshold) : BelowPenalty;
        }
        p[i + 1] = p[i] + e;
      }
    }
  }
  return diag;
}

// The repeats a segment induces, chosen greedily best first without overlap.
TFamily Induce(const TDiagonals& diag, std::size_t start, std::size_t len, std::size_t bars,
               double barS) {
  TFamily family;
  family.Start = start;
  family.Length = len;
  std::vector<std::pair<double, std::size_t>> matches;
  for (std::size_t p = 0; p + len <= bars; ++p) {
    if (p + len > start && p < start + len) continue;
    double best = -1e9;
    for (std::size_t k = 0; k < diag.prefix.size(); ++k) best = std::max(best, diag.Mean(k, start, p, len));
    if (best >= RepeatFloor) matches.push_back({best, p});
  }
  std::sort(matches.begin(), matches.end(), std::greater<>());
  family.Occurrences.push_back(start);
  family.Quality.push_back(1.0);
  double sum = 0;
  for (const auto& [score, p] : matches) {
    bool overlaps = false;
    for (std::size_t o : family.Occurrences)
      if (p + len > o && p < o + len) overlaps = true;
    if (overlaps) continue;
    family.Occurrences.push_back(p);
    family.Quality.push_back(score);
    sum += Weight(score);
  }
  const std::size_t repeats = family.Occurrences.size() - 1;
  if (repeats == 0) return family;
  // How often it comes back, counted by how well, and a longer stretch a
  // little more: a chorus that returns three times beats a verse and chorus
  // that return together twice, and a short motif does not beat either.
  family.Fitness = sum * std::pow(static_cast<double>(len) * barS, LengthPower);
  return family;
}

// A family found by its middle grows back to where its repeats begin: while
// the bar before every occurrence also matches the bar before the segment.
void ExtendBack(TFamily& family, const TDiagonals& diag) {
  for (;;) {
    const std::size_t first = *std::min_element(family.Occurrences.begin(), family.Occurrences.end());
    if (first == 0) return;
    const std::size_t s = family.Occurrences.front() - 1;
    for (std::size_t i = 1; i < family.Occurrences.size(); ++i) {
      const std::size_t o = family.Occurrences[i] - 1;
      // The grown occurrences must not run into each other.
      for (std::size_t j = 0; j < family.Occurrences.size(); ++j)
        if (j != i && family.Occurrences[j] + family.Length == o + 1) return;
      double best = -1e9;
      for (std::size_t k = 0; k < diag.prefix.size(); ++k) best = std::max(best, diag.Mean(k, s, o, 1));
      if (best < ExtendFloor) return;
    }
    for (std::size_t& o : family.Occurrences) --o;
    ++family.Length;
    family.Start = family.Occurrences.front();
  }
}

struct TWindow {
  std::size_t Bar = 0;
  double Score = 0;
};

}  // namespace

THookResult FindHooks(const TSongFeatures& song, double lengthS, double maxS, int count) {
  THookResult result;
  auto fail = [&](TAnalysisError error) {
    result.Hooks.clear();
    result.Error = error;
    result.Reason = AnalysisErrorText(error);
    return result;
  };
  if (song.DurationS < lengthS) return fail(TAnalysisError::ShorterThanLength);
  TBarGrid grid = BarsOf(song);
  // The matrices grow with the square of the bars: a long mix or a recorded
  // concert is searched in its first quarter hour or so.
  if (grid.FirstBeat.size() > MaxBars) grid.FirstBeat.resize(MaxBars);
  const std::size_t bars = grid.FirstBeat.size();
  if (bars < 8 || grid.BarS <= 0) return fail(TAnalysisError::NoRepetition);

  std::size_t windowBars = std::max<long>(1, std::lround(lengthS / grid.BarS));
  while (windowBars > 1 && windowBars * grid.BarS > maxS + 1e-6) --windowBars;

  std::vector<TMatrix> sims;
  for (int shift : Shifts) sims.push_back(BarSimilarity(song, grid, shift));
  const TDiagonals diag = Enhanced(sims);

  // Segments from about 6 s (at least 2 bars) up to about 45 s.
  const std::size_t shortest = std::max<std::size_t>(2, std::lround(6.0 / grid.BarS));
  const std::size_t longest = std::max(shortest, std::min<std::size_t>(bars / 2, std::lround(45.0 / grid.BarS)));
  std::vector<TFamily> families;
  for (std::size_t len = shortest; len <= longest; ++len)
    for (std::size_t s = 0; s + len <= bars; ++s) {
      TFamily f = Induce(diag, s, len, bars, grid.BarS);
      if (f.Fitness > 0) families.push_back(std::move(f));
    }
  // Only a real repeat makes a chorus: some occurrence must match well.
  std::erase_if(families, [](const TFamily& f) {
    return *std::max_element(f.Quality.begin() + 1, f.Quality.end()) < ClearRepeat;
  });
  if (families.empty()) return fail(TAnalysisError::NoRepetition);
  // Mean loudness per bar, as a standard score, to break near ties.
  std::vector<double> barLoud(bars, 0);
  for (std::size_t i = 0; i < bars; ++i) {
    double s = 0;
    for (int t = 0; t < grid.BeatsPerBar; ++t) s += song.LoudnessDb[grid.FirstBeat[i] + t];
    barLoud[i] = s / grid.BeatsPerBar;
  }
  const double loudMean = std::accumulate(barLoud.begin(), barLoud.end(), 0.0) / bars;
  double loudVar = 0;
  for (double l : barLoud) loudVar += (l - loudMean) * (l - loudMean);
  const double loudSd = std::max(1.0, std::sqrt(loudVar / bars));

  // Between families that repeat about as much, the louder one is more
  // likely the chorus (a verse repeats too, and more quietly); no more than a
  // hint, so a loud solo or intro that does not repeat never wins by it.
  for (TFamily& f : families) {
    double loud = 0, weights = 0;
    for (std::size_t i = 0; i < f.Occurrences.size(); ++i)
      for (std::size_t b = f.Occurrences[i]; b < std::min(bars, f.Occurrences[i] + f.Length); ++b) {
        loud += Weight(f.Quality[i]) * barLoud[b];
        weights += Weight(f.Quality[i]);
      }
    if (weights > 0)
      f.Fitness *= 1 + LoudnessHint * std::clamp((loud / weights - loudMean) / loudSd, -2.0, 2.0);
  }
  std::sort(families.begin(), families.end(),
            [](const TFamily& a, const TFamily& b) { return a.Fitness > b.Fitness; });
  auto windowEnd = [&](std::size_t bar) {
    const std::size_t last = bar + windowBars;
    if (last < bars) return song.Beats[grid.FirstBeat[last]].Seconds;
    return song.Beats[grid.FirstBeat[bar]].Seconds + static_cast<double>(windowBars) * grid.BarS;
  };

  // A family's occurrences that follow each other closely form a run: a
  // chorus made of a phrase played twice, or a chorus sung twice at the end.
  // A run's head is where the chorus begins; a long, well-matched run, fully
  // inside the song, and a little louder wins.
  auto windowsOf = [&](const TFamily& f) {
    // Weak matches (a shared chord progression) neither start nor join a run.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < f.Occurrences.size(); ++i)
      if (Weight(f.Quality[i]) > 0) order.push_back(i);
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return f.Occurrences[a] < f.Occurrences[b]; });
    std::vector<std::vector<std::size_t>> runs;  // occurrence starts, in order
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::size_t o = f.Occurrences[order[i]];
      if (runs.empty() || o > runs.back().back() + f.Length + 1) runs.emplace_back();
      runs.back().push_back(o);
    }
    auto similarity = [&](std::size_t a, std::size_t b) {
      if (a == b) return 1.0;
      double best = -1e9;
      for (std::size_t k = 0; k < diag.prefix.size(); ++k) best = std::max(best, diag.Mean(k, a, b, f.Length));
      return best;
    };
    std::vector<TWindow> windows;
    for (std::size_t r = 0; r < runs.size(); ++r) {
      const std::vector<std::size_t>& run = runs[r];
      // A run begins with the member most like the other runs' beginnings:
      // an intro on the chorus's chords leads into a chorus without being
      // one, and a chorus's second phrase is not its first. The earliest
      // member nearly as alike as the best is taken.
      std::vector<double> alike(run.size(), 0);
      for (std::size_t m = 0; m < run.size(); ++m)
        for (std::size_t other = 0; other < runs.size(); ++other)
          if (other != r) alike[m] += similarity(run[m], runs[other].front());
      const double most = *std::max_element(alike.begin(), alike.end());
      std::size_t head = 0;
      while (head + 1 < run.size() && alike[head] < most - 0.1 * static_cast<double>(runs.size() - 1))
        ++head;
      const std::size_t o = run[head];
      const std::size_t end = run.back() + f.Length;
      if (windowEnd(o) > song.DurationS + 1e-6) continue;
      double weight = 0;
      for (std::size_t i = 0; i < f.Occurrences.size(); ++i)
        if (f.Occurrences[i] >= run.front() && f.Occurrences[i] <= run.back()) weight += Weight(f.Quality[i]);
      double loud = 0;
      for (std::size_t b = o; b < std::min(bars, end); ++b) loud += barLoud[b];
      loud = (loud / static_cast<double>(std::min(bars, end) - o) - loudMean) / loudSd;
      const double score = f.Fitness * (1 + 0.05 * weight + 0.02 * std::clamp(loud, -2.0, 2.0));
      windows.push_back({o, score});
    }
    std::sort(windows.begin(), windows.end(),
              [](const TWindow& a, const TWindow& b) { return a.Score > b.Score; });
    return windows;
  };

  auto overlapsChosen = [&](std::size_t bar) {
    for (const THook& h : result.Hooks) {
      const double s = song.Beats[grid.FirstBeat[bar]].Seconds, e = windowEnd(bar);
      const double overlap = std::min(e, h.EndS) - std::max(s, h.StartS);
      if (overlap > 0.5 * (e - s)) return true;
    }
    return false;
  };
  auto add = [&](const TWindow& w) {
    result.Hooks.push_back({song.Beats[grid.FirstBeat[w.Bar]].Seconds, windowEnd(w.Bar), w.Score});
  };

  // The best family's best start, then the best of other families, then the
  // best family's other starts.
  for (std::size_t i = 0; i < std::min<std::size_t>(families.size(), 64); ++i)
    ExtendBack(families[i], diag);
  const std::vector<TWindow> first = windowsOf(families.front());
  if (first.empty()) return fail(TAnalysisError::NoRepetition);
  add(first.front());
  for (const TFamily& f : families) {
    if (static_cast<int>(result.Hooks.size()) >= std::min(count, 2)) break;
    for (const TWindow& w : windowsOf(f))
      if (!overlapsChosen(w.Bar)) {
        add(w);
        break;
      }
  }
  for (const TWindow& w : first) {
    if (static_cast<int>(result.Hooks.size()) >= count) break;
    if (!overlapsChosen(w.Bar)) add(w);
  }
  for (const TFamily& f : families) {
    if (static_cast<int>(result.Hooks.size()) >= count) break;
    for (const TWindow& w : windowsOf(f))
      if (static_cast<int>(result.Hooks.size()) < count && !overlapsChosen(w.Bar)) add(w);
  }
  result.Hooks.resize(std::min<std::size_t>(result.Hooks.size(), std::max(0, count)));
  return result;
}
