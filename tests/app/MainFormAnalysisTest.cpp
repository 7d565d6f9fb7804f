// Opening an MP3 through the main window: what the analysis shows, and the
// window's state around an analysis that pumps events.
#include <gtest/gtest.h>
#include <qpa/qwindowsysteminterface.h>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <stdexcept>

#include "FakeMediaPlayer.h"
#include "FakeServices.h"
#include "MediaPlayer.h"
#include "TestFiles.h"
#include "WaveRender.h"
#include "WindowFixture.h"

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

// A file of 0xFF bytes has a frame sync at every position, each decoded and
// rejected: among the slowest files to search, a few hundred ms for these.
void WriteSyncEverywhere(const QString& path, qint64 mebibytes) {
  const QByteArray block(1 << 20, '\xFF');
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  for (qint64 i = 0; i < mebibytes; ++i) ASSERT_EQ(file.write(block), block.size());
}

// A left click queued as the window system delivers it, so it waits in the
// queue until events are processed.
void QueueClick(QWidget* widget) {
  QWidget* window = widget->window();
  const QPointF local = widget->mapTo(window, QPointF(widget->rect().center()));
  const QPointF global = window->mapToGlobal(local);
  for (const auto& [type, held] : {std::pair{QEvent::MouseButtonPress, Qt::LeftButton},
                                   std::pair{QEvent::MouseButtonRelease, Qt::NoButton}})
    QWindowSystemInterface::handleMouseEvent<QWindowSystemInterface::AsynchronousDelivery>(
        window->windowHandle(), local, global, held, Qt::LeftButton, type);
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
    WaitForTheSong(*form);
  }
};

