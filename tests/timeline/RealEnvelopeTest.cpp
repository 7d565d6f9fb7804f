// The decoded envelope on the timeline, from the song's one decoding with a
// fake decoder: columns appear left to right as half-heights on the dB
// scale, and a song decoded before (for its chorus) shows at once.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>

#include "FakeChorus.h"
#include "ModelRender.h"
#include "RealEnvelope.h"
#include "SongDecoding.h"

namespace {

constexpr std::int32_t H = 152;
const QString Song = QStringLiteral("/music/song.wav");

// -20 dBFS in the verses, -10.5 dBFS in the middle.
std::vector<std::int32_t> LoudMiddleHeights() {
  std::vector<std::int32_t> heights(30, 38);
  std::fill(heights.begin() + 10, heights.begin() + 20, 50);
  return heights;
}

class RealEnvelopeTest : public testing::Test {
protected:
  TFakeAnalyser analyser;
  TSongDecoding decoding;
  TModelRender render{276, H};

  void SetUp() override {
    analyser.signal = LoudMiddleSignal();
    decoding.SetAnalyser([this](const std::string& path, const TAnalysisOptions& options) {
      return analyser(path, options);
    });
    render.SetTimelineLength(30);
    render.ShowRealEnvelope(true);
  }
};

TEST_F(RealEnvelopeTest, ColumnsAppearLeftToRightAsTheSongDecodes) {
  analyser.pause = std::chrono::milliseconds(10);
  TRealEnvelope envelope(decoding);
  std::vector<std::size_t> shown;
  QObject::connect(&decoding, &TSongDecoding::PeaksDecoded,
                   [&] { shown.push_back(render.RealEnvelope().size()); });
  envelope.Start(Song, render);
  EXPECT_TRUE(envelope.Running());
  EXPECT_EQ(envelope.Path(), Song);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !envelope.Running(); }, ChorusWaitMs));
  ASSERT_GE(shown.size(), 3u);
  EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
  EXPECT_LT(shown.front(), 30u);
  EXPECT_EQ(render.RealEnvelope(), LoudMiddleHeights());
  EXPECT_EQ(analyser.calls, 1);
}

// The chorus was asked for first: its decoding gave the peaks, and the
// waveform switched on afterwards shows them without decoding again.
TEST_F(RealEnvelopeTest, ASongDecodedForItsChorusShowsAtOnce) {
  QSignalSpy features(&decoding, &TSongDecoding::FeaturesKnown);
  decoding.WantFeatures(Song);
  ASSERT_TRUE(features.wait(ChorusWaitMs));
  ASSERT_TRUE(QTest::qWaitFor([&] { return decoding.PeaksEnded(); }, ChorusWaitMs));
  TRealEnvelope envelope(decoding);
  envelope.Start(Song, render);
  EXPECT_FALSE(envelope.Running());
  EXPECT_EQ(render.RealEnvelope(), LoudMiddleHeights());
  QTest::qWait(20);
  EXPECT_EQ(analyser.calls, 1);
}

// Stopped, the waveform takes nothing more, and the decoding only it waited
// for ends; a song opened since never paints into the old timeline.
TEST_F(RealEnvelopeTest, AfterStopNothingReachesTheTimeline) {
  analyser.waitForCancel = true;
  TRealEnvelope envelope(decoding);
  envelope.Start(Song, render);
  ASSERT_TRUE(QTest::qWaitFor([&] { return decoding.Percent() == 45; }, ChorusWaitMs));
  envelope.Stop();
  EXPECT_FALSE(envelope.Running());
  EXPECT_TRUE(envelope.Path().isEmpty());
  ASSERT_TRUE(QTest::qWaitFor([&] { return analyser.returned.load(); }, ChorusWaitMs));
  EXPECT_TRUE(analyser.sawCancel);

  analyser.waitForCancel = false;
  envelope.Start(Song, render);
  decoding.Forget();  // another song opens before it was decoded
  decoding.WantPeaks(QStringLiteral("/music/other.wav"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return decoding.PeaksEnded(); }, ChorusWaitMs));
  QTest::qWait(20);
  EXPECT_TRUE(render.RealEnvelope().empty());
}

}  // namespace
