// A song's decoding and chorus search that tests control, for the session's
// decoding and chorus finder: a song made by hand, samples for the waveform,
// progress, holding until released or cancelled, failures on demand, and
// what each was asked.
#pragma once

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MusicAnalysis.h"
#include "SongSession.h"

inline constexpr int ChorusWaitMs = 10000;  // ms, for anything the tests wait for

// Two minutes at 120 beats a minute in 4/4, as an analysis would give it.
inline TSongFeatures HandMadeSong() {
  TSongFeatures song;
  song.DurationS = 120;
  song.Bpm = 120;
  for (int i = 0; i < 240; ++i) {
    song.Beats.push_back({i * 0.5, i % 4 + 1});
    song.Chroma.push_back({});
    song.LoudnessDb.push_back(-20);
  }
  return song;
}

// Six seconds at the analysis rate: 2 s at 0.1, 2 s at 0.3, 2 s at 0.1, the
// sign changing every sample; five columns a second, so its peaks are
// LoudMiddlePeaks().
inline std::vector<float> LoudMiddleSignal() {
  std::vector<float> signal(6 * AnalysisRate);
  for (std::size_t i = 0; i < signal.size(); ++i) {
    const bool loud = i >= 2 * AnalysisRate && i < 4 * AnalysisRate;
    signal[i] = (loud ? 0.3f : 0.1f) * (i % 2 ? -1.0f : 1.0f);
  }
  return signal;
}
inline std::vector<float> LoudMiddlePeaks() {
  std::vector<float> peaks(30, 0.1f);
  std::fill(peaks.begin() + 10, peaks.begin() + 20, 0.3f);
  return peaks;
}

// Candidates best first, as long as asked.
inline constexpr double HookStarts[] = {62.5, 10.25, 91.0};

// The decoder and analyser on the decoding's thread: each call is one
// decoding of the song. It reports progress and feeds the first half of
// signal to the Samples tap, then waits for the test to let it go (when hold
// is set) or for a cancel (when waitForCancel is set), each at most
// ChorusWaitMs ms, and feeds the rest.
struct TFakeAnalyser {
  TFeaturesResult result{HandMadeSong(), TAnalysisError::None, {}};
  std::vector<float> signal;           // set before the first call
  std::chrono::milliseconds pause{0};  // between blocks of a tenth of a second
  std::atomic<bool> hold{false};
  std::atomic<bool> waitForCancel{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  std::atomic<bool> sawCancel{false};
  std::atomic<bool> returned{false};
  std::mutex lock;
  std::vector<std::string> paths;
  std::vector<bool> measured;  // options.Measure of each call

  TFeaturesResult operator()(const std::string& path, const TAnalysisOptions& options) {
    ++calls;
    returned = false;
    {
      const std::lock_guard<std::mutex> guard(lock);
      paths.push_back(path);
      measured.push_back(options.Measure);
    }
    options.Progress(0);
    Feed(options, 0, signal.size() / 2);
    options.Progress(45);
    if (hold) released.wait_for(std::chrono::milliseconds(ChorusWaitMs));
    if (waitForCancel) {
      pollfd wake{options.Cancel->Fd(), POLLIN, 0};
      ::poll(&wake, 1, ChorusWaitMs);
    }
    sawCancel = options.Cancel->Cancelled();
    if (!sawCancel) Feed(options, signal.size() / 2, signal.size());
    options.Progress(100);
    TFeaturesResult answer =
        sawCancel ? TFeaturesResult{{}, TAnalysisError::Cancelled, "cancelled"} : result;
    returned = true;
    return answer;
  }

  void Feed(const TAnalysisOptions& options, std::size_t from, std::size_t to) const {
    constexpr std::size_t Block = AnalysisRate / 10;
    for (std::size_t at = from; at < to && !options.Cancel->Cancelled(); at += Block) {
      if (options.Samples) options.Samples(signal.data() + at, std::min(Block, to - at));
      if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
  }
  std::vector<bool> Measured() {
    const std::lock_guard<std::mutex> guard(lock);
    return measured;
  }
};

struct TFakeSearch {
  THookResult failure;  // reported when its Error is set
  std::atomic<int> calls{0};
  std::mutex lock;
  std::vector<double> lengths;

  THookResult operator()(const TSongFeatures& song, double lengthS) {
    ++calls;
    {
      const std::lock_guard<std::mutex> guard(lock);
      lengths.push_back(lengthS);
    }
    if (failure.Error != TAnalysisError::None) return failure;
    THookResult found;
    for (double start : HookStarts)
      if (song.Bpm == 120) found.Hooks.push_back({start, start + lengthS, 1});
    return found;
  }
  std::vector<double> Lengths() {
    const std::lock_guard<std::mutex> guard(lock);
    return lengths;
  }
};

// The session's decoding and chorus finder ask these two from now on; both
// must outlive the session.
inline void UseFakes(TSongSession& session, TFakeAnalyser& analyser, TFakeSearch& search) {
  session.Decoding().SetAnalyser(
      [&analyser](const std::string& path, const TAnalysisOptions& options) {
        return analyser(path, options);
      });
  session.HookFinder().SetSearch(
      [&search](const TSongFeatures& song, double lengthS) { return search(song, lengthS); });
}
