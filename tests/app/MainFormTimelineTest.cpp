// Opening a file and the playback commands, through the main window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <limits>

#include "FakeMediaPlayer.h"
#include "FakeServices.h"
#include "HostileMedia.h"
#include "MediaPlayer.h"
#include "SongSession.h"
#include "TestFiles.h"
#include "WaveRender.h"
#include "WindowFixture.h"
#include "mainunit.h"

namespace {

using Log = std::vector<std::string>;

// The window fixture plus OpenFake, which opens a path on the fake player with a chosen length.
struct TimelineFixture : TWindowFixture {
  // Sets the length the fake reports, queues the path as the open dialog's answer and clicks Open;
  // WaitForTheSong's result is ignored, so failing opens can be tested too.
  void OpenFake(const QString& path, std::int32_t lengthMs) {
    player.length = lengthMs;
    dialogs.openAnswers.push_back(path);
    form->btnOpenClick();
    WaitForTheSong(*form);
  }
};

TEST_F(TimelineFixture, OtherFilesTakeTheirWholeSecondsFromThePlayer) {
  OpenFake(QStringLiteral("/music/雨 天.WAV"), 12900);
  EXPECT_EQ(player.log, (Log{"TimeFormat=ms", "FileName=/music/雨 天.WAV", "Open"}));
  EXPECT_EQ(player.fileName, "/music/雨 天.WAV");
  EXPECT_EQ(form->lblFilename->text(), QStringLiteral("文件名: /music/雨 天.WAV"));
  EXPECT_EQ(form->lblFilename->toolTip(), form->lblFilename->text());
  // For this file the length comes from the player in whole seconds: 12900 ms shows as 12, and the
  // rate, bitrate and channel fields stay blank.
  EXPECT_EQ(form->lblLength->text(), QStringLiteral("持续时间: 12"));
  EXPECT_EQ(form->lblSampleRate->text(), QStringLiteral("采样率: "));
  EXPECT_EQ(form->lblBitrate->text(), QStringLiteral("位速: "));
  EXPECT_EQ(form->lblChannel->text(), QStringLiteral("声道: "));
  EXPECT_EQ(form->OpenedFileName, QStringLiteral("/music/雨 天.WAV"));
  // Five columns per whole second: 12 s gives a 60-column timeline, and the picture is exactly
  // that wide.
  EXPECT_EQ(form->Session().Timeline().TimelineLength(), 60);
  EXPECT_EQ(form->imgWave->width(), 60);
  EXPECT_EQ(form->imgWave->size(), QSize(60, 152));
  EXPECT_EQ(form->imgWave->Columns(), 60);
  EXPECT_FALSE(form->imgAd->isVisibleTo(form.get()));
  EXPECT_TRUE(form->ScrollBoxWave->isVisibleTo(form.get()));
  // Nothing is reset by an open: the selection and cursor keep their columns.
  EXPECT_EQ(form->Session().Timeline().StartCol(), 100);
  EXPECT_EQ(form->Session().Timeline().EndCol(), 150);
  EXPECT_EQ(form->Session().Timeline().CursorCol(), 20);
}

TEST_F(TimelineFixture, AFileThatCannotBeOpenedChangesNothingButThePlayer) {
  OpenFake(QStringLiteral("/music/first.wav"), 30000);
  const QString labels = form->lblFilename->text() + form->lblLength->text();
  // The fake fails the next Open with this message.
  player.openError = "Could not determine type of stream.";
  OpenFake(QStringLiteral("/music/notes.txt"), 99000);
  EXPECT_EQ(dialogs.shown.last(), QStringLiteral("error: Could not determine type of stream."));
  // Labels, file name and timeline stay as the first file left them.
  EXPECT_EQ(form->lblFilename->text() + form->lblLength->text(), labels);
  EXPECT_EQ(form->OpenedFileName, QStringLiteral("/music/first.wav"));
  EXPECT_EQ(form->Session().Timeline().TimelineLength(), 150);
  // The failed open leaves the player not ready, so the commands below run with no file open.
  EXPECT_EQ(player.mode, TMPModes::mpNotReady);
  // With no file open every command stays without effect.
  player.log.clear();
  form->btnPlayClick();
  form->btnPlaySelectedClick();
  form->btnMarkStartClick();
  form->btnMoveLeftClick();
  EXPECT_TRUE(player.log.empty());
  EXPECT_EQ(form->Session().Timeline().StartCol(), 100);
}

TEST_F(TimelineFixture, ACancelledDialogAndTheBannerBeforeAnyOpen) {
  dialogs.openAnswers.push_back(std::nullopt);
  form->btnOpenClick();
  // The player may have been told the time format before the dialog, but nothing is opened after a
  // cancel.
  EXPECT_TRUE(player.log.empty() || player.log == Log{"TimeFormat=ms"});
  EXPECT_TRUE(form->imgAd->isVisibleTo(form.get()));
  EXPECT_TRUE(form->OpenedFileName.isEmpty());
}

TEST_F(TimelineFixture, AFileShorterThanASecondGivesAnEmptyTimeline) {
  OpenFake(QStringLiteral("/music/blip.wav"), 800);
  // 800 ms is 0 whole seconds, so 0 columns; the box still shows, now empty.
  EXPECT_EQ(form->Session().Timeline().TimelineLength(), 0);
  EXPECT_EQ(form->imgWave->width(), 0);
  EXPECT_EQ(form->imgWave->Columns(), 0);
  EXPECT_TRUE(form->ScrollBoxWave->isVisibleTo(form.get()));
  form->btnMarkEndClick();  // a view of no columns: nothing to draw
  form->imgWave->repaint();
}

TEST_F(TimelineFixture, ButtonsTimerAndClicksReachThePlayerAndTheTimeline) {
  OpenFake(QStringLiteral("/music/song.wav"), 60000);
  struct Step {
    const char* name;
    TMPModes mode;
    std::function<void(TMainForm&)> act;
    Log told;
    // The columns expected after the step: start and end of the selection, then the cursor.
    int start, end, cursor;
  };
  // The steps run in order on one window, each starting from the columns the one before left; the
  // cursor at column 20 plays from 4000 ms, 200 ms a column, and the selection 100 to 150 plays
  // 20000 to 30000 ms after a reopen.
  const Step steps[] = {
      {"play from the cursor's second",
       TMPModes::mpStopped,
       [](TMainForm& f) { f.btnPlayClick(); },
       {"TimeFormat=ms", "StartPos=4000", "Play"},
       100,
       150,
       20},
      {"play while playing",
       TMPModes::mpPlaying,
       [](TMainForm& f) { f.btnPlayClick(); },
       {},
       100,
       150,
       20},
      {"pause",
       TMPModes::mpPlaying,
       [](TMainForm& f) { f.MouseEffectImage1Click(); },
       {"Stop"},
       100,
       150,
       20},
      {"play the selection: what a save cuts",
       TMPModes::mpStopped,
       [](TMainForm& f) { f.btnPlaySelectedClick(); },
       {"Open", "TimeFormat=ms", "StartPos=20000", "EndPos=30000", "Play"},
       100,
       150,
       20},
      {"timeline click while playing",
       TMPModes::mpPlaying,
       [](TMainForm& f) { f.imgWaveMouseUp(Qt::RightButton, 34, 10); },
       {"Stop", "Position=7000", "Play"},
       100,
       150,
       35},
      {"mark start",
       TMPModes::mpStopped,
       [](TMainForm& f) { f.btnMarkStartClick(); },
       {},
       35,
       150,
       35},
      {"widen left",
       TMPModes::mpStopped,
       [](TMainForm& f) { f.btnMoveLeftClick(); },
       {},
       30,
       150,
       35},
      {"widen right",
       TMPModes::mpPaused,
       [](TMainForm& f) { f.btnMoveRightClick(); },
       {},
       30,
       155,
       35},
      {"mark end left of the start",
       TMPModes::mpStopped,
       [](TMainForm& f) {
         // The click at x = 9 puts the cursor on column 10; marking the end left of the start then
         // moves the start to the cursor and the end to the next column.
         f.imgWaveMouseUp(Qt::LeftButton, 9, 0);
         f.btnMarkEndClick();
       },
       {},
       10,
       11,
       10},
      {"timer while stopped",
       TMPModes::mpStopped,
       [](TMainForm& f) { f.Timer2Timer(); },
       {},
       10,
       11,
       10},
  };
  // A click at x = 34 puts the cursor on column 35 and, while playing, seeks to 7000 ms; mark
  // start moves the start there, and each widen moves an edge 5 columns, one second.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    player.mode = s.mode;
    player.log.clear();
    s.act(*form);
    LetThePlayerAnswer();
    EXPECT_EQ(player.log, s.told);
    EXPECT_EQ(form->Session().Timeline().StartCol(), s.start);
    EXPECT_EQ(form->Session().Timeline().EndCol(), s.end);
    EXPECT_EQ(form->Session().Timeline().CursorCol(), s.cursor);
  }
  player.mode = TMPModes::mpPlaying;
  // While playing, the timer moves the cursor from the player's position: 7300 ms lands on column
  // 35, the same column as 7000 ms.
  player.position = 7300;
  form->Timer2Timer();
  EXPECT_EQ(form->Session().Timeline().CursorCol(), 35);
}

