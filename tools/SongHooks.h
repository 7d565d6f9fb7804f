// Chorus candidates and beats of songs for the command-line tools: the
// feature cache first, the analysis (an ffmpeg child) only where the cache
// has nothing, several songs at once. Plain C++.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "BarGrid.h"
#include "MusicAnalysis.h"
#include "PcmDecoder.h"  // FindOnPath

inline constexpr double ShortestHookS = 20, LongestHookS = 40, DefaultHookS = 30;
inline constexpr int HookCount = 3;

// How a song is analysed; the tests put their own in.
struct TSongAnalyser {
  std::function<TFeaturesResult(const std::string& path)> Analyse;
  std::function<THookResult(const TSongFeatures&, double lengthS, double maxS, int count)>
      FindHooks;
  std::string CacheDir;  // empty: no cache
};

// AnalyseSong with ffmpeg (an absolute path; empty when there is none),
// FindHooks and DefaultFeatureCacheDir().
TSongAnalyser DefaultSongAnalyser(const std::string& ffmpeg);

// The number of processor cores, at least 1.
int DefaultJobs();

// "30", "22.5": seconds within ShortestHookS..LongestHookS.
std::optional<double> ParseHookLength(const std::string& text);
// A number of jobs at once, 1..1024.
std::optional<int> ParseJobs(const std::string& text);

// A tab, line break or zero byte in a name would break a line of output or
// its columns; they become spaces.
std::string Printable(const std::string& text);

// The song's features: from the cache when it holds them for this very file,
// else analysed and stored.
TFeaturesResult SongFeatures(const std::string& path, const TSongAnalyser& analyser);

// The candidates of a song, best first, at most HookCount.
THookResult SongHooks(const std::string& path, double lengthS, double maxS,
                      const TSongAnalyser& analyser);

// Candidate rank (1 is the best) of a song, or why there is none.
std::variant<THook, std::string> ChooseHook(const std::string& path, double lengthS, double maxS,
                                            int rank, const TSongAnalyser& analyser);

// chimora-cut's --snap and --loop: FitToBars (BarGrid.h) for a song, its
// features as SongFeatures gets them.
std::variant<THook, std::string> ChooseBars(const std::string& path, double startS, double endS,
                                            bool snap, bool loop, double maxS,
                                            const TSongAnalyser& analyser);

// Runs work(0) ... work(count - 1) on up to jobs threads; done(i) follows on
// the calling thread, in the order of i, as soon as work(i) and every one
// before it have finished.
void RunInOrder(std::size_t count, int jobs, const std::function<void(std::size_t)>& work,
                const std::function<void(std::size_t)>& done);

// chimora-info --hooks: for each file, its candidates as
// "FILE\tRANK\tSTART_S\tEND_S" lines, or "chimora-info: FILE: reason" on err;
// in the order of files. 0 when every file had candidates, else 1.
int PrintHooks(const std::vector<std::string>& files, double lengthS, int jobs,
               const TSongAnalyser& analyser, std::ostream& out, std::ostream& err);
// chimora-info --beats: "TIME_S\tBEAT_IN_BAR" lines; 0, or 1 with the reason.
int PrintBeats(const std::string& file, const TSongAnalyser& analyser, std::ostream& out,
               std::ostream& err);
