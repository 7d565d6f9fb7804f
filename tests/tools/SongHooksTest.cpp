// The tools' side of the music analysis, with an analyser of the test's own:
// the lines chimora-info prints, the cache in front of the analysis, several
// songs at once with the output in the order given.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <sstream>

#include "SongHooks.h"
#include "TempFolder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds features at 120 bpm: beat i is at 0.125 + 0.5 i and is numbered i % 4 + 1, so the
// downbeats fall at 0.125 + 2k. For example, Features(4) gives beats at 0.125, 0.625, 1.125 and
// 1.625, numbered 1 to 4. Chroma is all zero and loudness is flat at -20.
TSongFeatures Features(int beats) {
  TSongFeatures song;
  song.DurationS = 60;
  song.Bpm = 120;
  for (int i = 0; i < beats; ++i) {
    song.Beats.push_back({0.125 + 0.5 * i, i % 4 + 1});
    song.Chroma.push_back({});
    song.LoudnessDb.push_back(-20);
  }
  return song;
}

// What the fake analysis answers for a file, by its name's last part.
struct TFate {
  // Anything other than None makes the fake Analyse fail with this error, before any hooks are
  // looked at.
  TAnalysisError AnalysisError = TAnalysisError::None;
  // The candidates the fake FindHooks returns, in this order.
  std::vector<THook> Hooks;
  // The error the fake FindHooks returns, next to Hooks.
  TAnalysisError HookError = TAnalysisError::None;
  // Passed out by both the fake Analyse and the fake FindHooks. The expected lines show that a
  // non-empty Reason replaces the standard text for the error.
  std::string Reason;
};

class SongHooks : public testing::Test {
protected:
  // Each song file holds its own name, so it is a regular file and no two songs have the same
  // content.
  std::string Song(const std::string& name) {
    const std::string path = folder.File(name);
    std::ofstream(path) << "song " << name;
    return path;
  }
  // Answers by fates, keyed by the file's name, counting the analyses; the
  // features carry the fate's place in their duration for FindHooks.
  TSongAnalyser Analyser(bool cached = false) {
    TSongAnalyser analyser;
    // The fake Analyse needs no audio: it looks the file up by name only.
    analyser.Analyse = [this](const std::string& path) -> TFeaturesResult {
      // An atomic counter, because several jobs can analyse at once.
      ++analysed;
      const auto it = fates.find(fs::path(path).filename().string());
      // A name with no fate gets a default TFate, which means success with no candidates.
      const TFate fate = it == fates.end() ? TFate{} : it->second;
      if (fate.AnalysisError != TAnalysisError::None) return {{}, fate.AnalysisError, fate.Reason};
      TSongFeatures song = Features(4);
      // The fate's position in the map is stored in the duration, since the features are all
      // FindHooks receives. With fates {a.mp3, c.mp3}, c.mp3 gets 1001. A name with no fate gets
      // 1000 + size, which FindHooks treats as unknown.
      song.DurationS = 1000.0 + double(std::distance(fates.begin(), it));
      return {song, TAnalysisError::None, {}};
    };
    analyser.FindHooks = [this](const TSongFeatures& song, double lengthS, double maxS,
                                int count) -> THookResult {
      {
        // FindHooks can be called from several jobs at once, so the push onto asked is guarded.
        std::lock_guard lock(mutex);
        asked.push_back({lengthS, maxS, double(count)});
      }
      const auto place = static_cast<std::ptrdiff_t>(song.DurationS - 1000);
      // An unknown position returns a default THookResult.
      if (place >= std::ssize(fates)) return {};
      const TFate& fate = std::next(fates.begin(), place)->second;
      return {fate.Hooks, fate.HookError, fate.Reason};
    };
    // The cache is used only when asked for, and lives under the test's own folder.
    if (cached) analyser.CacheDir = folder.File("cache");
    return analyser;
  }

  TTempFolder folder;
  std::map<std::string, TFate> fates;
  std::atomic<int> analysed{0};
  std::mutex mutex;
  std::vector<std::array<double, 3>> asked;  // FindHooks's arguments
};