// The view keeps no picture of the whole timeline: at each scroll position
// the box shows the renderer's paint of the columns there, and a click names
// the timeline column under the pointer, up to the longest length the player
// reports (24.8 days, 10.7 million columns).
TEST_F(TimelineFixture, TheScrolledViewShowsAndClicksTimelineColumns) {
  form->show();
  QScrollBar* bar = form->ScrollBoxWave->horizontalScrollBar();
  QWidget* viewport = form->ScrollBoxWave->viewport();
  // A ten-minute song and the largest int32 length: 2147483647 ms is 2147483 whole seconds,
  // 10737415 columns.
  for (const std::int32_t lengthMs : {600'000, std::numeric_limits<std::int32_t>::max()}) {
    SCOPED_TRACE(lengthMs);
    OpenFake(QStringLiteral("/music/long.wav"), lengthMs);
    const int columns = lengthMs / 1000 * 5;
    ASSERT_EQ(form->imgWave->width(), columns);
    // The bar's range is the picture width minus the viewport width, so the last position shows
    // the final columns.
    EXPECT_EQ(bar->maximum(), columns - viewport->width());
    // The start, a point past the middle and the far end of the scroll range.
    for (const int at : {0, columns / 2 + 3, bar->maximum()}) {
      SCOPED_TRACE(at);
      bar->setValue(at);
      const QImage shown = viewport->grab(QRect(0, 0, viewport->width(), 152))
                               .toImage()
                               .convertToFormat(QImage::Format_RGB32);
      // The expected view is the blue background with the renderer's columns from the scroll
      // position painted over it.
      QImage expected(viewport->width(), 152, QImage::Format_RGB32);
      expected.fill(Qt::blue);
      form->WaveRender()->PaintColumns(expected, at);
      EXPECT_TRUE(shown == expected);
      QTest::mouseClick(form->imgWave, Qt::LeftButton, {}, QPoint(at + 100, 60));
      // A click at x inside the picture names column x + 1, here at + 101.
      EXPECT_EQ(form->Session().Timeline().CursorCol(), at + 101);
    }
  }
}

TEST(WaveImageTest, WidthStopsAtTheWidgetLimits) {
  TWaveImage view;
  view.resize(276, 152);
  // Widths above QWIDGETSIZE_MAX are clamped to it, negative counts become 0, and others are kept.
  const std::pair<int, int> cases[] = {{20'000'000, QWIDGETSIZE_MAX}, {-5, 0}, {900, 900}};
  for (const auto& [columns, width] : cases) {
    view.SetColumns(columns);
    EXPECT_EQ(view.size(), QSize(width, 152)) << columns;
    EXPECT_EQ(view.Columns(), width) << columns;
  }
}

// Lets the event loop run out of events, which is when the labels refresh.
void RunIdle() {
  // The quit timer ends the nested loop after 30 ms, giving the form idle passes in between.
  QEventLoop loop;
  QTimer::singleShot(30, &loop, &QEventLoop::quit);
  loop.exec();
}

TEST_F(TimelineFixture, IdlePassesKeepThePositionLabelsCurrent) {
  RunIdle();
  EXPECT_EQ(form->lblBeginPos->text(), QStringLiteral("起始点: 00:00:20"));
  EXPECT_EQ(form->lblEndPos->text(), QStringLiteral("结束点: 00:00:30"));
  EXPECT_EQ(form->lblSelectedLength->text(), QStringLiteral("时长: 00:00:10"));
  EXPECT_EQ(form->lblCurrentPos->text(), QStringLiteral("当前位置: 00:00:00"));
  OpenFake(QStringLiteral("/music/song.wav"), 60000);
  player.mode = TMPModes::mpStopped;
  // 21 widenings of 5 columns move the start from column 100 to -5, which the label shows as -1 s.
  for (int i = 0; i < 21; ++i) form->btnMoveLeftClick();
  // 3723000 ms is 3723 s: one hour, two minutes and three seconds.
  player.position = 3723000;
  RunIdle();
  EXPECT_EQ(form->lblBeginPos->text(), QStringLiteral("起始点: 00:00:-01"));
  // From -1 s to 30 s the selection is 31 s long.
  EXPECT_EQ(form->lblSelectedLength->text(), QStringLiteral("时长: 00:00:31"));
  EXPECT_EQ(form->lblCurrentPos->text(), QStringLiteral("当前位置: 01:02:03"));
}

TEST_F(TimelineFixture, AFailedReopenForPlayTheSelectionShowsTheError) {
  OpenFake(QStringLiteral("/music/song.wav"), 60000);
  player.openError = "Resource not found.";
  // Playing the selection reopens the file, so a failing reopen shows its error and leaves the
  // player not ready.
  form->btnPlaySelectedClick();
  LetThePlayerAnswer();
  EXPECT_EQ(dialogs.shown.last(), QStringLiteral("error: Resource not found."));
  EXPECT_EQ(player.mode, TMPModes::mpNotReady);
}

TEST_F(TimelineFixture, ClosingDuringAnAnalysisWaitsForItsEnd) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("not audio.mp3"));
  // 4000 bytes of x under an .mp3 name make the analyser fail and show its error box.
  ASSERT_TRUE(WriteAll(path, QByteArray(4000, 'x')));
  form->show();
  bool visibleInBox = false;
  dialogs.duringErrorBox = [&] {
    form->close();  // the user closes the window while the analyser's box is up
    visibleInBox = form->isVisible();
  };
  // Retry analyses again and shows a second box; Ignore ends the open.
  dialogs.errorBoxAnswers = {TErrorBoxAnswer::Retry, TErrorBoxAnswer::Ignore};
  OpenFake(path, 0);
  const QStringList boxes = dialogs.shown.filter(QStringLiteral("errorbox: "));
  ASSERT_EQ(boxes.size(), 2);  // Retry analysed again
  EXPECT_EQ(boxes.first(), QStringLiteral("errorbox: Error openning file: ") + path);
  // The close asked for inside the box is held back: the window was still visible while the box
  // was up.
  EXPECT_TRUE(visibleInBox);
  // The failed analysis leaves its reset record on show.
  EXPECT_EQ(form->lblBitrate->text(), QStringLiteral("位速: 0"));
  EXPECT_EQ(form->lblChannel->text(), QStringLiteral("声道: Stereo"));
  EXPECT_EQ(form->lblLength->text(), QStringLiteral("持续时间: 0:00:00"));
  EXPECT_FALSE(form->isVisible());  // the deferred close happened afterwards
}

