// The measured playing time beside the record, on byte fixtures.
#include "Fixtures.h"
#include "MPGTools.h"
#include "MeasuredDuration.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// 417-byte frames of 1152 samples at 44100 Hz.
constexpr double FrameMs = 1152 * 1000.0 / 44100;

std::int64_t Ms(double frames) { return std::llround(frames * FrameMs); }

// A first frame with a VBRI header (bytes and frames as given), then frames
// up to frames + 1 in all.
TBytes VBRIFile(std::uint32_t frames, std::uint32_t claimedBytes, std::size_t presentFrames) {
  TBytes bytes = FrameStream(Mpeg1Layer3Header, 417, 417 * (presentFrames + 1));
  Put(bytes, 36, {'V', 'B', 'R', 'I', 0, 1, 0x02, 0x40, 0, 75});
  PutBigEndian32(bytes, 46, claimedBytes);
  PutBigEndian32(bytes, 50, frames);
  return bytes;
}

// A first frame with a Xing header giving frames and bytes.
TBytes XingFile(std::uint32_t frames, std::uint32_t claimedBytes, std::size_t presentFrames) {
  TBytes bytes = FrameStream(Mpeg1Layer3Header, 417, 417 * (presentFrames + 1));
  Put(bytes, 36, {'X', 'i', 'n', 'g'});
  PutBigEndian32(bytes, 40, 0x3);
  PutBigEndian32(bytes, 44, frames);
  PutBigEndian32(bytes, 48, claimedBytes);
  return bytes;
}

TBytes APETag() {
  TBytes footer = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07, 0, 0};
  footer.resize(32, 0);
  footer[12] = 32 + 40;   // size: items and footer
  footer[20 + 3] = 0x80;  // a header comes before the items
  TBytes header = footer;
  header[20 + 3] = 0xA0;
  return header + Junk(40) + footer;
}

TBytes ID3v1Tag() {
  TBytes tag(128, 0);
  Put(tag, 0, {'T', 'A', 'G'});
  return tag;
}

class Measure : public TAnalyserFixture {};

TEST_F(Measure, FromTheHeaderCountOrTheFramesThere) {
  const std::size_t whole = 417 * 101;
  const struct {
    const char* name;
    TBytes bytes;
    std::int64_t ms;
    TMeasuredBy by;
    bool truncated;
  } cases[] = {
      {"constant bit rate, no header", FrameStream(Mpeg1Layer3Header, 417, 417 * 100), Ms(100),
       TMeasuredBy::Frames, false},
      {"a cut-off last frame does not count", FrameStream(Mpeg1Layer3Header, 417, 417 * 100 + 200),
       Ms(100), TMeasuredBy::Frames, false},
      {"VBRI count matching the file", VBRIFile(100, whole, 100), Ms(100), TMeasuredBy::VBRI,
       false},
      {"Xing count matching the file", XingFile(100, whole, 100), Ms(100), TMeasuredBy::Xing,
       false},
      {"Xing count past a cut-off file", XingFile(10000, 417 * 10001, 40), Ms(40),
       TMeasuredBy::Frames, true},
      {"VBRI count past a cut-off file", VBRIFile(10000, 417 * 10001, 40), Ms(40),
       TMeasuredBy::Frames, true},
      // A wrong byte count alone: the frames there confirm the count.
      {"Xing count with a wrong byte count", XingFile(100, 1, 100), Ms(100), TMeasuredBy::Xing,
       false},
      {"Xing count short of the frames there", XingFile(50, 417 * 51, 100), Ms(100),
       TMeasuredBy::Frames, false},
      {"tags at the end are no audio", XingFile(100, whole, 100) + APETag() + ID3v1Tag(), Ms(100),
       TMeasuredBy::Xing, false},
      // Damage in the middle: the walk finds the frames after it again.
      {"junk between frames",
       FrameStream(Mpeg1Layer3Header, 417, 417 * 50) + Junk(3000) +
           FrameStream(Mpeg1Layer3Header, 417, 417 * 50),
       Ms(100), TMeasuredBy::Frames, false},
      {"bit rate changes after the second frame",
       FrameStream(Mpeg1Layer3Header, 417, 417 * 50) + FrameStream(0xFFFBE064, 1044, 1044 * 50),
       Ms(100), TMeasuredBy::Frames, false},
      // 50 frames at 44100 Hz, 50 at 48000 Hz (0xFFFB9464: 384 bytes).
      {"sample rate changes",
       FrameStream(Mpeg1Layer3Header, 417, 417 * 50) + FrameStream(0xFFFB9464, 384, 384 * 50),
       std::llround(50 * FrameMs + 50 * 1152 * 1000.0 / 48000), TMeasuredBy::Frames, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AnalyseBytes(c.bytes);
    EXPECT_EQ(audio.Measured().Milliseconds, c.ms);
    EXPECT_EQ(audio.Measured().By, c.by);
    EXPECT_EQ(audio.Measured().Truncated, c.truncated);
  }
}

TEST_F(Measure, LeavesTheRecordAsTheRulesMakeIt) {
  const TBytes cut = XingFile(10000, 417 * 10001, 40);
  EXPECT_EQ(AnalyseBytes(cut), 0);
  EXPECT_EQ(audio.Info.Duration, 261);  // what the header claims
  EXPECT_EQ(audio.Info.BitRate, -1);
  EXPECT_EQ(audio.Measured().Milliseconds, Ms(40));

  // A Xing header without a count fails the analysis; the frames are still timed.
  TBytes uncounted = FrameStream(Mpeg1Layer3Header, 417, 417 * 41);
  Put(uncounted, 36, {'X', 'i', 'n', 'g', 0, 0, 0, 0});
  EXPECT_EQ(AnalyseBytes(uncounted), -1);
  EXPECT_EQ(audio.Info.Duration, 0);
  EXPECT_EQ(audio.Measured().Milliseconds, Ms(40));

  EXPECT_EQ(AnalyseBytes(Junk(5000)), -1);
  EXPECT_EQ(audio.Measured().By, TMeasuredBy::None);
}

TEST_F(Measure, AWalkPastItsBudgetEstimatesTheRest) {
  WriteFile(dir.File("long.mp3"), FrameStream(Mpeg1Layer3Header, 417, 417 * 1000));
  TFileReader file;
  ASSERT_EQ(file.Open(dir.File("long.mp3")), 0);
  const TMeasuredDuration measured = MeasureDuration(file, 0, 417 * 100);
  EXPECT_EQ(measured.By, TMeasuredBy::CBR);
  EXPECT_EQ(measured.Milliseconds, Ms(1000));
  EXPECT_EQ(MeasuredByText(measured.By), std::string("cbr"));
}

TEST(MeasureRule, FarFromTheRecordBeyondTwoSecondsAndFivePercent) {
  const struct {
    std::uint16_t record;
    std::int64_t ms;
    bool far;
  } cases[] = {
      {261, 1045, true},      {5387, 5100, true},   {0, 2001, true},  {0, 2000, false},
      {10, 12100, true},      {10, 12000, false},   {10, 7900, true}, {100, 106000, true},
      {100, 94000, true},     {100, 105000, false},  // 5 s apart, under 5 % of 105 s
      {1000, 1040000, false},                        // 40 s apart, 4 %
  };
  for (const auto& c : cases)
    EXPECT_EQ(FarFromRecord(c.record, {c.ms, TMeasuredBy::Frames, false}), c.far)
        << c.record << " s against " << c.ms << " ms";
  EXPECT_FALSE(FarFromRecord(261, {}));  // nothing measured
}

}  // namespace
