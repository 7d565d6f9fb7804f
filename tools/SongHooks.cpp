/*
 * Gets a song's features by checking that the path is a regular file, then trying the feature
 * cache, then calling the analyser's Analyse. The hook and bar choices and both chimora-info
 * printouts are built on those features. SongFeatures is the one path to features for every caller
 * shown, so they all share its cache and its refusal of FIFOs and devices. SongHooks tidies
 * FindHooks' result so that an error comes with an empty list and a non-empty reason. RunInOrder
 * lets PrintHooks analyse several files on worker threads while printing their lines on the
 * calling thread in file order.
 */
#include "SongHooks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <ostream>
#include <system_error>
#include <thread>

#include "FeatureCache.h"

namespace {

// An analyser may leave Reason empty; the error's generic text is then used, so every reported
// failure has words.
std::string ReasonOf(TAnalysisError error, const std::string& reason) {
  return reason.empty() ? AnalysisErrorText(error) : reason;
}

// Millisecond precision, e.g. 12.5 becomes "12.500"; snprintf truncates rather than overruns the
// buffer.
std::string Seconds(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

}  // namespace

// The lambda captures ffmpeg by value, so the analyser does not depend on the caller's string. An
// empty path fails each song with NotDecodable instead of starting a decoder.
TSongAnalyser DefaultSongAnalyser(const std::string& ffmpeg) {
  TSongAnalyser analyser;
  analyser.Analyse = [ffmpeg](const std::string& path) -> TFeaturesResult {
    if (ffmpeg.empty()) return {{}, TAnalysisError::NotDecodable, "ffmpeg was not found on PATH"};
    TAnalysisOptions options;
    options.Ffmpeg = ffmpeg;
    return AnalyseSong(path, options);
  };
  analyser.FindHooks = [](const TSongFeatures& song, double lengthS, double maxS, int count) {
    return FindHooks(song, lengthS, maxS, count);
  };
  analyser.CacheDir = DefaultFeatureCacheDir();
  return analyser;
}

// hardware_concurrency may report 0 when the count is unknown; the max with 1u keeps at least one
// job.
int DefaultJobs() { return static_cast<int>(std::max(1u, std::thread::hardware_concurrency())); }

// strtod must consume the whole text: "30s" leaves end on 's' and is refused. isfinite refuses
// "inf" and "nan". The empty check is needed because strtod on "" leaves end on the terminator.
// Values outside 20..40 are refused too.
std::optional<double> ParseHookLength(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value) || value < ShortestHookS ||
      value > LongestHookS)
    return std::nullopt;
  return value;
}