// The real player and analyser on generated files, with a scripted dialog.
class RealFilesTest : public ::testing::Test {
protected:
  // The files are made once for the whole suite; the directory is on the heap because it is
  // static, and is deleted in TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    // A 205 s stereo MP3 at 44100 Hz and 128 kbit/s: the analyser reports 0:03:25, and 205 s gives
    // 1025 columns.
    Make(QStringLiteral("song 歌.mp3"),
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=205", "-ac", "2", "-ar", "44100",
          "-c:a", "libmp3lame", "-b:a", "128k"});
    // A 12.9 s mono WAV: 12 whole seconds and 60 columns, with no sample rate shown.
    Make(QStringLiteral("clip.wav"),
         {"-f", "lavfi", "-i", "sine=frequency=440:duration=12.9", "-ac", "1", "-ar", "8000"});
  }
  static void TearDownTestSuite() { delete dir_; }
  static void Make(const QString& name, const QStringList& args) {
    // An ASSERT here returns only from Make, so a failed file is recorded and SetUpTestSuite goes
    // on to the next one.
    ASSERT_TRUE(MakeWithFfmpeg(dir_->filePath(name), args));
  }
  static QString Path(const QString& name) { return dir_->filePath(name); }
  static inline QTemporaryDir* dir_ = nullptr;
};

