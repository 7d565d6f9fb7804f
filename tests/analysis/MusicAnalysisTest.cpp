// The whole analysis on signals made here: a steady song with chords whose
// beats and bars are known, what is no song at all, files that cannot be
// decoded, progress and cancel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "MusicAnalysis.h"
#include "TempFolder.h"

namespace {

// Both the generated signals and the WAV header use the analysis rate, so the sample path and the
// decoded path see the same rate.
constexpr int Rate = AnalysisRate;

// 4/4 at bpm: a kick on every beat (stronger on the first of the bar), a
// snare-like noise burst on beats 2 and 4, and a chord per bar from a cycle
// of four.
std::vector<float> SteadySong(double seconds, double bpm, double leadIn = 0.25) {
  std::vector<float> out(static_cast<std::size_t>(seconds * Rate), 0.0f);
  // The fixed seed makes the noise bursts the same on every run.
  std::mt19937 random(5);
  std::uniform_real_distribution<float> noise(-1, 1);
  // The beat period; at 110 bpm, 60/110 is about 0.545 s.
  const double beatS = 60 / bpm;
  const double chords[4][3] = {{261.6, 329.6, 392.0}, {220.0, 261.6, 329.6},
                               {174.6, 220.0, 261.6}, {196.0, 246.9, 293.7}};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / Rate;
    // The lead-in is silent, so the first kick falls at leadIn; the beat checks subtract it again.
    if (t < leadIn) continue;
    const double inSong = t - leadIn;
    // At 110 bpm, t = 1.345 s gives inSong 1.095 and beat 2 (1.095/0.545 ≈ 2.009), with about
    // 0.005 s since that beat.
    const auto beat = static_cast<long>(inSong / beatS);
    const double sinceBeat = inSong - beat * beatS;
    const long bar = beat / 4;
    double v = 0;
    // The chord phase runs on absolute time, so it stays continuous across beats; the three tones
    // together never exceed 0.24.
    for (double f : chords[bar % 4]) v += 0.08 * std::sin(2 * M_PI * f * t);
    // The kick falls to about 5% within 0.1 s; 0.8 on the first beat of a bar against 0.5 on the
    // others marks where a bar starts.
    const double kick = (beat % 4 == 0 ? 0.8 : 0.5) * std::exp(-sinceBeat * 30);
    // The phase of the 60 Hz tone restarts at every beat.
    v += kick * std::sin(2 * M_PI * 60 * sinceBeat);
    // Odd beat indices are beats 2 and 4 of the bar.
    if (beat % 2 == 1) v += 0.3 * std::exp(-sinceBeat * 40) * noise(random);
    out[i] = static_cast<float>(v);
  }
  return out;
}

void WriteWav(const std::string& path, const std::vector<float>& samples) {
  std::ofstream out(path, std::ios::binary);
  auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
  const auto bytes = static_cast<std::uint32_t>(samples.size() * 2);
  out.write("RIFF", 4);
  // The RIFF size counts everything after its own 8 bytes: the 36 header bytes that remain plus
  // the data.
  u32(36 + bytes);
  out.write("WAVEfmt ", 8);
  // The fmt chunk: 16 bytes long, PCM, mono, the rate, a byte rate of 2 bytes per sample, a block
  // of 2 bytes and 16 bits per sample.
  u32(16);
  u16(1);
  u16(1);
  u32(Rate);
  u32(Rate * 2);
  u16(2);
  u16(16);
  out.write("data", 4);
  u32(bytes);
  // Clamps to [-1, 1] and scales by 32000, which stays inside the int16 range.
  for (float s : samples) u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(std::clamp(s, -1.0f, 1.0f) * 32000))));
}

TEST(MusicAnalysis, FindsTheBeatsAndBarsOfASteadySong) {
  const double bpm = 110, leadIn = 0.25;
  const std::vector<float> song = SteadySong(40, bpm, leadIn);
  const TFeaturesResult result = AnalyseSamples(song.data(), song.size(), Rate);
  ASSERT_EQ(result.Error, TAnalysisError::None) << result.Reason;
  const TSongFeatures& f = result.Features;
  // A 2% tolerance: 107.8 to 112.2 bpm at 110.
  EXPECT_NEAR(f.Bpm, bpm, bpm * 0.02);
  EXPECT_EQ(f.BeatsPerBar, 4);
  // Chroma and loudness hold one entry per beat.
  ASSERT_EQ(f.Chroma.size(), f.Beats.size());
  ASSERT_EQ(f.LoudnessDb.size(), f.Beats.size());
  const double beatS = 60 / bpm;
  std::size_t onTime = 0, downbeatsRight = 0, downbeats = 0;
  for (const TBeat& b : f.Beats) {
    const double inBeats = (b.Seconds - leadIn) / beatS;
    const long nearest = std::lround(inBeats);
    // A beat is on time when it lies within 30 ms of a generated beat.
    if (std::abs(inBeats - nearest) * beatS < 0.03) ++onTime;
    if (b.BeatInBar == 1) {
      ++downbeats;
      // Generated bars start at beats 0, 4, 8 and so on after the lead-in, so a right downbeat has
      // a nearest index that divides by 4.
      if (nearest % 4 == 0) ++downbeatsRight;
    }
  }
  // Integer division: 72 beats require at least 64 on time.
  EXPECT_GE(onTime, f.Beats.size() * 9 / 10);
  // 40 s at 110 bpm holds about 18 bars.
  EXPECT_GE(downbeats, 8u);
  EXPECT_EQ(downbeatsRight, downbeats);
}

