// Beats from an onset detection function, by the Queen Mary tempo tracker
// (a comb-filter tempo estimate, then dynamic programming over beat times).
#pragma once

#include <cstddef>
#include <vector>

struct TBeatTrack {
  std::vector<double> Seconds;
  double Bpm = 0;
};

TBeatTrack TrackBeats(const std::vector<double>& onset, std::size_t step, int rate);