TEST_F(RealFilesTest, OpensAnMp3AndAWavWithTheirProperties) {
  // The real player with a sink that discards its output while keeping time, so no sound device is
  // needed.
  TMediaPlayer player(QStringLiteral("fakesink sync=true").toStdString());
  TFakeDialogs dialogs;
  TFakeDesktop desktop;
  TMainForm form(player, dialogs, desktop);
  // The dialog answers these two paths in order, one per Open click.
  dialogs.openAnswers = {Path(QStringLiteral("song 歌.mp3")), Path(QStringLiteral("clip.wav"))};

  form.btnOpenClick();
  WaitForTheSong(form);
  EXPECT_EQ(form.lblFilename->text(),
            QStringLiteral("文件名: ") + Path(QStringLiteral("song 歌.mp3")));
  EXPECT_EQ(form.lblLength->text(), QStringLiteral("持续时间: 0:03:25"));
  EXPECT_EQ(form.lblSampleRate->text(), QStringLiteral("采样率: 44100"));
  EXPECT_EQ(form.lblBitrate->text(), QStringLiteral("位速: 128"));
  EXPECT_EQ(form.lblChannel->text(), QStringLiteral("声道: Stereo"));
  EXPECT_EQ(form.Session().Timeline().TimelineLength(), 1025);
  EXPECT_EQ(form.imgWave->width(), 1025);
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);

  form.btnOpenClick();
  WaitForTheSong(form);
  EXPECT_EQ(form.lblLength->text(), QStringLiteral("持续时间: 12"));
  EXPECT_EQ(form.lblSampleRate->text(), QStringLiteral("采样率: "));
  EXPECT_EQ(form.Session().Timeline().TimelineLength(), 60);
  EXPECT_TRUE(dialogs.shown.filter(QStringLiteral("error")).isEmpty());
}

}  // namespace

