// Bars from beats: how many beats a bar has and which beats begin one.
// Chords and bass notes change, and the kick lands, mostly on the first beat
// of a bar; the phase and length of bar that line those up best win.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "BeatTracker.h"
#include "SignalFeatures.h"

struct TBars {
  bool Steady = false;  // a pulse clear enough to call beats
  std::string Reason;   // why not
  int BeatsPerBar = 4;
  std::vector<int> BeatInBar;  // 1..BeatsPerBar, per beat
  // The beats are eighths: chords change every eight of them. Only every
  // other beat, those of KeepParity, are beats; nothing else is filled in.
  bool HalfTime = false;
  int KeepParity = 0;
};

TBars FindBars(const TBeatTrack& track, const std::vector<TChroma>& chroma,
               const std::vector<TChroma>& bass, const std::vector<double>& onset,
               std::size_t onsetStep, int rate, bool allowHalving = true);