TEST_F(AnalysisFixture, DurationLabelShowsHoursMinutesAndSeconds) {
  const struct {
    qint64 seconds;
    const char* label;
  } cases[] = {
      {0, "持续时间: 0:00:00"},    {59, "持续时间: 0:00:59"},     {3599, "持续时间: 0:59:59"},
      {3600, "持续时间: 1:00:00"}, {65535, "持续时间: 18:12:15"},  // the longest a record holds
  };
  const QString path = dir.filePath(QStringLiteral("long.mp3"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    WriteSlowStream(path, c.seconds * 1000 + 500);
    Open(path);
    EXPECT_EQ(form->lblLength->text(), QString::fromUtf8(c.label));
    EXPECT_EQ(form->lblSampleRate->text(), QStringLiteral("采样率: 8000"));
    EXPECT_EQ(form->Session().Timeline().TimelineLength(), c.seconds * 5);
  }
  QFile::remove(path);
  EXPECT_TRUE(dialogs.shown.filter(QStringLiteral("errorbox")).isEmpty());
}

// The analyser's box is asked from the event loop, after the open handler
// has returned; a close asked for while it is up waits for the answer.
TEST_F(AnalysisFixture, ACloseDuringTheAnalysersBoxWaitsForItsAnswer) {
  const QString path = dir.filePath(QStringLiteral("not audio.mp3"));
  ASSERT_TRUE(WriteAll(path, QByteArray(4000, 'x')));
  form->show();
  bool visibleInBox = false;
  dialogs.duringErrorBox = [&] {
    form->close();
    visibleInBox = form->isVisible();
  };
  Open(path);
  EXPECT_TRUE(visibleInBox);
  EXPECT_FALSE(form->isVisible());

  // And the window is no longer held open as if analysing.
  dialogs.duringErrorBox = nullptr;
  form->show();
  form->close();
  EXPECT_FALSE(form->isVisible());
}

// Only content the player found to be MPEG audio, or did not name, goes to
// the analyser; a text file shows its error box there.
TEST_F(AnalysisFixture, ThePlayersMediaTypeChoosesTheBranch) {
  const QString path = dir.filePath(QStringLiteral("song.mp3"));
  ASSERT_TRUE(WriteAll(path, QByteArray(4000, 'x')));
  const struct {
    const char* type;
    bool analysed;
  } cases[] = {
      {"", true},
      {"audio/mpeg, mpegversion=(int)1, layer=(int)3", true},
      {"audio/x-wav", false},
      {"audio/mpeg, mpegversion=(int)4, stream-format=(string)adts", false},
      {"audio/x-m4a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    dialogs.shown.clear();
    player.mediaType = c.type;
    player.length = 12900;
    Open(path);
    EXPECT_EQ(dialogs.shown.filter(QStringLiteral("errorbox")).size(), c.analysed ? 1 : 0);
    EXPECT_EQ(form->lblLength->text(),
              c.analysed ? QStringLiteral("持续时间: 0:00:00") : QStringLiteral("持续时间: 12"));
  }
}

// A download cut off after 40 frames whose Xing header counts 10000 (261 s).
TEST_F(AnalysisFixture, TheTimelineFollowsTheAudioThatIsThereWhenTheRecordIsFarOff) {
  constexpr int FrameLength = 417;  // MPEG 1 Layer III, 128 kbit/s, 44100 Hz
  QByteArray bytes(FrameLength * 41, '\0');
  for (int at = 0; at < bytes.size(); at += FrameLength)
    bytes.replace(at, 4, QByteArray::fromHex("FFFB9064"));
  bytes.replace(36, 12,
                QByteArray::fromHex("58696e67"
                                    "00000001"
                                    "00002710"));  // "Xing", 10000
  const QString path = dir.filePath(QStringLiteral("cut.mp3"));
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(bytes);
  file.close();
  Open(path);
  EXPECT_EQ(form->lblLength->text(), QStringLiteral("持续时间: 0:00:01"));  // 1.04 s
  EXPECT_EQ(form->Session().Timeline().TimelineLength(), 5);
  EXPECT_EQ(form->lblBitrate->text(), QStringLiteral("位速: VBR"));  // the record's own
}

// Small files whose Xing header claims billions of frames, its byte count
// matching the file so that the count is taken: the timeline stops at the
// longest the player seeks to, however many columns the claim gives.
TEST_F(AnalysisFixture, AClaimOfYearsStopsTheTimelineAtThePlayersLongest) {
  const struct {
    const char* name;
    const char* header;
    int frameLength, frames, xingAt;
    const char* claimed;  // frames, as the Xing header gives them
    const char* label;
  } cases[] = {
      // MPEG 1 Layer III, 128 kbit/s, 44100 Hz: 280 million columns.
      {"xing.mp3", "FFFB9064", 417, 196, 36, "7FFFFFFF", "持续时间: 15582:38:52"},
      // MPEG 2.5 Layer II, 8 kbit/s, 8000 Hz, mono: 3.1 billion, past 32 bits.
      {"layer2.mp3", "FFE518C4", 144, 61, 13, "FFFFFFFF", "持续时间: 171798:41:30"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QByteArray bytes(c.frameLength * c.frames, '\0');
    for (int at = 0; at < bytes.size(); at += c.frameLength)
      bytes.replace(at, 4, QByteArray::fromHex(c.header));
    const quint32 size = static_cast<quint32>(bytes.size());
    const char sizeBytes[] = {char(size >> 24), char(size >> 16), char(size >> 8), char(size)};
    bytes.replace(c.xingAt, 16,
                  QByteArray::fromHex("58696e6700000003") + QByteArray::fromHex(c.claimed) +
                      QByteArray(sizeBytes, 4));  // "Xing", frames and bytes
    const QString path = dir.filePath(QString::fromLatin1(c.name));
    ASSERT_TRUE(WriteAll(path, bytes));
    Open(path);
    EXPECT_EQ(form->lblLength->text(), QString::fromUtf8(c.label));
    EXPECT_EQ(form->Session().Timeline().TimelineLength(), LongestTimelineColumns);
    EXPECT_EQ(form->imgWave->width(), LongestTimelineColumns);
  }
}

// The real player's type detection on renamed files.
TEST(AnalysisRealFiles, AWavOrAnM4aNamedMp3TakesThePlayersLength) {
  QTemporaryDir dir;
  auto make = [&](const char* name, QStringList args) {
    args =
        QStringList{
            "-v",  "error", "-y",  "-f",   "lavfi", "-i", "sine=frequency=440:duration=12.9",
            "-ac", "2",     "-ar", "44100"} +
        args + QStringList{dir.filePath(name)};
    EXPECT_EQ(RunChild(QStringLiteral("ffmpeg"), args).exitCode, 0);
    return dir.filePath(name);
  };
  const QString wav = make("wav.mp3", {"-f", "wav"});
  const QString m4a = make("m4a.mp3", {"-c:a", "aac", "-f", "ipod"});
  const QString mp3 = make("id3.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"});  // with ID3v2
  TMediaPlayer player(QStringLiteral("fakesink sync=true").toStdString());
  TFakeDialogs dialogs;
  TFakeDesktop desktop;
  TMainForm form(player, dialogs, desktop);
  const struct {
    QString path;
    const char *sampleRate, *length;
    int columns;
  } cases[] = {
      {wav, "采样率: ", "持续时间: 12", 60},
      {m4a, "采样率: ", "持续时间: 12", 60},
      {mp3, "采样率: 44100", "持续时间: 0:00:12", 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    dialogs.openAnswers.push_back(c.path);
    form.btnOpenClick();
    ASSERT_TRUE(WaitForTheSong(form));
    EXPECT_EQ(form.lblSampleRate->text(), QString::fromUtf8(c.sampleRate));
    EXPECT_EQ(form.lblLength->text(), QString::fromUtf8(c.length));
    EXPECT_EQ(form.Session().Timeline().TimelineLength(), c.columns);
  }
  EXPECT_TRUE(dialogs.shown.filter(QStringLiteral("error")).isEmpty());
}

// Paint and timer events during the analysis; clicks on the commands are
// dropped, a click on close is carried out as soon as the analysis returns.
TEST_F(AnalysisFixture, ALongAnalysisKeepsTheWindowLiveButStartsNoCommand) {
  const QString path = dir.filePath(QStringLiteral("not audio.mp3"));
  WriteSyncEverywhere(path, 32);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  struct PaintCounter : QObject {
    int paints = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      if (event->type() == QEvent::Paint) ++paints;
      return false;
    }
  } counter;
  form->lblFilename->installEventFilter(&counter);
  int ticks = 0;
  QTimer timer;
  QObject::connect(&timer, &QTimer::timeout, [&] {
    form->lblFilename->update();
    if (++ticks == 1)
      for (QWidget* button :
           {static_cast<QWidget*>(form->btnOpen), static_cast<QWidget*>(form->btnSave),
            static_cast<QWidget*>(form->btnPlay), static_cast<QWidget*>(form->btnClose)})
        QueueClick(button);
  });
  timer.start(5);
  player.log.clear();

  Open(path);
  timer.stop();
  EXPECT_GE(ticks, 2);
  EXPECT_GE(counter.paints, 1);
  EXPECT_EQ(dialogs.shown, QStringList({QStringLiteral("open"),
                                        QStringLiteral("errorbox: Error openning file: ") + path}));
  EXPECT_EQ(player.log, (std::vector<std::string>{"FileName=" + path.toStdString(), "Open"}));
  EXPECT_EQ(form->lblBitrate->text(), QStringLiteral("位速: 0"));  // the open was completed
  EXPECT_FALSE(form->isVisible());
  QWindowSystemInterface::flushWindowSystemEvents();
}

TEST_F(AnalysisFixture, CommandsTakeClicksAgainOnceTheAnalysisReturns) {
  const QString path = dir.filePath(QStringLiteral("not audio.mp3"));
  WriteSyncEverywhere(path, 1);
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  Open(path);
  QueueClick(form->btnSave);
  QWindowSystemInterface::flushWindowSystemEvents();
  EXPECT_EQ(dialogs.shown.last(), QStringLiteral("save"));
  EXPECT_TRUE(form->isVisible());
}

}  // namespace