namespace {

// A file whose header would make GStreamer divide by zero in the window's
// process: an error box says it cannot be played, and the window goes on.
TEST_F(RealFilesTest, AFileThatWouldCrashItsDecoderIsRefusedAndTheWindowGoesOn) {
  ASSERT_TRUE(MakeGoodFile(Path(QStringLiteral("good.ogg")), QStringLiteral("libvorbis")));
  const QString bad = Path(QStringLiteral("damaged 歌.ogg"));
  ASSERT_TRUE(
      WriteAll(bad, WithVorbisFormat(ReadAll(Path(QStringLiteral("good.ogg"))), 0xffffffffu, 2)));
  const QString refusal =
      QStringLiteral("error: 无法播放这个文件：它的声音格式无效（文件可能已损坏）。");
  TMediaPlayer player(QStringLiteral("fakesink sync=true").toStdString());
  TFakeDialogs dialogs;
  TFakeDesktop desktop;
  TMainForm form(player, dialogs, desktop);
  // The bad file first with nothing open, then a good one, then the bad one again over it.
  dialogs.openAnswers = {bad, Path(QStringLiteral("clip.wav")), bad};

  form.btnOpenClick();
  WaitForTheSong(form);
  EXPECT_EQ(dialogs.shown.last(), refusal);
  EXPECT_TRUE(form.OpenedFileName.isEmpty());
  // The refusal leaves no file open and the banner in place.
  EXPECT_TRUE(form.imgAd->isVisibleTo(&form));

  form.btnOpenClick();
  WaitForTheSong(form);
  EXPECT_EQ(form.OpenedFileName, Path(QStringLiteral("clip.wav")));
  EXPECT_EQ(form.lblLength->text(), QStringLiteral("持续时间: 12"));
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);

  // Again with a file open: that one is closed, the window still answers.
  form.btnOpenClick();
  WaitForTheSong(form);
  EXPECT_EQ(dialogs.shown.last(), refusal);
  EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
  form.btnPlayClick();
  // Both error entries are the refusals: Play with the file closed shows nothing more.
  EXPECT_EQ(dialogs.shown.filter(QStringLiteral("error")).size(), 2);
}

// Files that never end or never open: refused at once, with the window as it was.
TEST_F(RealFilesTest, AFifoADeviceOrASocketIsRefusedAtOnce) {
  TMediaPlayer player(QStringLiteral("fakesink sync=true").toStdString());
  TFakeDialogs dialogs;
  TFakeDesktop desktop;
  TMainForm form(player, dialogs, desktop);
  const QString fifo = Path(QStringLiteral("fifo 歌.mp3"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const QString zero = Path(QStringLiteral("zero.wav"));
  ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), zero));
  QLocalServer server;
  const QString socket = Path(QStringLiteral("socket.mp3"));
  ASSERT_TRUE(server.listen(socket));
  const QString fifoLink = Path(QStringLiteral("link.wma"));
  ASSERT_TRUE(QFile::link(fifo, fifoLink));

  // A FIFO, a link to /dev/zero, a listening socket and a link to the FIFO, each refused in under
  // a second.
  for (const QString& path : {fifo, zero, socket, fifoLink}) {
    SCOPED_TRACE(path.toStdString());
    dialogs.openAnswers = {path};
    QElapsedTimer clock;
    clock.start();
    form.btnOpenClick();
    WaitForTheSong(form);
    WaitForTheSong(form);
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(dialogs.shown.last().startsWith(QStringLiteral("error: 无法打开 ") + path))
        << dialogs.shown.last().toStdString();
    EXPECT_TRUE(form.OpenedFileName.isEmpty());
    EXPECT_TRUE(form.imgAd->isVisibleTo(&form));
  }
  QFile::remove(fifo);
}

}  // namespace
