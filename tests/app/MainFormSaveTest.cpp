// The Save button: busy message, refusals, and a real conversion job.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <QApplication>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "FakeMediaPlayer.h"
#include "FakeServices.h"
#include "SongSession.h"
#include "TestFiles.h"
#include "WaveRender.h"
#include "WindowFixture.h"
#include "appDefine.h"
#include "mainunit.h"

namespace {

struct SaveFixture : ::testing::Test {
  QTemporaryDir dir;
  TFakeMediaPlayer player;
  TFakeDialogs dialogs;
  TFakeDesktop desktop;
  std::unique_ptr<TMainForm> form = std::make_unique<TMainForm>(player, dialogs, desktop);
  // The name carries non-ASCII letters, a space and single quotes, so the conversion must pass the
  // path through unchanged.
  QString song = dir.filePath(QStringLiteral("歌 'one'.wav"));

  void SetUp() override {
    // ffmpeg makes a 40 s two-channel sine; the fixture stops unless it exits with code 0.
    ASSERT_EQ(
        RunChild(QStringLiteral("ffmpeg"), {"-v", "error", "-y", "-f", "lavfi", "-i",
                                            "sine=frequency=440:duration=40", "-ac", "2", song})
            .exitCode,
        0);
    player.length = 40000;
    dialogs.openAnswers.push_back(song);
    form->btnOpenClick();
    ASSERT_TRUE(WaitForTheSong(*form));
  }
};

TEST_F(SaveFixture, SavesTheSelectionAndOffersTheFolder) {
  const QString target = dir.filePath(QStringLiteral("ring 铃.mp3"));
  dialogs.saveAnswers.push_back(target);
  dialogs.confirmAnswer = true;
  bool busyDuringPrompt = false;
  // duringConfirm runs while the completion question is up, so it records whether the busy flag is
  // still set at that moment.
  dialogs.duringConfirm = [&] { busyDuringPrompt = IsConverting; };
  form->btnSaveClick();
  // btnSaveClick returns while the job runs in the background; IsConverting is the shared flag the
  // later waits poll.
  EXPECT_TRUE(IsConverting);
  EXPECT_EQ(form->CutInfo.StartMs, 20000);
  EXPECT_EQ(form->CutInfo.DurationMs, 10000);

  form->btnSaveClick();  // a second save while the first runs
  // A second click while busy shows only the busy message: the save dialog was asked once.
  EXPECT_EQ(dialogs.shown.filter(QStringLiteral("save")).size(), 1);
  EXPECT_EQ(dialogs.shown.last(), QStringLiteral("message: ") + TMainForm::BusyText);

  ASSERT_TRUE(QTest::qWaitFor([] { return !IsConverting; }, 60000));
  EXPECT_EQ(form->sb_status->text(), QStringLiteral("Completed."));
  EXPECT_EQ(dialogs.shown.last(),
            QStringLiteral("confirm: Completed. Do you want to open the target directory?"));
  // The flag stays set until the question is answered, so a save clicked during the prompt is
  // refused too.
  EXPECT_TRUE(busyDuringPrompt);
  // A yes to the question opens the folder holding the target.
  EXPECT_EQ(desktop.opened, QStringList{dir.path()});
  EXPECT_GT(QFileInfo(target).size(), 1000);
  EXPECT_EQ(dialogs.shown.filter(QStringLiteral("error")), QStringList{});
}

// An iPhone takes at most 40 s: asked first, then cut to 40 s or not at all.
TEST_F(SaveFixture, AnIPhoneRingtoneIsAtMostFortySeconds) {
  form->Session().Timeline().SetStartCol(0);
  // At five columns a second, columns 0 to 225 span 45 s, over the 40 s limit, so the save asks
  // first.
  form->Session().Timeline().SetEndCol(45 * 5);
  const QString target = dir.filePath(QStringLiteral("ring.m4r"));
  // Declining cancels the save with no job; accepting starts one that cuts the ringtone to 40 s.
  for (const bool take : {false, true}) {
    SCOPED_TRACE(take);
    dialogs.saveAnswers.push_back(target);
    dialogs.confirmAnswer = take;
    form->btnSaveClick();
    EXPECT_EQ(dialogs.shown.last(),
              QStringLiteral("confirm: ") + TMainForm::IPhoneLimitQuestion(45000));
    EXPECT_EQ(IsConverting.load(), take);
  }
  // No to the completion question, so no folder is opened this time.
  dialogs.confirmAnswer = false;
  ASSERT_TRUE(QTest::qWaitFor([] { return !IsConverting; }, 60000));
  EXPECT_NEAR(Probe(target)["format.duration"].toDouble(), 40, 0.1);
  EXPECT_EQ(Probe(target)["stream.codec_name"], QStringLiteral("aac"));
}

// A selection that runs past the end of the song: the prompt says so.
TEST_F(SaveFixture, TheCompletionPromptSaysWhatDiffers) {
  // Columns 150 to 250 are 30 s to 50 s; the 40 s song leaves 10 s, which the prompt reports
  // before its usual question.
  form->Session().Timeline().SetStartCol(30 * 5);
  form->Session().Timeline().SetEndCol(50 * 5);
  dialogs.saveAnswers.push_back(dir.filePath(QStringLiteral("ring.ogg")));
  form->btnSaveClick();
  ASSERT_TRUE(QTest::qWaitFor([] { return !IsConverting; }, 60000));
  EXPECT_TRUE(dialogs.shown.last().startsWith(
      QStringLiteral("confirm: 注意：铃声只有 10.0 秒，因为所选片段超出了歌曲的结尾")))
      << dialogs.shown.last().toStdString();
  EXPECT_TRUE(dialogs.shown.last().endsWith(QStringLiteral("。\n") + TMainForm::CompletionPrompt));
}

TEST_F(SaveFixture, AFailureShowsItsReasonAndEndsTheBusyState) {
  dialogs.saveAnswers.push_back(dir.filePath(QStringLiteral("ring.mp3")));
  form->btnMoveRightClick();
  player.mode = TMPModes::mpStopped;
  // The selection starts far past the end of the 40 s song.
  for (int i = 0; i < 30; ++i) form->imgWaveMouseUp(Qt::LeftButton, 199, 0);
  form->btnMarkStartClick();
  form->btnMarkEndClick();
  form->btnMoveRightClick();
  form->btnSaveClick();
  ASSERT_TRUE(QTest::qWaitFor([] { return !IsConverting; }, 60000));
  // A failed job ends the busy state, sets the failure status and shows its reason; no folder is
  // offered.
  EXPECT_EQ(form->sb_status->text(), QStringLiteral("Conversion failed."));
  ASSERT_TRUE(dialogs.shown.last().startsWith(QStringLiteral("error: 所选片段中没有音频")))
      << dialogs.shown.last().toStdString();
  EXPECT_TRUE(desktop.opened.isEmpty());
}

// Another user's folder, or one opened to others, is never run from.
TEST_F(SaveFixture, AnUnsafeWorkFolderRefusesTheSaveAndRunsNothing) {
  ::chmod(QFile::encodeName(WorkFolder).constData(), 0777);
  // The mode set above opens the work folder to everyone, so the save is refused before any job
  // starts or any target file appears.
  dialogs.saveAnswers.push_back(dir.filePath(QStringLiteral("ring.mp3")));
  form->btnSaveClick();
  EXPECT_FALSE(IsConverting);
  ASSERT_TRUE(dialogs.shown.last().startsWith(QStringLiteral("error: 工作文件夹 ")));
  EXPECT_TRUE(dialogs.shown.last().contains(WorkFolder));
  EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("ring.mp3"))));
  ::chmod(QFile::encodeName(WorkFolder).constData(), 0700);
}

