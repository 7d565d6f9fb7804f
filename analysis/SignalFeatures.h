// Frame-by-frame measures of a mono signal, taken as its samples stream in:
// an onset detection function for the beat tracker, and chroma, power and
// bass power for the bars and the chorus. Only these are kept, never the
// samples, so an hour of audio takes a few megabytes.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <vector>

using TChroma = std::array<float, 12>;

struct TFrameMeasures {
  int Rate = 0;
  // Onset detection function, one value per OnsetStep samples.
  std::size_t OnsetStep = 0;
  std::vector<double> Onset;
  // One entry per ChromaStep samples, the frame centred on (i + 0.5) * ChromaStep.
  std::size_t ChromaStep = 0;
  std::vector<TChroma> Chroma;      // energy per pitch class, not normalised
  std::vector<TChroma> BassChroma;  // the same below 250 Hz
  std::vector<float> Power;         // mean square of the frame's samples
};

class TSignalFeatures {
public:
  explicit TSignalFeatures(int rate);
  ~TSignalFeatures();
  void Push(const float* samples, std::size_t count);
  // The measures of everything pushed; the object is spent afterwards.
  TFrameMeasures Finish();

private:
  struct TImpl;
  std::unique_ptr<TImpl> impl_;
};
