// The truth of a song from tests/corpus/make-songs.py, and how a chorus
// candidate and a beat track are scored against it. Plain C++: the analysis
// tests and the quality benchmark share it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

struct TSongTruth {
  std::string Name;
  double Bpm = 0;
  int BeatsPerBar = 0;
  std::vector<double> Beats;
  std::vector<double> Downbeats;
  std::vector<std::pair<double, double>> Choruses;
  double EndS = 0;  // the end of the last section
  bool LoudSection = false;
  bool KeyChange = false;
};

// Reads NAME.json; nullopt with a reason in error when it is not such a file.
std::optional<TSongTruth> ReadSongTruth(const std::string& path, std::string* error = nullptr);

// A candidate hits when it starts within 3 s of a chorus's start, or when at
// least half of it lies inside choruses.
bool IsChorusHit(const TSongTruth& truth, double startS, double lengthS);
// Seconds from t to the nearest chorus start, and to the nearest downbeat.
double ToChorusStart(const TSongTruth& truth, double t);
double ToDownbeat(const TSongTruth& truth, double t);

// MIREX-style F-measure: each estimated time matches at most one reference
// time within tolerance and the other way round. Both sorted.
double FMeasure(const std::vector<double>& estimated, const std::vector<double>& reference,
                double tolerance = 0.07);