TEST_F(SaveFixture, RefusedRequestsStartNoJob) {
  struct Case {
    const char* name;
    QString target;
  };
  const Case cases[] = {
      {"other extension", dir.filePath(QStringLiteral("ring.wav"))},
      {"the song itself", song},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dialogs.saveAnswers.push_back(c.target);
    form->btnSaveClick();
    EXPECT_TRUE(dialogs.shown.last().startsWith(QStringLiteral("error: ")));
    EXPECT_FALSE(IsConverting);
  }
  // A cancelled dialog adds only its own entry to the shown list and starts nothing.
  dialogs.saveAnswers.push_back(std::nullopt);  // cancelled
  const qsizetype before = dialogs.shown.size();
  form->btnSaveClick();
  EXPECT_EQ(dialogs.shown.size(), before + 1);
  EXPECT_FALSE(IsConverting);
  EXPECT_EQ(QFileInfo(song).size() > 0, true);
}

TEST_F(SaveFixture, ClosingDuringAConversionLeavesNoPartialRingtone) {
  const QString target = dir.filePath(QStringLiteral("ring.amr"));
  // Widening the selection makes the job long enough to be still running when the window closes.
  form->btnMoveRightClick();  // a selection long enough to be caught running
  dialogs.saveAnswers.push_back(target);
  player.mode = TMPModes::mpStopped;
  form->btnSaveClick();
  ASSERT_TRUE(IsConverting);
  QTest::qWait(50);
  form->close();
  // Destroying the form ends or waits out the job, so the flag is clear straight after.
  form.reset();
  EXPECT_FALSE(IsConverting);
  // Hidden files are listed too, so a partial output left under a hidden name would also fail the
  // check.
  const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
  for (const QString& name : left)
    EXPECT_FALSE(name.contains(QStringLiteral("ring"))) << name.toStdString();
}

}  // namespace
