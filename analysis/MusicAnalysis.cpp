/*
 * Turns a song into per-beat features. AnalyseSong streams the decoder's blocks into
 * TSignalFeatures and reports progress, while AnalyseSamples pushes a buffer already in memory.
 * Both end in FromMeasures, which rejects songs under 20 seconds and tracks beats in a way a
 * cancel can abandon. It then averages the frame measures over each beat and lets FindBars decide
 * whether to drop every other beat as half time. Any failure yields an error code and a reason
 * instead of features.
 */
#include "MusicAnalysis.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "BarFinder.h"
#include "BeatTracker.h"
#include "PcmDecoder.h"
#include "SignalFeatures.h"

namespace {

// Runs work on a thread of its own and waits for it or for the cancel,
// whichever comes first. The tempo tracker cannot be interrupted and takes
// about a second over an hour of audio; on a cancel it finishes on its own,
// with its own copy of what it needs, and its answer is dropped.
template <class T>
std::optional<T> UnlessCancelled(std::function<T()> work, const TCancelSignal* cancel) {
  // With no cancel descriptor to wait on, or when no eventfd can be made, the work runs on the
  // caller's thread and cannot be abandoned.
  if (!cancel || cancel->Fd() < 0) return work();
  struct TShared {
    std::optional<T> answer;
    int done = ::eventfd(0, EFD_CLOEXEC);
    ~TShared() {
      if (done >= 0) ::close(done);
    }
  };
  // Shared ownership keeps the answer and the eventfd alive for a worker still running after a
  // cancel has returned; the descriptor closes when the last owner lets go.
  auto shared = std::make_shared<TShared>();
  if (shared->done < 0) return work();
  std::thread([shared, work = std::move(work)] {
    shared->answer = work();
    const std::uint64_t one = 1;
    // The answer is stored before this write, so once done is readable the answer is complete.
    [[maybe_unused]] auto n = ::write(shared->done, &one, sizeof one);
  }).detach();
  pollfd fds[2] = {{shared->done, POLLIN, 0}, {cancel->Fd(), POLLIN, 0}};
  while (::poll(fds, 2, -1) < 0 && errno == EINTR) {
  }
  // When both are ready the finished work wins; nullopt comes only from a cancel with no answer
  // yet.
  if (!(fds[0].revents & POLLIN)) return std::nullopt;
  // Taken from the eventfd the worker wrote after its answer.
  std::uint64_t done = 0;
  while (::read(shared->done, &done, sizeof done) < 0 && errno == EINTR) {
  }
  return std::move(shared->answer);
}

constexpr double ShortestSong = 20.0;

TFeaturesResult Failed(TAnalysisError error, std::string reason = {}) {
  TFeaturesResult result;
  result.Error = error;
  result.Reason = reason.empty() ? AnalysisErrorText(error) : std::move(reason);
  return result;
}

// Per-beat chroma, bass chroma and power, from the frames centred inside each beat.
struct TBeatMeasures {
  std::vector<TChroma> Chroma, Bass;
  std::vector<float> Power;
};

// A beat runs from its time to the next beat's, and the last one to durationS. Example at 11025 Hz
// with 1024-sample frames (frameS about 0.0929 s): a beat from 1.0 to 1.5 s gives first =
// ceil(10.77 - 0.5) = 11 and last = ceil(16.15 - 0.5) = 16. Frames 11 to 15 are the ones centred
// in [1.0, 1.5). Chroma is summed and power averaged.
TBeatMeasures PerBeat(const TFrameMeasures& frames, const std::vector<double>& beats,
                      double durationS) {
  TBeatMeasures out;
  const double frameS = static_cast<double>(frames.ChromaStep) / frames.Rate;
  const std::size_t n = frames.Chroma.size();
  for (std::size_t b = 0; b < beats.size(); ++b) {
    const double from = beats[b];
    const double to = b + 1 < beats.size() ? beats[b + 1] : durationS;
    // Frame i is centred on (i + 0.5) * frameS.
    auto first = static_cast<std::size_t>(std::max(0.0, std::ceil(from / frameS - 0.5)));
    auto last = static_cast<std::size_t>(std::max(0.0, std::ceil(to / frameS - 0.5)));
    last = std::min(last, n);
    if (first >= last && first < n) last = first + 1;  // a beat shorter than a frame
    TChroma chroma{}, bass{};
    double power = 0;
    for (std::size_t i = first; i < last; ++i) {
      for (int k = 0; k < 12; ++k) {
        chroma[k] += frames.Chroma[i][k];
        bass[k] += frames.BassChroma[i][k];
      }
      power += frames.Power[i];
    }
    // A beat past the last frame sums nothing and is divided by 1, so its chroma and power are
    // zero.
    const double count = last > first ? static_cast<double>(last - first) : 1.0;
    out.Chroma.push_back(chroma);
    out.Bass.push_back(bass);
    out.Power.push_back(static_cast<float>(power / count));
  }
  return out;
}

// A sum at or below 1e-9, as in silence, gives all zeros instead of dividing by almost nothing.
TChroma Normalised(TChroma c) {
  float sum = 0;
  for (float v : c) sum += v;
  if (sum > 1e-9f)
    for (float& v : c) v /= sum;
  else
    c.fill(0);
  return c;
}

TFeaturesResult FromMeasures(const TFrameMeasures& frames, std::size_t samples,
                             const TCancelSignal* cancel) {
  const double durationS = static_cast<double>(samples) / frames.Rate;
  // The length comes from the samples actually decoded, not from the container's claim.
  if (durationS < ShortestSong) return Failed(TAnalysisError::TooShort);
  if (cancel && cancel->Cancelled()) return Failed(TAnalysisError::Cancelled);
  // The lambda copies the onset curve, step and rate, so a worker left running after a cancel
  // never reads frames that are gone.
  std::optional<TBeatTrack> tracked =
      UnlessCancelled<TBeatTrack>([onset = frames.Onset, step = frames.OnsetStep,
                                   rate = frames.Rate] { return TrackBeats(onset, step, rate); },
                                  cancel);
  if (!tracked || (cancel && cancel->Cancelled())) return Failed(TAnalysisError::Cancelled);
  TBeatTrack track = std::move(*tracked);
  TBeatMeasures perBeat = PerBeat(frames, track.Seconds, durationS);
  TBars bars =
      FindBars(track, perBeat.Chroma, perBeat.Bass, frames.Onset, frames.OnsetStep, frames.Rate);
  // Half time keeps every other beat from KeepParity on and halves the tempo. Per-beat measures
  // and bars are then made again for the kept beats.
  if (bars.HalfTime) {
    std::vector<double> kept;
    for (std::size_t b = static_cast<std::size_t>(bars.KeepParity); b < track.Seconds.size();
         b += 2)
      kept.push_back(track.Seconds[b]);
    track.Seconds = std::move(kept);
    track.Bpm /= 2;
    perBeat = PerBeat(frames, track.Seconds, durationS);
    bars = FindBars(track, perBeat.Chroma, perBeat.Bass, frames.Onset, frames.OnsetStep,
                    frames.Rate, false);
  }
  if (!bars.Steady) return Failed(TAnalysisError::NoBeat, bars.Reason);

  TFeaturesResult result;
  // Bass chroma serves only FindBars and is not kept in the features.
  TSongFeatures& song = result.Features;
  song.DurationS = durationS;
  song.Bpm = track.Bpm;
  song.BeatsPerBar = bars.BeatsPerBar;
  for (std::size_t b = 0; b < track.Seconds.size(); ++b) {
    song.Beats.push_back({track.Seconds[b], bars.BeatInBar[b]});
    song.Chroma.push_back(Normalised(perBeat.Chroma[b]));
    // Power is floored at 1e-10, so silence reads -100 dB instead of minus infinity; a power of
    // 0.01 gives -20 dB.
    song.LoudnessDb.push_back(
        static_cast<float>(10 * std::log10(std::max(1e-10, double(perBeat.Power[b])))));
  }
  return result;
}

}  // namespace

