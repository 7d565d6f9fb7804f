// The chorus finder on short songs of known structure rendered at test time
// by tests/corpus/make-songs.py, and the truth the script writes beside them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "MusicAnalysis.h"
#include "Processes.h"
#include "SongTruth.h"
#include "TempFolder.h"

namespace {

const char* const kShortSet[] = {"short1", "short2", "short3", "short4"};

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TRun MakeSongs(const std::string& out, const std::vector<std::string>& options) {
  std::vector<std::string> argv = {"python3", CHIMORA_MAKE_SONGS, "--out", out};
  argv.insert(argv.end(), options.begin(), options.end());
  return RunProgram(argv, 240000);
}

// The short set, rendered once per test program.
class ShortSongs : public testing::Test {
protected:
  // CTest renders the set once for all the tests that read it and names the
  // folder in CHIMORA_SHORT_SONGS; run alone, a test renders its own.
  static void SetUpTestSuite() {
    if (const char* given = std::getenv("CHIMORA_SHORT_SONGS"); given && *given) {
      dir_ = given;
      rendered_ = std::filesystem::exists(dir_ + "/short1.json");
      if (!rendered_) std::fprintf(stderr, "no rendered songs in %s\n", given);
      return;
    }
    folder_ = new TTempFolder("chimora-songs");
    dir_ = folder_->Path().string();
    const TRun run = MakeSongs(dir_, {"--set", "short", "--jobs", "2"});
    rendered_ = run.exitCode == 0;
    if (!rendered_) std::fprintf(stderr, "make-songs.py failed:\n%s\n", run.err.c_str());
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(rendered_); }

  static std::string File(const std::string& name) { return dir_ + "/" + name; }

  static TSongTruth Truth(const std::string& song) {
    std::string error;
    auto truth = ReadSongTruth(File(song + ".json"), &error);
    if (!truth) ADD_FAILURE() << error;
    return truth.value_or(TSongTruth{});
  }

