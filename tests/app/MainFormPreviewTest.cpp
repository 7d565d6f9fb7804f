// The ringtone's preview in the window: R and the menu start it, the status
// line counts the rings as the timer sees them end, Space or R end it without
// playing the song, and the song plays again afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "FakeMediaPlayer.h"
#include "FakeServices.h"
#include "SongSession.h"
#include "TestFiles.h"
#include "UserSettings.h"
#include "WindowFixture.h"
#include "mainunit.h"

namespace {

using Log = std::vector<std::string>;

// Each test gets a new window wired to these fakes; the form is declared after the fakes, so they
// are built first and outlive it when the members are destroyed in reverse order.
struct PreviewFixture : ::testing::Test {
  QTemporaryDir dir;
  TFakeMediaPlayer player;
  TFakeDialogs dialogs;
  TFakeDesktop desktop;
  std::unique_ptr<TMainForm> form = std::make_unique<TMainForm>(player, dialogs, desktop);
  QString song = dir.filePath(QStringLiteral("song.wav"));

  // A four-second song, the selection 1 s to 3 s, no ringtone options.
  void SetUp() override {
    form->Settings().Clear();
    ASSERT_TRUE(MakeWithFfmpeg(song, {"-f", "lavfi", "-i", "sine=frequency=440:duration=4"}));
    player.length = 4000;
    dialogs.openAnswers.push_back(song);
    form->btnOpenClick();
    ASSERT_TRUE(WaitForTheSong(*form));
    form->Session().Timeline().SetStartMs(1000);
    form->Session().Timeline().SetEndMs(3000);
    ShowActive(*form);
  }
  // Clearing the settings again on the way out keeps ringtone options from leaking into the next
  // test's window.
  void TearDown() override { form->Settings().Clear(); }

  QString Status() const { return form->sb_status->text().trimmed(); }
  // The preview is generated from the real file before the first ring, so the wait allows up to a
  // minute.
  bool WaitForStatus(const QString& text) {
    return QTest::qWaitFor([&] { return Status() == text; }, 60000);
  }
  // The song counts as back once the fake player holds its file again and has left the not-ready
  // mode.
  bool SongIsBack() {
    return QTest::qWaitFor(
        [&] {
          return player.fileName == song.toStdString() && player.mode != TMPModes::mpNotReady;
        },
        5000);
  }
};

TEST_F(PreviewFixture, RRingsThreeTimesCountedOnTheStatusLine) {
  QTest::keyClick(form.get(), Qt::Key_R);
  EXPECT_EQ(Status(), QStringLiteral("正在生成试听…"));
  ASSERT_TRUE(WaitForStatus(QStringLiteral("试听 MP3 铃声 1/3"))) << Status().toStdString();
  const QString file = form->Session().PreviewFile();
  EXPECT_TRUE(QFile::exists(file));
  for (int ring = 2; ring <= 3; ++ring) {
    // Timer2Timer takes a stopped player as the end of a ring and starts the next one, moving the
    // count from 1/3 to 2/3 and then to 3/3.
    player.mode = TMPModes::mpStopped;  // the ring before has ended
    form->Timer2Timer();
    EXPECT_EQ(Status(), QStringLiteral("试听 MP3 铃声 %1/3").arg(ring));
  }
  // The end of the third ring ends the preview: the status line clears, the generated file is
  // deleted and the song is reopened.
  player.mode = TMPModes::mpStopped;
  form->Timer2Timer();
  EXPECT_EQ(Status(), QString());
  EXPECT_FALSE(QFile::exists(file));
  ASSERT_TRUE(SongIsBack());

  player.log.clear();
  QTest::keyClick(form.get(), Qt::Key_Space);
  // Space then plays the song from the cursor with an ordinary play's three commands, so the
  // preview left no state behind in the player.
  EXPECT_EQ(player.log, (Log{"TimeFormat=ms", "StartPos=4000", "Play"}));
}

TEST_F(PreviewFixture, SpaceOrRStopsItAndPlaysNothing) {
  for (const int key : {Qt::Key_Space, Qt::Key_R}) {
    SCOPED_TRACE(key);
    QTest::keyClick(form.get(), Qt::Key_R);
    ASSERT_TRUE(WaitForStatus(QStringLiteral("试听 MP3 铃声 1/3")));
    const QString file = form->Session().PreviewFile();
    // Clearing the log leaves only what the stopping key caused: a stop and a reopen of the song,
    // with no Play among them.
    player.log.clear();
    QTest::keyClick(form.get(), key);
    EXPECT_EQ(Status(), QString());
    EXPECT_FALSE(form->Session().Previewing());
    EXPECT_FALSE(QFile::exists(file));
    ASSERT_TRUE(SongIsBack());
    EXPECT_EQ(player.log, (Log{"Stop", "FileName=" + song.toStdString(), "Open"}));
  }
}

// The menu's item starts it too; another song's open and the window's close
// take its file along.
TEST_F(PreviewFixture, TheMenuStartsItAndANewSongOrTheCloseEndsIt) {
  const QString other = dir.filePath(QStringLiteral("other.wav"));
  ASSERT_TRUE(QFile::copy(song, other));
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "close" : "open");
    QMenu menu;
    form->BuildContextMenu(menu);
    // The item is found by its full text, shortcut after the tab; if that text changes, no action
    // is triggered and the status check below fails.
    for (QAction* action : menu.actions())
      if (action->text() == QStringLiteral("试听铃声\tR")) action->trigger();
    // Triggering may leave work in the event queue; delivering it here lets the status show the
    // generating text before it is checked.
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(Status(), QStringLiteral("正在生成试听…"));
    ASSERT_TRUE(WaitForStatus(QStringLiteral("试听 MP3 铃声 1/3")));
    const QString file = form->Session().PreviewFile();
    if (close) {
      form->close();
    } else {
      ASSERT_TRUE(form->OpenFile(other));
      ASSERT_TRUE(WaitForTheSong(*form));
      EXPECT_EQ(player.fileName, other.toStdString());
      EXPECT_EQ(Status(), QString());
    }
    EXPECT_FALSE(form->Session().Previewing());
    EXPECT_FALSE(QFile::exists(file));
  }
}

}  // namespace
