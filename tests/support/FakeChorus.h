// A song's analysis and chorus search that tests control, for the session's
// chorus finder: a song made by hand, progress, holding until released or
// cancelled, failures on demand, and what each was asked.
#pragma once

#include <poll.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "HookFinder.h"
#include "MusicAnalysis.h"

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

// Candidates best first, as long as asked.
inline constexpr double HookStarts[] = {62.5, 10.25, 91.0};

// The analyser on the finder's thread. It reports progress, then waits for
// the test to let it go (when hold is set) or for a cancel (when
// waitForCancel is set), each at most ChorusWaitMs ms.
struct TFakeAnalyser {
  TFeaturesResult result{HandMadeSong(), TAnalysisError::None, {}};
  std::atomic<bool> hold{false};
  std::atomic<bool> waitForCancel{false};
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> calls{0};
  std::atomic<bool> sawCancel{false};
  std::atomic<bool> returned{false};
  std::mutex lock;
  std::vector<std::string> paths;

  TFeaturesResult operator()(const std::string& path, const TAnalysisOptions& options) {
    ++calls;
    returned = false;
    {
      const std::lock_guard<std::mutex> guard(lock);
      paths.push_back(path);
    }
    for (int percent : {0, 45}) options.Progress(percent);
    if (hold) released.wait_for(std::chrono::milliseconds(ChorusWaitMs));
    if (waitForCancel) {
      pollfd wake{options.Cancel->Fd(), POLLIN, 0};
      ::poll(&wake, 1, ChorusWaitMs);
    }
    sawCancel = options.Cancel->Cancelled();
    options.Progress(100);
    TFeaturesResult answer =
        sawCancel ? TFeaturesResult{{}, TAnalysisError::Cancelled, "cancelled"} : result;
    returned = true;
    return answer;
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

// The finder asks these two from now on; both must outlive it.
inline void UseFakes(THookFinder& finder, TFakeAnalyser& analyser, TFakeSearch& search) {
  finder.SetAnalyser([&analyser](const std::string& path, const TAnalysisOptions& options) {
    return analyser(path, options);
  });
  finder.SetSearch(
      [&search](const TSongFeatures& song, double lengthS) { return search(song, lengthS); });
}