TEST(MusicAnalysis, WhatIsNoSongSaysWhy) {
  std::mt19937 random(9);
  std::uniform_real_distribution<float> uniform(-1, 1);
  // Each is 60 s long, so length is never the reason for failing.
  std::vector<float> silence(60 * Rate, 0.0f), tone(60 * Rate), noise(60 * Rate);
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = 0.5f * static_cast<float>(std::sin(2 * M_PI * 440 * i / Rate));
    noise[i] = 0.3f * uniform(random);
  }
  const std::vector<float> shortSong = SteadySong(15, 120);
  const struct {
    const char* name;
    const std::vector<float>& samples;
    TAnalysisError error;
  } cases[] = {{"silence", silence, TAnalysisError::NoBeat},
               {"tone", tone, TAnalysisError::NoBeat},
               {"noise", noise, TAnalysisError::NoBeat},
               {"under 20 s", shortSong, TAnalysisError::TooShort}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const TFeaturesResult result = AnalyseSamples(c.samples.data(), c.samples.size(), Rate);
    EXPECT_EQ(result.Error, c.error) << result.Reason;
    // Every failure carries a reason.
    EXPECT_FALSE(result.Reason.empty());
  }
}

TEST(MusicAnalysis, DecodesInAChildAndSaysWhatCannotBeDecoded) {
  TTempFolder folder;
  // Names ffmpeg would read as an option or a protocol.
  const std::string song = folder.File("-song:1.wav");
  WriteWav(song, SteadySong(30, 120));
  std::vector<int> percents;
  TAnalysisOptions options;
  options.Progress = [&](int percent) { percents.push_back(percent); };
  std::size_t tapped = 0;
  // Counts the decoded samples passed to the tap; divided by Rate, they should come to the song's
  // 30 s.
  options.Samples = [&](const float*, std::size_t count) { tapped += count; };
  const TFeaturesResult decoded = AnalyseSong(song, options);
  ASSERT_EQ(decoded.Error, TAnalysisError::None) << decoded.Reason;
  EXPECT_NEAR(decoded.Features.DurationS, 30, 0.05);
  EXPECT_NEAR(static_cast<double>(tapped) / Rate, 30, 0.05);
  ASSERT_FALSE(percents.empty());
  // Progress never goes down and ends at 100.
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  EXPECT_EQ(percents.back(), 100);

  const std::string garbage = folder.File("garbage.mp3");
  // 5000 identical bytes, which no decoder can take as audio.
  std::ofstream(garbage, std::ios::binary) << std::string(5000, '\x55');
  for (const std::string& path : {garbage, folder.File("missing.mp3")}) {
    SCOPED_TRACE(path);
    const TFeaturesResult failed = AnalyseSong(path, {});
    EXPECT_EQ(failed.Error, TAnalysisError::NotDecodable);
    EXPECT_FALSE(failed.Reason.empty());
  }
  TAnalysisOptions noDecoder;
  // A decoder program that cannot be started is also reported as NotDecodable.
  noDecoder.Ffmpeg = folder.File("no-such-ffmpeg");
  EXPECT_EQ(AnalyseSong(song, noDecoder).Error, TAnalysisError::NotDecodable);
}

TEST(MusicAnalysis, ACancelEndsTheDecoding) {
  TTempFolder folder;
  const std::string song = folder.File("song.wav");
  // 120 s, so decoding takes long enough to report progress before it ends.
  WriteWav(song, SteadySong(120, 120));
  TCancelSignal early;
  // Cancelled before the call, so the analysis must stop without a result.
  early.Cancel();
  TAnalysisOptions options;
  options.Cancel = &early;
  EXPECT_EQ(AnalyseSong(song, options).Error, TAnalysisError::Cancelled);

  // Cancelled by the first progress report, half way through at the latest.
  TCancelSignal midway;
  options.Cancel = &midway;
  int last = -1;
  options.Progress = [&](int percent) {
    last = percent;
    midway.Cancel();
  };
  EXPECT_EQ(AnalyseSong(song, options).Error, TAnalysisError::Cancelled);
  // A last report below 95 shows the decoding stopped well before the end.
  EXPECT_LT(last, 95);
}

}  // namespace