// The text must be digits only and at most four of them, so atoi cannot overflow and signs or
// spaces are refused. "0" and "2000" pass the digit test but fail the 1..1024 range.
std::optional<int> ParseJobs(const std::string& text) {
  if (text.empty() || text.size() > 4 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int jobs = std::atoi(text.c_str());
  if (jobs < 1 || jobs > 1024) return std::nullopt;
  return jobs;
}

// Works on a copy, byte by byte. Multibyte UTF-8 is left intact because its bytes are never any of
// these four values.
std::string Printable(const std::string& text) {
  std::string line = text;
  for (char& c : line)
    if (c == '\t' || c == '\n' || c == '\r' || c == '\0') c = ' ';
  return line;
}

TFeaturesResult SongFeatures(const std::string& path, const TSongAnalyser& analyser) {
  // A FIFO or a device would hold the decoder up for good.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0)
    return {{}, TAnalysisError::NotDecodable, std::generic_category().message(errno)};
  if (!S_ISREG(st.st_mode)) return {{}, TAnalysisError::NotDecodable, "not a regular file"};
  // Only a successful analysis is stored, so a failed song is analysed again on its next call
  // instead of failing from the cache.
  if (!analyser.CacheDir.empty())
    if (std::optional<TSongFeatures> cached = LoadCachedFeatures(analyser.CacheDir, path))
      return {std::move(*cached), TAnalysisError::None, {}};
  TFeaturesResult result = analyser.Analyse(path);
  if (result.Error == TAnalysisError::None && !analyser.CacheDir.empty())
    StoreCachedFeatures(analyser.CacheDir, path, result.Features);
  return result;
}

THookResult SongHooks(const std::string& path, double lengthS, double maxS,
                      const TSongAnalyser& analyser) {
  const TFeaturesResult features = SongFeatures(path, analyser);
  if (features.Error != TAnalysisError::None)
    return {{}, features.Error, ReasonOf(features.Error, features.Reason)};
  // FindHooks is asked for HookCount candidates, yet the list is still cut to HookCount below. An
  // empty list without an error becomes NoRepetition, so callers need only check Error.
  THookResult hooks = analyser.FindHooks(features.Features, lengthS, maxS, HookCount);
  if (hooks.Error == TAnalysisError::None && hooks.Hooks.empty())
    hooks.Error = TAnalysisError::NoRepetition;
  if (hooks.Error != TAnalysisError::None) {
    hooks.Hooks.clear();
    hooks.Reason = ReasonOf(hooks.Error, hooks.Reason);
  } else if (hooks.Hooks.size() > HookCount) {
    hooks.Hooks.resize(HookCount);
  }
  return hooks;
}

std::variant<THook, std::string> ChooseHook(const std::string& path, double lengthS, double maxS,
                                            int rank, const TSongAnalyser& analyser) {
  const THookResult hooks = SongHooks(path, lengthS, maxS, analyser);
  if (hooks.Error != TAnalysisError::None) return hooks.Reason;
  // rank is 1-based. With 2 candidates, rank 3 gives "no candidate of rank 3 (2 found)", and rank
  // 0 is refused as well.
  if (rank < 1 || static_cast<std::size_t>(rank) > hooks.Hooks.size())
    return "no candidate of rank " + std::to_string(rank) + " (" +
           std::to_string(hooks.Hooks.size()) + " found)";
  return hooks.Hooks[rank - 1];
}

std::variant<THook, std::string> ChooseBars(const std::string& path, double startS, double endS,
                                            bool snap, bool loop, double maxS,
                                            const TSongAnalyser& analyser) {
  const TFeaturesResult features = SongFeatures(path, analyser);
  if (features.Error != TAnalysisError::None) return ReasonOf(features.Error, features.Reason);
  return FitToBars(features.Features, startS, endS, snap, loop, maxS);
}

void RunInOrder(std::size_t count, int jobs, const std::function<void(std::size_t)>& work,
                const std::function<void(std::size_t)>& done) {
  // With one job or at most one item, everything runs on the calling thread: each done(i) comes
  // straight after its work(i).
  if (jobs <= 1 || count <= 1) {
    for (std::size_t i = 0; i < count; ++i) {
      work(i);
      done(i);
    }
    return;
  }
  // Threads take indices from the atomic counter, so each i is worked exactly once. finished is
  // written under the mutex, because vector<bool> bits share words. The calling thread waits for
  // each i in turn, so done runs in order even when later items finish first.
  std::mutex mutex;
  std::condition_variable finishedOne;
  std::vector<bool> finished(count, false);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
  // No more threads than items: jobs 8 with count 3 starts 3.
  for (std::size_t t = 0; t < std::min<std::size_t>(jobs, count); ++t)
    threads.emplace_back([&] {
      for (std::size_t i; (i = next.fetch_add(1)) < count;) {
        work(i);
        {
          std::lock_guard lock(mutex);
          finished[i] = true;
        }
        finishedOne.notify_all();
      }
    });
  for (std::size_t i = 0; i < count; ++i) {
    {
      std::unique_lock lock(mutex);
      finishedOne.wait(lock, [&] { return finished[i]; });
    }
    done(i);
  }
  for (std::thread& thread : threads) thread.join();
}

int PrintHooks(const std::vector<std::string>& files, double lengthS, int jobs,
               const TSongAnalyser& analyser, std::ostream& out, std::ostream& err) {
  // Each worker writes only its own slot of results, and done reads slot i only after work(i) has
  // finished. all is touched only on the calling thread.
  std::vector<THookResult> results(files.size());
  bool all = true;
  RunInOrder(
      files.size(), jobs,
      [&](std::size_t i) { results[i] = SongHooks(files[i], lengthS, LongestHookS, analyser); },
      [&](std::size_t i) {
        const std::string file = Printable(files[i]);
        const THookResult& result = results[i];
        if (result.Error != TAnalysisError::None) {
          all = false;
          // out is flushed before err, so a failure's message follows the earlier files' lines
          // when both streams reach one terminal.
          out.flush();
          err << "chimora-info: " << file << ": " << result.Reason << '\n' << std::flush;
          return;
        }
        for (std::size_t rank = 0; rank < result.Hooks.size(); ++rank)
          out << file << '\t' << rank + 1 << '\t' << Seconds(result.Hooks[rank].StartS) << '\t'
              << Seconds(result.Hooks[rank].EndS) << '\n';
        out.flush();
      });
  return all ? 0 : 1;
}

int PrintBeats(const std::string& file, const TSongAnalyser& analyser, std::ostream& out,
               std::ostream& err) {
  const TFeaturesResult result = SongFeatures(file, analyser);
  if (result.Error != TAnalysisError::None) {
    err << "chimora-info: " << Printable(file) << ": " << ReasonOf(result.Error, result.Reason)
        << '\n';
    return 1;
  }
  for (const TBeat& beat : result.Features.Beats)
    out << Seconds(beat.Seconds) << '\t' << beat.BeatInBar << '\n';
  return 0;
}