  static inline TTempFolder* folder_ = nullptr;
  static inline std::string dir_;
  static inline bool rendered_ = false;
};

TEST_F(ShortSongs, TruthIsConsistent) {
  for (const char* song : kShortSet) {
    SCOPED_TRACE(song);
    const TSongTruth truth = Truth(song);
    ASSERT_GE(truth.Downbeats.size(), 2u);
    EXPECT_TRUE(truth.BeatsPerBar == 3 || truth.BeatsPerBar == 4);
    EXPECT_TRUE(std::adjacent_find(truth.Beats.begin(), truth.Beats.end(),
                                   std::greater_equal<double>()) == truth.Beats.end());
    for (double downbeat : truth.Downbeats)
      EXPECT_TRUE(std::binary_search(truth.Beats.begin(), truth.Beats.end(), downbeat)) << downbeat;
    // A bar is beats_per_bar beats at the tempo the truth states.
    const double bar = truth.BeatsPerBar * 60 / truth.Bpm;
    for (std::size_t i = 1; i < truth.Downbeats.size(); ++i)
      EXPECT_NEAR(truth.Downbeats[i] - truth.Downbeats[i - 1], bar, 2e-6);

    // 3-4 choruses in order, each from a downbeat to a downbeat of the song.
    EXPECT_GE(truth.Choruses.size(), 3u);
    EXPECT_LE(truth.Choruses.size(), 4u);
    double previousEnd = 0;
    for (const auto& [start, end] : truth.Choruses) {
      EXPECT_GE(start, previousEnd);
      EXPECT_GT(end, start);
      EXPECT_LE(end, truth.EndS);
      EXPECT_LT(ToDownbeat(truth, start), 1e-6) << start;
      EXPECT_LT(ToDownbeat(truth, end), 1e-6) << end;
      previousEnd = end;
    }
    // The audio holds the whole song: a short set song lasts 60-120 s.
    EXPECT_GE(truth.EndS, 60);
    EXPECT_LE(truth.EndS, 120);
    const TRun probe = RunProgram({"ffprobe", "-v", "error", "-show_entries", "format=duration",
                                   "-of", "csv=p=0", File(std::string(song) + ".mp3")});
    ASSERT_EQ(probe.exitCode, 0) << probe.err;
    EXPECT_GT(std::stod(probe.out), truth.EndS);
  }
}

TEST_F(ShortSongs, FirstCandidateIsTheChorus) {
  constexpr double kLength = 30;
  for (const char* song : kShortSet) {
    SCOPED_TRACE(song);
    const TSongTruth truth = Truth(song);
    // Every song is tried, so that one run shows all that fail.
    const TFeaturesResult features = AnalyseSong(File(std::string(song) + ".mp3"), {});
    if (features.Error != TAnalysisError::None) {
      ADD_FAILURE() << AnalysisErrorText(features.Error) << ": " << features.Reason;
      continue;
    }
    const THookResult hooks = FindHooks(features.Features, kLength);
    if (hooks.Hooks.empty()) {
      ADD_FAILURE() << "no candidate: " << AnalysisErrorText(hooks.Error) << ": " << hooks.Reason;
      continue;
    }

    const double start = hooks.Hooks[0].StartS;
    EXPECT_TRUE(IsChorusHit(truth, start, kLength)) << start;
    EXPECT_LE(ToChorusStart(truth, start), 0.25) << start;

    std::vector<double> beats, downbeats;
    for (const TBeat& beat : features.Features.Beats) {
      beats.push_back(beat.Seconds);
      if (beat.BeatInBar == 1) downbeats.push_back(beat.Seconds);
    }
    EXPECT_GE(FMeasure(beats, truth.Beats), 0.9);
    EXPECT_GE(FMeasure(downbeats, truth.Downbeats), 0.8);
  }
}

// The corpus is the same for a seed on every machine: the MIDI bytes repeat,
// and another seed gives other songs.
TEST(SongScript, SameSeedSameMidi) {
  TTempFolder folder("chimora-midi");
  const auto make = [&](const std::string& name, const std::string& seed) {
    const std::string out = folder.File(name);
    const TRun run = MakeSongs(out, {"--set", "full", "--seed", seed, "--midi-only"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return out;
  };
  const std::string a = make("a", "5"), b = make("b", "5"), c = make("c", "6");
  int songs = 0;
  for (const auto& entry : std::filesystem::directory_iterator(a)) {
    if (entry.path().extension() != ".mid") continue;
    ++songs;
    const std::string name = entry.path().filename().string();
    const std::string bytes = ReadBytes(entry.path().string());
    EXPECT_EQ(bytes, ReadBytes(b + "/" + name)) << name;
    EXPECT_NE(bytes, ReadBytes(c + "/" + name)) << name;
    EXPECT_EQ(bytes.substr(0, 4), "MThd") << name;
  }
  EXPECT_GE(songs, 30);
}

// Scoring of the candidates and the beats, on a hand-made truth.
TEST(SongScoring, HitsAndFMeasure) {
  TSongTruth truth;
  truth.Downbeats = {0, 2, 4, 6, 8};
  truth.Choruses = {{40, 60}, {100, 120}, {120, 140}};
  const struct {
    double start;
    bool hit;
  } windows[] = {
      {37.5, true},   // within 3 s of a start
      {57.5, false},  // 2.5 s inside
      {45, true},     // 15 of 30 s inside
      {46, false},    // 14 of 30 s inside
      {105, true},    // across two choruses that meet
      {0, false},
  };
  for (const auto& w : windows) EXPECT_EQ(IsChorusHit(truth, w.start, 30), w.hit) << w.start;
  EXPECT_NEAR(ToChorusStart(truth, 99.8), 0.2, 1e-9);
  EXPECT_DOUBLE_EQ(ToDownbeat(truth, 5.5), 0.5);

  const std::vector<double> reference = {1, 2, 3, 4};
  EXPECT_DOUBLE_EQ(FMeasure(reference, reference), 1);
  EXPECT_DOUBLE_EQ(FMeasure({1.06, 2.08, 3, 4}, reference), 0.75);  // 2.08 is out of reach
  // Two estimates near one reference match it once: precision 3/5, recall 3/4.
  EXPECT_DOUBLE_EQ(FMeasure({1, 1.03, 2, 3, 3.02}, reference), 2 * 0.6 * 0.75 / 1.35);
  EXPECT_DOUBLE_EQ(FMeasure({}, reference), 0);
}

}  // namespace