TEST_F(SongHooks, LinesOfHooks) {
  // Four candidates are given, but only the first three are printed. Times are printed with three
  // decimals: 12.3456 becomes 12.346, 42.0004 becomes 42.000 and 35.0005 becomes 35.001. The third
  // field of each hook does not appear in the lines.
  fates["four.mp3"].Hooks = {{12.3456, 42.0004, 3}, {0, 30, 2}, {61.5, 91.5, 1}, {100, 130, 0}};
  fates["one.mp3"].Hooks = {{5, 35.0005, 1}};
  // A non-empty Reason replaces the standard text; plain.mp3 has an empty Reason, so it gets the
  // standard NotDecodable text.
  fates["speech.mp3"] = {TAnalysisError::NoBeat, {}, TAnalysisError::None, "no beat here"};
  fates["plain.mp3"] = {TAnalysisError::NotDecodable, {}, TAnalysisError::None, ""};
  fates["flat.mp3"] = {{}, {}, TAnalysisError::NoRepetition, ""};
  // No error and no candidate gets the same message as NoRepetition.
  fates["none.mp3"] = {};  // no error and no candidate
  // The tab in the name is printed as a space, so each line keeps its tab-separated fields.
  fates["tab\tname.mp3"].Hooks = {{1, 21, 1}};
  const struct {
    const char* name;
    int status;
    std::string out, err;  // "@" stands for the folder
  } cases[] = {
      {"four.mp3", 0,
       "@/four.mp3\t1\t12.346\t42.000\n@/four.mp3\t2\t0.000\t30.000\n"
       "@/four.mp3\t3\t61.500\t91.500\n",
       ""},
      {"one.mp3", 0, "@/one.mp3\t1\t5.000\t35.001\n", ""},
      {"speech.mp3", 1, "", "chimora-info: @/speech.mp3: no beat here\n"},
      {"plain.mp3", 1, "", "chimora-info: @/plain.mp3: the file could not be decoded\n"},
      {"flat.mp3", 1, "", "chimora-info: @/flat.mp3: no part of the song repeats like a chorus\n"},
      {"none.mp3", 1, "", "chimora-info: @/none.mp3: no part of the song repeats like a chorus\n"},
      {"missing.mp3", 1, "", "chimora-info: @/missing.mp3: No such file or directory\n"},
      {"folder", 1, "", "chimora-info: @/folder: not a regular file\n"},
      {"tab\tname.mp3", 0, "@/tab name.mp3\t1\t1.000\t21.000\n", ""},
  };
  // A folder given as a song must get "not a regular file".
  fs::create_directory(folder.File("folder"));
  const std::string at = folder.Path().string();
  auto expand = [&](std::string text) {
    // The loop condition assigns i before each use and stops when no "@" is left.
    for (std::size_t i; (i = text.find('@')) != std::string::npos;) text.replace(i, 1, at);
    return text;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.File(c.name);
    // missing.mp3 is never written and folder is a directory; every other case gets a real file.
    if (std::string(c.name) != "missing.mp3" && std::string(c.name) != "folder") Song(c.name);
    std::ostringstream out, err;
    // asked is cleared so that each case checks only its own FindHooks call.
    asked.clear();
    EXPECT_EQ(PrintHooks({path}, 25, 1, Analyser(), out, err), c.status);
    EXPECT_EQ(out.str(), expand(c.out));
    EXPECT_EQ(err.str(), expand(c.err));
    if (!asked.empty()) {
      // The length comes from the call (25); the maximum of 40 and the three candidates are fixed
      // by PrintHooks.
      EXPECT_EQ(asked.front(), (std::array<double, 3>{25, 40, 3}));
    }
  }
}

