// The chorus finder on songs made of per-beat chroma, where the truth is
// exact: which section types a song has, in what order, and where each begins.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>

#include "MusicAnalysis.h"

namespace {

struct TSection {
  char Kind;     // the same letter is the same music
  int Bars;
  int Shift = 0;  // semitones up, for a modulated repeat
};

struct TBuilt {
  TSongFeatures Song;
  std::vector<double> ChorusStarts;
};

// Every section kind gets its own random chroma per beat; each occurrence
// adds noise of its own, so no two repeats are identical.
TBuilt Build(const std::vector<TSection>& form, char chorus, int beatsPerBar = 4,
             double bpm = 120, double leadIn = 0.3, unsigned seed = 1) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> uniform(0, 1);
  std::map<char, std::vector<std::array<float, 12>>> patterns;
  for (const TSection& s : form) {
    auto& p = patterns[s.Kind];
    while (p.size() < static_cast<std::size_t>(s.Bars * beatsPerBar)) {
      std::array<float, 12> c{};
      // A chord of three pitch classes and a melody note.
      const int root = static_cast<int>(uniform(random) * 12);
      for (int k : {0, 4, 7}) c[(root + k) % 12] += 1;
      c[static_cast<int>(uniform(random) * 12)] += 0.7f;
      p.push_back(c);
    }
  }
  TBuilt built;
  TSongFeatures& song = built.Song;
  const double beatS = 60 / bpm;
  song.Bpm = bpm;
  song.BeatsPerBar = beatsPerBar;
  double t = leadIn;
  for (const TSection& s : form) {
    if (s.Kind == chorus) built.ChorusStarts.push_back(t);
    for (int b = 0; b < s.Bars * beatsPerBar; ++b) {
      std::array<float, 12> c{};
      const auto& from = patterns[s.Kind][b];
      float sum = 0;
      for (int k = 0; k < 12; ++k) {
        c[(k + s.Shift) % 12] = from[k] + 0.3f * uniform(random);
        sum += c[(k + s.Shift) % 12];
      }
      for (float& v : c) v /= sum;
      song.Beats.push_back({t, b % beatsPerBar + 1});
      song.Chroma.push_back(c);
      song.LoudnessDb.push_back(s.Kind == chorus ? -18.0f : -20.0f);
      t += beatS;
    }
  }
  song.DurationS = t + 0.5;
  return built;
}

bool StartsAtAChorus(const THook& hook, const TBuilt& built) {
  for (double s : built.ChorusStarts)
    if (std::abs(hook.StartS - s) < 0.01) return true;
  return false;
}

struct TFormCase {
  std::string Name;
  std::vector<TSection> Form;
  int BeatsPerBar;
  double Bpm;
};

void PrintTo(const TFormCase& c, std::ostream* os) { *os << c.Name; }

class ChorusFinderForms : public testing::TestWithParam<TFormCase> {};

TEST_P(ChorusFinderForms, TheFirstCandidateStartsWhereAChorusStarts) {
  const TFormCase& c = GetParam();
  const TBuilt built = Build(c.Form, 'C', c.BeatsPerBar, c.Bpm);
  const THookResult hooks = FindHooks(built.Song, 30.0);
  ASSERT_EQ(hooks.Error, TAnalysisError::None) << hooks.Reason;
  ASSERT_EQ(hooks.Hooks.size(), 3u);
  EXPECT_TRUE(StartsAtAChorus(hooks.Hooks[0], built)) << "starts at " << hooks.Hooks[0].StartS;
  const double barS = c.BeatsPerBar * 60 / c.Bpm;
  for (const THook& h : hooks.Hooks) {
    const double bars = (h.EndS - h.StartS) / barS;
    EXPECT_NEAR(bars, std::round(bars), 1e-6) << "whole bars";
    EXPECT_LE(std::abs(h.EndS - h.StartS - 30.0), barS / 2 + 1e-6) << "nearest whole bars to 30 s";
    EXPECT_LE(h.EndS, built.Song.DurationS);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ChorusFinderForms,
    testing::Values(
        TFormCase{"VerseChorus", {{'I', 4}, {'V', 8}, {'C', 8}, {'V', 8}, {'C', 8}, {'B', 8}, {'C', 8}, {'C', 8}, {'O', 4}}, 4, 120},
        // A pre-chorus before every chorus but the one after the bridge.
        TFormCase{"PreChorus", {{'I', 4}, {'V', 8}, {'P', 4}, {'C', 8}, {'V', 8}, {'P', 4}, {'C', 8}, {'B', 8}, {'C', 8}, {'O', 4}}, 4, 128},
        // The last two choruses a semitone up.
        TFormCase{"KeyChange", {{'V', 8}, {'C', 8}, {'V', 8}, {'C', 8}, {'B', 4}, {'C', 8, 1}, {'C', 8, 1}}, 4, 100},
        TFormCase{"Waltz", {{'I', 4}, {'V', 16}, {'C', 16}, {'V', 16}, {'C', 16}, {'C', 16}}, 3, 150},
        TFormCase{"Slow", {{'V', 8}, {'C', 8}, {'V', 8}, {'C', 8}, {'C', 8}}, 4, 72}),
    [](const auto& info) { return info.param.Name; });

TEST(ChorusFinder, ALengthOverTheLimitIsCutToWholeBarsUnderIt) {
  const TBuilt built = Build({{'V', 8}, {'C', 8}, {'V', 8}, {'C', 8}, {'C', 8}, {'O', 8}}, 'C', 4, 100);
  const THookResult hooks = FindHooks(built.Song, 40.0, 38.0);
  ASSERT_EQ(hooks.Error, TAnalysisError::None);
  for (const THook& h : hooks.Hooks) EXPECT_LE(h.EndS - h.StartS, 38.0);
}

TEST(ChorusFinder, SaysWhyWhenThereIsNoChorus) {
  // Nothing repeats: every bar its own music.
  std::vector<TSection> form;
  for (int i = 0; i < 24; ++i) form.push_back({static_cast<char>('a' + i), 4});
  const TBuilt unique = Build(form, 'C');
  EXPECT_EQ(FindHooks(unique.Song, 30.0).Error, TAnalysisError::NoRepetition);

  const TBuilt shortSong = Build({{'V', 4}, {'C', 4}, {'C', 4}}, 'C');
  EXPECT_EQ(FindHooks(shortSong.Song, 30.0).Error, TAnalysisError::ShorterThanLength);

  EXPECT_EQ(FindHooks(TSongFeatures{}, 30.0).Error, TAnalysisError::ShorterThanLength);
}

}  // namespace
