/*
 * Turns a stream of mono samples into two framings at once. The first is an onset curve from
 * frames two onset steps long; the second is Hann-windowed 2048-point spectra every 1024 samples,
 * folded into twelve pitch classes for bass and upper chroma, with mean power. Push queues samples
 * and emits every frame that now fits, dropping what neither framing still needs. Finish pads the
 * end with silence for the last chroma frames and hands the measures over.
 */
#include "SignalFeatures.h"

#include <cmath>
#include <deque>

#include "dsp/onsets/DetectionFunction.h"
#include "dsp/transforms/FFT.h"

namespace {

constexpr std::size_t ChromaFft = 2048;
constexpr std::size_t ChromaHop = 1024;

// A PitchClass of -1 marks a bin outside 30 to 5000 Hz, which is ignored.
struct TBinMap {
  int PitchClass = -1;
  bool Bass = false;
};

}  // namespace

struct TSignalFeatures::TImpl {
  int rate;
  std::size_t onsetStep, onsetFrame;
  DetectionFunction onset;
  FFTReal fft{ChromaFft};
  std::vector<double> window, frame, magnitude;
  std::vector<TBinMap> bins;
  std::vector<double> onsetFrameBuffer;
  // Samples not yet consumed by both framings, with their position.
  std::deque<float> pending;
  std::size_t pendingStart = 0;  // sample index of pending.front(), may be "negative" padding
  std::size_t onsetNext = 0;     // first sample of the next onset frame
  std::size_t chromaNext = 0;    // first sample (in padded indices) of the next chroma frame
  TFrameMeasures out;

  static DFConfig Config(std::size_t step) {
    DFConfig config{};
    config.stepSize = static_cast<unsigned>(step);
    config.frameLength = static_cast<unsigned>(step * 2);
    config.DFType = DF_COMPLEXSD;
    config.dbRise = 3;
    config.adaptiveWhitening = false;
    config.whiteningRelaxCoeff = -1;
    config.whiteningFloor = -1;
    return config;
  }

  // At 11025 Hz the onset step is exactly 128 samples and its frame 256.
  explicit TImpl(int r)
      : rate(r),
        // About 11.6 ms, the step the tempo tracker is made for.
        onsetStep(static_cast<std::size_t>(std::lround(r / 86.1328125))),
        onsetFrame(onsetStep * 2),
        onset(Config(onsetStep)) {
    window.resize(ChromaFft);
    for (std::size_t i = 0; i < ChromaFft; ++i)
      window[i] = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / ChromaFft);
    frame.resize(ChromaFft);
    magnitude.resize(ChromaFft);
    bins.resize(ChromaFft / 2 + 1);
    for (std::size_t k = 1; k < bins.size(); ++k) {
      const double f = static_cast<double>(k) * rate / ChromaFft;
      if (f < 30 || f > 5000) continue;
      // Bin frequency as a MIDI note number, so class 0 is C: 440 Hz gives 69 and class 9.
      const double pitch = 69 + 12 * std::log2(f / 440.0);
      bins[k].PitchClass = static_cast<int>(std::lround(pitch)) % 12;
      bins[k].Bass = f < 250;
    }
    onsetFrameBuffer.resize(onsetFrame);
    // The first chroma frame is centred on sample ChromaHop / 2.
    pending.assign(ChromaFft / 2 - ChromaHop / 2, 0.0f);
    out.Rate = rate;
    out.OnsetStep = onsetStep;
    out.ChromaStep = ChromaHop;
  }

  const std::size_t padding = ChromaFft / 2 - ChromaHop / 2;

  void ChromaFrame(std::size_t at) {
    double power = 0;
    for (std::size_t i = 0; i < ChromaFft; ++i) {
      const double s = pending[at + i];
      frame[i] = s * window[i];
      power += s * s;
    }
    fft.forwardMagnitude(frame.data(), magnitude.data());
    TChroma chroma{}, bass{};
    for (std::size_t k = 1; k < bins.size(); ++k) {
      const auto& bin = bins[k];
      const auto m = static_cast<float>(magnitude[k]);
      if (bin.PitchClass < 0) continue;
      // Bins under 250 Hz feed only the bass chroma; the rest, up to 5000 Hz, feed the upper
      // chroma.
      if (bin.Bass)
        bass[bin.PitchClass] += m;
      else if (k * rate >= 60 * ChromaFft)
        chroma[bin.PitchClass] += m;
    }
    out.Chroma.push_back(chroma);
    out.BassChroma.push_back(bass);
    out.Power.push_back(static_cast<float>(power / ChromaFft));
  }

  void Run(bool final) {
    // pending[i] is padded sample pendingStart + i; real sample = padded - padding.
    for (;;) {
      const std::size_t end = pendingStart + pending.size();
      bool progressed = false;
      // Onset frames, in real sample indices.
      const std::size_t onsetPadded = onsetNext + padding;
      if (onsetPadded + onsetFrame <= end) {
        for (std::size_t i = 0; i < onsetFrame; ++i)
          onsetFrameBuffer[i] = pending[onsetPadded - pendingStart + i];
        out.Onset.push_back(onset.processTimeDomain(onsetFrameBuffer.data()));
        onsetNext += onsetStep;
        progressed = true;
      }
      if (chromaNext + ChromaFft <= end) {
        ChromaFrame(chromaNext - pendingStart);
        chromaNext += ChromaHop;
        progressed = true;
      }
      if (!progressed) break;
      // Samples before the earlier of the two next frame starts are needed by neither framing;
      // both are compared in padded indices.
      const std::size_t keep = std::min(onsetNext + padding, chromaNext);
      while (pendingStart < keep && !pending.empty()) {
        pending.pop_front();
        ++pendingStart;
      }
    }
    // Example: 3000 real samples give chroma frames centred on 512, 1536 and 2560, while one
    // centred on 3584 would lie past the end. No further onset frames are made here.
    if (final) {
      // Close the last chroma frames with silence, up to the frame centred
      // past the last sample.
      const std::size_t last = pendingStart + pending.size();
      const std::size_t realEnd = last - padding;
      pending.insert(pending.end(), ChromaFft, 0.0f);
      while (chromaNext + ChromaHop / 2 < realEnd &&
             chromaNext + ChromaFft <= pendingStart + pending.size()) {
        ChromaFrame(chromaNext - pendingStart);
        chromaNext += ChromaHop;
      }
    }
  }
};

TSignalFeatures::TSignalFeatures(int rate) : impl_(std::make_unique<TImpl>(rate)) {}
TSignalFeatures::~TSignalFeatures() = default;

void TSignalFeatures::Push(const float* samples, std::size_t count) {
  impl_->pending.insert(impl_->pending.end(), samples, samples + count);
  impl_->Run(false);
}

TFrameMeasures TSignalFeatures::Finish() {
  impl_->Run(true);
  // The measures are moved out, so Finish hands them over once.
  return std::move(impl_->out);
}