// A song that fails is said in its place; the others are still analysed, and
// the status says some failed.
TEST_F(SongHooks, AllFilesInTheOrderGiven) {
  fates["a.mp3"].Hooks = {{1, 21, 1}};
  fates["c.mp3"].Hooks = {{2, 22, 1}};
  // b.mp3 is only a path and is never created.
  const std::vector<std::string> files{Song("a.mp3"), folder.File("b.mp3"), Song("c.mp3")};
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    std::ostringstream out, err;
    // The missing middle file still lets c.mp3 print, and the status is 1. This holds for one job
    // and for three.
    EXPECT_EQ(PrintHooks(files, 30, jobs, Analyser(), out, err), 1);
    EXPECT_EQ(out.str(), files[0] + "\t1\t1.000\t21.000\n" + files[2] + "\t1\t2.000\t22.000\n");
    EXPECT_EQ(err.str(), "chimora-info: " + files[1] + ": No such file or directory\n");
  }
}

// The first jobs songs run at the same time, never more; the first one
// finishes last, and its result still comes first.
TEST(RunInOrder, RunsAtOnceAndAnswersInOrder) {
  constexpr std::size_t count = 6;
  for (int jobs : {2, 3, 8}) {
    SCOPED_TRACE(jobs);
    // The first wave is at most the number of songs: 2, 3, and 6 for eight jobs.
    const int wave = std::min<int>(jobs, count);
    std::mutex mutex;
    std::condition_variable changed;
    int running = 0, most = 0;
    bool together = false;
    std::vector<std::size_t> finished, order;
    RunInOrder(
        count, jobs,
        [&](std::size_t i) {
          std::unique_lock lock(mutex);
          most = std::max(most, ++running);
          // together becomes true once the whole first wave is running at the same time.
          together = together || running == wave;
          changed.notify_all();
          // Songs of the first wave wait until all of them are running, which shows they run in
          // parallel. If the runner were serial, the 10 s wait times out and most stays below
          // wave.
          if (int(i) < wave) changed.wait_for(lock, 10s, [&] { return together; });
          // Song 0 also waits until the other five have finished, so it finishes last and uses up
          // one job for the whole run.
          if (i == 0) changed.wait_for(lock, 10s, [&] { return finished.size() == count - 1; });
          --running;
          finished.push_back(i);
          changed.notify_all();
        },
        [&](std::size_t i) { order.push_back(i); });
    // most == wave shows the runner never ran more than jobs songs at once, and did run that many.
    EXPECT_EQ(most, wave);
    EXPECT_EQ(finished.back(), 0u);
    EXPECT_EQ(order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5}));
  }
}

// The second run reads the cache: no analysis, the same lines; a song that
// changed is analysed again.
TEST_F(SongHooks, TheCacheSparesTheSecondAnalysis) {
  fates["a.mp3"].Hooks = {{1, 21, 1}};
  fates["bb.mp3"].Hooks = {{2, 22, 1}, {30, 50, 0}};
  // ccc.mp3 fails analysis, so it has no features to cache and is analysed on every run.
  fates["ccc.mp3"] = {TAnalysisError::NoBeat, {}, TAnalysisError::None, ""};
  const std::vector<std::string> files{Song("a.mp3"), Song("bb.mp3"), Song("ccc.mp3")};
  std::ostringstream out1, err1, out2, err2, beats;
  EXPECT_EQ(PrintHooks(files, 30, 2, Analyser(true), out1, err1), 1);
  EXPECT_EQ(analysed, 3);
  EXPECT_EQ(PrintHooks(files, 30, 2, Analyser(true), out2, err2), 1);
  // Worked count: 3 analyses on the first run, plus 1 for ccc.mp3 on the second, makes 4.
  EXPECT_EQ(analysed, 4);  // only the song without features again
  EXPECT_EQ(out2.str(), out1.str());
  EXPECT_EQ(err2.str(), err1.str());
  // PrintBeats reads the same cache entry, so bb.mp3 is not analysed again.
  EXPECT_EQ(PrintBeats(files[1], Analyser(true), beats, err2), 0);
  EXPECT_EQ(analysed, 4);

  // Appending changes the file, so its cached features no longer count and the next call analyses
  // it again.
  std::ofstream(files[1], std::ios::app) << " remastered";
  EXPECT_EQ(PrintBeats(files[1], Analyser(true), beats, err2), 0);
  EXPECT_EQ(analysed, 5);
}

