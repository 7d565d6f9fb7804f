// Music analysis of a song: its beats and bars, and the stretches that repeat
// most (the chorus), as candidates for a ringtone. Plain C++: the window, the
// command-line tools and the benchmarks call the same functions.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "CancelSignal.h"

struct TBeat {
  double Seconds = 0;
  int BeatInBar = 1;  // 1 is a downbeat, the first beat of a bar
};

// What the chorus finder needs of a song, one entry per beat; small enough to
// be cached and to answer any ringtone length without decoding again.
struct TSongFeatures {
  double DurationS = 0;
  double Bpm = 0;
  int BeatsPerBar = 4;
  std::vector<TBeat> Beats;
  // From beat i to beat i + 1 (the last one to the end of the song).
  std::vector<std::array<float, 12>> Chroma;  // sums to 1, or all 0 in silence
  std::vector<float> LoudnessDb;              // mean power, dBFS
};

enum class TAnalysisError {
  None,
  Cancelled,
  NotDecodable,      // the decoder failed or gave no audio
  TooShort,          // under the shortest song worth analysing (20 s)
  NoBeat,            // no steady pulse: speech, silence, a tone
  NoRepetition,      // beats, but nothing that repeats enough to be a chorus
  ShorterThanLength  // the song is shorter than the ringtone asked for
};

struct TFeaturesResult {
  TSongFeatures Features;  // valid when Error is None
  TAnalysisError Error = TAnalysisError::None;
  std::string Reason;  // for a log or a command line, in English
};

struct TAnalysisOptions {
  std::string Ffmpeg = "ffmpeg";  // an absolute path where it matters
  // 0..100 as the decoding goes on, from the calling thread.
  std::function<void(int percent)> Progress;
  const TCancelSignal* Cancel = nullptr;
  // Every decoded block as it arrives (mono, AnalysisRate), for whatever else
  // is drawn from the same decoding, such as a waveform.
  std::function<void(const float* samples, std::size_t count)> Samples;
  // False when the features are known already (cached): the song is only
  // decoded, for the Samples tap, and the result holds only DurationS.
  bool Measure = true;
};

// The rate the song is decoded at for analysis.
constexpr int AnalysisRate = 11025;

// Decodes path in an ffmpeg child (a crashing decoder stays out of this
// process) and measures its beats, bars and per-beat chroma. Blocks; call it
// off the window's thread. A cancel ends it within 100 ms.
TFeaturesResult AnalyseSong(const std::string& path, const TAnalysisOptions& options);

// The same, for samples already decoded (mono).
TFeaturesResult AnalyseSamples(const float* samples, std::size_t count, int rate,
                               const TCancelSignal* cancel = nullptr);

struct THook {
  double StartS = 0;  // on a downbeat
  double EndS = 0;    // a whole number of bars later
  double Score = 0;   // higher is better
};

struct THookResult {
  std::vector<THook> Hooks;  // best first, at most count
  TAnalysisError Error = TAnalysisError::None;
  std::string Reason;
};

// Chorus candidates that start on a downbeat and last whole bars, as near
// lengthS as whole bars allow and never over maxS.
THookResult FindHooks(const TSongFeatures& song, double lengthS, double maxS = 40.0,
                      int count = 3);

// One line of English for an error, for a command line's stderr.
const char* AnalysisErrorText(TAnalysisError error);