TFeaturesResult AnalyseSong(const std::string& path, const TAnalysisOptions& options) {
  TSignalFeatures features(AnalysisRate);
  std::size_t total = 0;
  int lastPercent = -1;
  TDecodeRequest request;
  request.Ffmpeg = options.Ffmpeg;
  request.Path = path;
  request.Rate = AnalysisRate;
  request.Cancel = options.Cancel;
  // Example: a container claiming 200 s expects 2,205,000 samples at 11025 Hz, so after 1,102,500
  // samples progress is 47. The callback fires only when the percent changes.
  request.OnSamples = [&](const float* samples, std::size_t count, double durationS) {
    if (options.Measure) features.Push(samples, count);
    if (options.Samples) options.Samples(samples, count);
    total += count;
    if (options.Progress && durationS > 0) {
      // Decoding is nearly all of the time; the rest is the last few percent.
      const int percent = std::clamp(
          static_cast<int>(95.0 * static_cast<double>(total) / (durationS * AnalysisRate)), 0, 95);
      if (percent != lastPercent) options.Progress(lastPercent = percent);
    }
  };
  const TDecodeOutcome decoded = DecodeMono(request);
  if (decoded.Cancelled) return Failed(TAnalysisError::Cancelled);
  if (!decoded.Ok) return Failed(TAnalysisError::NotDecodable, decoded.Reason);
  // No measures were pushed here, so only the length is returned.
  if (!options.Measure) {
    TFeaturesResult decodedOnly;
    decodedOnly.Features.DurationS = static_cast<double>(decoded.Samples) / AnalysisRate;
    if (options.Progress) options.Progress(100);
    return decodedOnly;
  }
  // The container's length is an estimate: decoding done is 95 whatever it said.
  if (options.Progress && lastPercent < 95) options.Progress(lastPercent = 95);
  TFeaturesResult result = FromMeasures(features.Finish(), decoded.Samples, options.Cancel);
  if (result.Error == TAnalysisError::None && options.Progress) options.Progress(100);
  return result;
}

TFeaturesResult AnalyseSamples(const float* samples, std::size_t count, int rate,
                               const TCancelSignal* cancel) {
  TSignalFeatures features(rate);
  features.Push(samples, count);
  return FromMeasures(features.Finish(), count, cancel);
}

const char* AnalysisErrorText(TAnalysisError error) {
  switch (error) {
    case TAnalysisError::None:
      return "";
    case TAnalysisError::Cancelled:
      return "cancelled";
    case TAnalysisError::NotDecodable:
      return "the file could not be decoded";
    case TAnalysisError::TooShort:
      return "the song is shorter than 20 seconds";
    case TAnalysisError::NoBeat:
      return "no steady beat was found";
    case TAnalysisError::NoRepetition:
      return "no part of the song repeats like a chorus";
    case TAnalysisError::ShorterThanLength:
      return "the song is shorter than the ringtone length";
  }
  // Reached only for a value outside the named ones.
  return "";
}