TEST_F(SongHooks, LinesOfBeats) {
  const std::string song = Song("song.mp3");
  std::ostringstream out, err;
  EXPECT_EQ(PrintBeats(song, Analyser(), out, err), 0);
  // Each line is a beat time with three decimals, a tab and the beat's number in the bar.
  EXPECT_EQ(out.str(), "0.125\t1\n0.625\t2\n1.125\t3\n1.625\t4\n");
  EXPECT_EQ(err.str(), "");

  // TooShort with an empty Reason prints the standard text for that error.
  fates["odd.mp3"] = {TAnalysisError::TooShort, {}, TAnalysisError::None, ""};
  std::ostringstream none, why;
  EXPECT_EQ(PrintBeats(Song("odd.mp3"), Analyser(), none, why), 1);
  EXPECT_EQ(none.str(), "");
  EXPECT_EQ(why.str(),
            "chimora-info: " + folder.File("odd.mp3") + ": the song is shorter than 20 seconds\n");
}

TEST_F(SongHooks, ChooseARank) {
  fates["two.mp3"].Hooks = {{1, 21, 2}, {30, 50, 1}};
  // The Reason of a FindHooks error is returned as it is.
  fates["quiet.mp3"] = {{}, {}, TAnalysisError::ShorterThanLength, "shorter than 30 s"};
  const std::string two = Song("two.mp3"), quiet = Song("quiet.mp3");
  const struct {
    std::string song;
    int rank;
    double startS;  // < 0: the reason instead
    const char* reason;
  } cases[] = {
      {two, 1, 1, ""},
      {two, 2, 30, ""},
      {two, 3, -1, "no candidate of rank 3 (2 found)"},
      {quiet, 1, -1, "shorter than 30 s"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rank);
    const auto chosen = ChooseHook(c.song, 30, 40, c.rank, Analyser());
    if (c.startS >= 0) {
      ASSERT_TRUE(std::holds_alternative<THook>(chosen));
      EXPECT_EQ(std::get<THook>(chosen).StartS, c.startS);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(chosen));
      EXPECT_EQ(std::get<std::string>(chosen), c.reason);
    }
  }
  // ChooseHook asks for three candidates whatever the rank, and passes on a fractional length as
  // given.
  ChooseHook(two, 22.5, 40, 1, Analyser());
  EXPECT_EQ(asked.back(), (std::array<double, 3>{22.5, 40, 3}));
}

// --snap and --loop on bars of 2 s with downbeats at 0.125 + 2 k.
TEST(FitToBars, SnapsToDownbeatsAndLoopsWholeBars) {
  const struct {
    double startS, endS;
    bool snap, loop;
    double maxS;
    double fittedStart, fittedEnd;  // < 0: the reason instead
    const char* reason;
  } cases[] = {
      {3.0, 9.3, true, false, 60, 2.125, 10.125, ""},
      {3.0, 9.0, true, true, 60, 2.125, 8.125, ""},
      {1.0, 5.9, false, true, 60, 1.0, 5.0, ""},      // 2.45 bars: 2
      {1.0, 1.3, false, true, 60, 1.0, 3.0, ""},      // at least one bar
      {1.0, 9.0, false, true, 5, 1.0, 5.0, ""},       // never over the format's longest
      {3.0, 3.4, true, false, 60, 2.125, 4.125, ""},  // not snapped to nothing
      {1.0, 9.0, false, true, 1.5, -1, -1, "a bar is longer than this format's longest ringtone"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.startS << ".." << c.endS << " snap " << c.snap << " loop " << c.loop);
    // Features(60) is 15 bars of 2 s, with downbeats at 0.125 + 2k up to 28.125.
    const auto fitted = FitToBars(Features(60), c.startS, c.endS, c.snap, c.loop, c.maxS);
    // Worked rows: with --snap, 3.0 goes to the nearer downbeat 2.125 and 9.3 goes to 10.125. With
    // --loop, 9 s over maxS 5 keeps the largest whole number of bars that fits, 2 bars, so it ends
    // at 5.0. A maxS of 1.5 is shorter than one 2 s bar, so it fails.
    if (c.fittedStart >= 0) {
      ASSERT_TRUE(std::holds_alternative<THook>(fitted)) << std::get<std::string>(fitted);
      EXPECT_DOUBLE_EQ(std::get<THook>(fitted).StartS, c.fittedStart);
      EXPECT_DOUBLE_EQ(std::get<THook>(fitted).EndS, c.fittedEnd);
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(fitted));
      EXPECT_EQ(std::get<std::string>(fitted), c.reason);
    }
  }
  // Bars need two downbeats at least.
  for (const int beats : {0, 4}) {
    // Zero beats gives no downbeat and four beats give one, so neither makes a bar.
    const auto none = FitToBars(Features(beats), 0, 10, true, true, 60);
    ASSERT_TRUE(std::holds_alternative<std::string>(none));
    EXPECT_EQ(std::get<std::string>(none), "no steady beat was found");
  }
}

