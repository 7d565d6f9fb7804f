// A song's features made by hand for the tools' tests: 4/4 at 120 bpm, a
// verse and a chorus that comes back, so the chorus finder has candidates
// without any decoding.
#pragma once

#include <array>

#include "MusicAnalysis.h"

inline TSongFeatures VerseAndChorus(double durationS, double firstBeatS, int beats,
                                    float loudnessDb) {
  TSongFeatures song;
  song.DurationS = durationS;
  song.Bpm = 120;
  song.BeatsPerBar = 4;
  for (int i = 0; i < beats; ++i) {
    song.Beats.push_back({firstBeatS + 0.5 * i, i % 4 + 1});
    std::array<float, 12> chroma{};
    chroma[(i / 16) % 2 == 0 ? i % 12 : (i * 5) % 12] = 1;
    song.Chroma.push_back(chroma);
    song.LoudnessDb.push_back(loudnessDb);
  }
  return song;
}
