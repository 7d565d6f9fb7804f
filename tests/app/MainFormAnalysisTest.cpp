// Opening an MP3 through the main window: what the analysis shows, and the
// window's state around an analysis that pumps events.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <stdexcept>

#include "FakeMediaPlayer.h"
#include "FakeServices.h"
#include "WaveRender.h"
#include "mainunit.h"

namespace {

// MPEG 2.5 Layer III, 8 kbit/s, 8000 Hz, mono, no CRC: 72-byte frames of
// 72 ms, so a file of n bytes lasts n div 1000 whole seconds.
constexpr unsigned char SlowFrameHeader[] = {0xFF, 0xE3, 0x18, 0xC4};
constexpr qint64 SlowFrameLength = 72;

// Zero-filled frames up to length bytes, the last one cut off.
void WriteSlowStream(const QString& path, qint64 length) {
  QByteArray block(SlowFrameLength * 14563, '\0');  // about a megabyte of whole frames
  for (qint64 at = 0; at < block.size(); at += SlowFrameLength)
    std::copy(std::begin(SlowFrameHeader), std::end(SlowFrameHeader), block.begin() + at);
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  for (qint64 left = length; left > 0; left -= block.size())
    ASSERT_EQ(file.write(block.constData(), std::min<qint64>(left, block.size())),
              std::min<qint64>(left, block.size()));
}

struct AnalysisFixture : ::testing::Test {
  QTemporaryDir dir;
  TFakeMediaPlayer player;
  TFakeDialogs dialogs;
  TFakeDesktop desktop;
  std::unique_ptr<TMainForm> form = std::make_unique<TMainForm>(player, dialogs, desktop);

  void Open(const QString& path) {
    dialogs.openAnswers.push_back(path);
    form->btnOpenClick();
  }
};

TEST_F(AnalysisFixture, DurationLabelShowsHoursMinutesAndSeconds) {
  const struct {
    qint64 seconds;
    const char* label;
  } cases[] = {
      {0, "持续时间: 0:00:00"},     {59, "持续时间: 0:00:59"},
      {3599, "持续时间: 0:59:59"},  {3600, "持续时间: 1:00:00"},
      {65535, "持续时间: 18:12:15"},  // the longest a record holds
  };
  const QString path = dir.filePath(QStringLiteral("long.mp3"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    WriteSlowStream(path, c.seconds * 1000 + 500);
    Open(path);
    EXPECT_EQ(form->lblLength->text(), QString::fromUtf8(c.label));
    EXPECT_EQ(form->lblSampleRate->text(), QStringLiteral("采样率: 8000"));
    EXPECT_EQ(form->WaveRender()->TimelineLength(), c.seconds * 5);
  }
  QFile::remove(path);
  EXPECT_TRUE(dialogs.shown.filter(QStringLiteral("errorbox")).isEmpty());
}

TEST_F(AnalysisFixture, AnExceptionInTheAnalysisLeavesNoCloseHanging) {
  const QString path = dir.filePath(QStringLiteral("not audio.mp3"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(4000, 'x'));
  file.close();
  form->show();
  dialogs.duringErrorBox = [&] {
    form->close();
    throw std::runtime_error("box failed");
  };
  dialogs.openAnswers.push_back(path);
  EXPECT_THROW(form->btnOpenClick(), std::runtime_error);
  EXPECT_TRUE(form->isVisible());
  // The close asked for during the analysis is carried out by the event loop.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form->isVisible(); }, 2000));

  // And the window is no longer held open as if analysing.
  dialogs.duringErrorBox = nullptr;
  form->show();
  form->close();
  EXPECT_FALSE(form->isVisible());
}

}  // namespace