TEST(SongHooksOptions, LengthsAndJobs) {
  // A hook length must be a plain number from 20 to 40 inclusive. A unit suffix, nan, a negative
  // number and 1e9 are all rejected.
  const std::pair<const char*, std::optional<double>> lengths[] = {
      {"20", 20},
      {"40", 40},
      {"22.5", 22.5},
      {"30", 30},
      {"19.99", std::nullopt},
      {"40.01", std::nullopt},
      {"", std::nullopt},
      {"30s", std::nullopt},
      {"nan", std::nullopt},
      {"-30", std::nullopt},
      {"1e9", std::nullopt},
  };
  for (const auto& [text, value] : lengths) EXPECT_EQ(ParseHookLength(text), value) << text;
  // Jobs must be a whole number from 1 to 1024. A number too large for an int is rejected too.
  const std::pair<const char*, std::optional<int>> jobs[] = {
      {"1", 1},
      {"4", 4},
      {"1024", 1024},
      {"0", std::nullopt},
      {"-2", std::nullopt},
      {"1025", std::nullopt},
      {"2x", std::nullopt},
      {"", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (const auto& [text, value] : jobs) EXPECT_EQ(ParseJobs(text), value) << text;
  // The default number of jobs is at least one.
  EXPECT_GE(DefaultJobs(), 1);
}

// Only an executable file in an absolute folder of $PATH counts; an empty or
// relative entry (the current folder) is passed over.
TEST(SongHooksOptions, FfmpegOnPath) {
  TTempFolder folder;
  const fs::path plain = folder.Path() / "plain", tool = folder.Path() / "tool";
  // plain/ffmpeg is a folder, so it must not count as the program.
  fs::create_directories(plain / "ffmpeg");  // a folder of that name
  fs::create_directories(tool);
  // plain/x-ffmpeg is left without execute permission.
  std::ofstream(plain / "x-ffmpeg") << "#!/bin/sh\n";  // not executable
  std::ofstream(tool / "x-ffmpeg") << "#!/bin/sh\n";
  // owner_all gives the owner read, write and execute.
  fs::permissions(tool / "x-ffmpeg", fs::perms::owner_all);
  std::ofstream(tool / "ffmpeg") << "#!/bin/sh\n";
  fs::permissions(tool / "ffmpeg", fs::perms::owner_all);

  // PATH is saved so it can be restored at the end.
  const std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  const fs::path cwd = fs::current_path();
  // The working folder is tool, so an empty or "." entry would find tool/ffmpeg if such entries
  // counted. The last two cases must still find nothing.
  fs::current_path(tool);
  const struct {
    std::string path;
    const char* program;
    std::string found;
  } cases[] = {
      {"/nonexistent:" + plain.string() + ":" + tool.string(), "x-ffmpeg",
       (tool / "x-ffmpeg").string()},
      {plain.string() + ":" + tool.string(), "ffmpeg", (tool / "ffmpeg").string()},
      {":.:" + plain.string(), "ffmpeg", ""},
      {"", "ffmpeg", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    ::setenv("PATH", c.path.c_str(), 1);
    EXPECT_EQ(FindOnPath(c.program), c.found);
  }
  // The working folder and PATH are restored so that later tests in the process see them
  // unchanged.
  fs::current_path(cwd);
  ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
