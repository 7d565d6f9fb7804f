// Hearing the ringtone before it is saved: made by the save's own job into
// the work folder, rung three times through the player, the song given back
// and the file removed however the preview ends; refused where a save would
// be, or while one runs.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTest>
#include <optional>
#include <string>
#include <vector>

#include "FakeMediaPlayer.h"
#include "NativePath.h"
#include "QStringPrinter.h"
#include "RingtoneFormats.h"
#include "SongSession.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace {

using Log = std::vector<std::string>;

struct PreviewTest : testing::Test {
  TTempFolder music{"chimora-music"};
  TTempFolder temp{"chimora-temp"};  // where the work folder goes
  QString song = InMusic("song.wav");
  TFakeMediaPlayer player;
  TSongSession session{player};
  QStringList told;  // the preview's reports, in order

  QString InMusic(const QString& name) const {
    return QString::fromStdString(music.Path().string()) + '/' + name;
  }
  QString TempDir() const { return QString::fromStdString(temp.Path().string()) + '/'; }

  // A four-second song, open and stopped; the selection 1 s to 3 s.
  void SetUp() override {
    ASSERT_TRUE(MakeWithFfmpeg(
        song, {"-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-ac", "2", "-ar", "44100"}));
    player.length = 4000;
    player.mode = TMPModes::mpStopped;
    player.fileName = song.toStdString();
    session.Analyse(song);
    session.Timeline().SetTimelineLength(TimelineColumns(4));
    session.Timeline().SetStartMs(1000);
    session.Timeline().SetEndMs(3000);
    session.PrepareSaving(TempDir());
    QObject::connect(&session, &TSongSession::PreviewEncoding, [this] { told << "encoding"; });
    QObject::connect(
        &session, &TSongSession::PreviewRinging, [this](TRingtoneKind kind, int number, int count) {
          told << QStringLiteral("ring %1 %2/%3").arg(FormatOf(kind).Name).arg(number).arg(count);
        });
    QObject::connect(&session, &TSongSession::PreviewEnded, [this] { told << "ended"; });
    QObject::connect(&session, &TSongSession::PreviewFailed,
                     [this](const QString& reason) { told << "failed: " + reason; });
  }

  bool WaitFor(const QString& report) {
    return QTest::qWaitFor([&] { return told.contains(report); }, 60000);
  }
  // The player has the song open again.
  bool SongIsBack() {
    return QTest::qWaitFor(
        [&] {
          return player.fileName == song.toStdString() && player.mode != TMPModes::mpNotReady;
        },
        5000);
  }
  // The saved ringtone, the job's status ignored.
  QString Save(const QString& target, const TRingtoneOptions& options) {
    EXPECT_EQ(session.CheckSave(target, options).Refusal, std::nullopt);
    bool finished = false;
    const auto connection = QObject::connect(
        &session, &TSongSession::SaveFinished, [&](const TConversionResult& result) {
          EXPECT_TRUE(result.Succeeded) << result.FailureReason.toStdString();
          finished = true;
        });
    EXPECT_EQ(session.StartSave(false), std::nullopt);
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
    QObject::disconnect(connection);
    session.EndSave();
    return target;
  }
  QStringList PreviewFilesLeft() const {
    return QDir(session.WorkFolder()).entryList({"*preview*"}, QDir::Files | QDir::Hidden);
  }
};

TEST_F(PreviewTest, RingsThreeTimesThenGivesTheSongBack) {
  player.log.clear();
  session.StartPreview({});
  EXPECT_EQ(told, QStringList{"encoding"});
  // MP3 until a save has chosen another format.
  ASSERT_TRUE(WaitFor("ring MP3 1/3")) << told.join(" | ").toStdString();
  const QString file = session.PreviewFile();
  EXPECT_TRUE(file.startsWith(session.WorkFolder())) << file.toStdString();
  EXPECT_EQ(Probe(file)["stream.codec_name"], QStringLiteral("mp3"));
  EXPECT_NEAR(Probe(file)["format.duration"].toDouble(), 2, 0.1);

  session.TimerTick();  // still playing: no second ring yet
  EXPECT_EQ(told.size(), 2);
  for (int ring = 2; ring <= 3; ++ring) {
    player.mode = TMPModes::mpStopped;  // the ring before has played to its end
    session.TimerTick();
    EXPECT_EQ(told.last(), QStringLiteral("ring MP3 %1/3").arg(ring));
  }
  player.mode = TMPModes::mpStopped;
  session.TimerTick();
  EXPECT_EQ(told,
            (QStringList{"encoding", "ring MP3 1/3", "ring MP3 2/3", "ring MP3 3/3", "ended"}));
  EXPECT_FALSE(session.Previewing());
  ASSERT_TRUE(SongIsBack());
  const std::string ring[] = {"TimeFormat=ms", "StartPos=0", "Play"};
  Log expected{"FileName=" + NativePath(file).toStdString(), "Open"};
  for (int i = 0; i < 3; ++i) expected.insert(expected.end(), std::begin(ring), std::end(ring));
  expected.insert(expected.end(), {"FileName=" + song.toStdString(), "Open"});
  EXPECT_EQ(player.log, expected);

  EXPECT_FALSE(QFile::exists(file));
  EXPECT_EQ(PreviewFilesLeft(), QStringList{});
  EXPECT_EQ(Entries(QString::fromStdString(music.Path().string())), QStringList{"song.wav"});

  // The song plays as before.
  player.log.clear();
  session.PlaySelected();
  ASSERT_TRUE(QTest::qWaitFor([&] { return player.mode == TMPModes::mpPlaying; }, 5000));
  EXPECT_EQ(player.log, (Log{"Open", "TimeFormat=ms", "StartPos=1000", "EndPos=3000", "Play"}));
  EXPECT_EQ(player.fileName, song.toStdString());
}

// The preview is what the save writes, in the format saved last, with the
// same options. MP3, AMR and the iPhone's MP4 come out bit-exact; an Ogg
// stream carries a random serial number in every page, so two writes of the
// same sound differ there and only their decoded samples can match.
TEST_F(PreviewTest, SoundsExactlyAsTheSaveWrites) {
  struct Case {
    const char* extension;
    TRingtoneOptions options;
    bool sameBytes;
  };
  const Case cases[] = {
      {"mp3", {0.5, 1, -14.0}, true},
      {"amr", {}, true},
      {"m4r", {0.2, 0.5, std::nullopt}, true},
      {"ogg", {0, 0, -14.0}, false},
  };
  const auto pcm = [](const QString& file) {
    return RunChild("ffmpeg", {"-v", "error", "-i", file, "-f", "s16le", "-"}).out;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.extension);
    const QString saved = Save(InMusic(QStringLiteral("ring.") + c.extension), c.options);
    told.clear();
    session.StartPreview(c.options);
    const QString name = FormatForExtension(QString::fromLatin1(c.extension))->Name;
    ASSERT_TRUE(WaitFor("ring " + name + " 1/3")) << told.join(" | ").toStdString();
    const QByteArray preview = ReadAll(session.PreviewFile());
    ASSERT_GT(preview.size(), 500);
    if (c.sameBytes) {
      EXPECT_TRUE(preview == ReadAll(saved));
    } else {
      const QByteArray samples = pcm(session.PreviewFile());
      EXPECT_GT(samples.size(), 44100 * 2 * 2);
      EXPECT_TRUE(samples == pcm(saved));
    }
    EXPECT_TRUE(session.StopPreview());
    ASSERT_TRUE(SongIsBack());
  }
}

TEST_F(PreviewTest, EndsCleanlyHoweverItIsEnded) {
  enum TEnd { StopIt, SaveMeanwhile, OpenAnother, MoveTheCursor };
  struct Case {
    const char* name;
    bool ringing;  // ended while ringing, else while the ringtone is made
    TEnd end;
    Log played;  // what the player was told as it ended
  };
  const Log reopened{"Stop", "FileName=" + song.toStdString(), "Open"};
  const Case cases[] = {
      {"stopped while made", false, StopIt, {}},
      {"stopped while ringing", true, StopIt, reopened},
      {"a save while ringing", true, SaveMeanwhile, reopened},
      {"another song opens", true, OpenAnother, {"Stop"}},
      {"the cursor moves while ringing", true, MoveTheCursor, reopened},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    told.clear();
    session.StartPreview({});
    if (c.ringing) {
      ASSERT_TRUE(WaitFor("ring MP3 1/3"));
    }
    const QString file = session.PreviewFile();
    player.log.clear();
    switch (c.end) {
      case StopIt:
        EXPECT_TRUE(session.StopPreview());
        break;
      case SaveMeanwhile:
        Save(InMusic("ring.mp3"), {});
        break;
      case OpenAnother:
        session.ForgetPreview();
        break;
      case MoveTheCursor:
        session.CursorTo(12);
        EXPECT_EQ(session.Timeline().CursorCol(), 12);
        break;
    }
    EXPECT_FALSE(session.Previewing());
    EXPECT_EQ(told.last(), QStringLiteral("ended"));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_EQ(player.log, c.played);
    if (c.end == OpenAnother) {  // as the window opens the next song
      player.fileName = song.toStdString();
      player.mode = TMPModes::mpStopped;
    }
    ASSERT_TRUE(SongIsBack());
    // Nothing comes late: a job that was stopped says no more.
    const qsizetype reports = told.size();
    QTest::qWait(300);
    EXPECT_EQ(told.size(), reports);
    EXPECT_EQ(PreviewFilesLeft(), QStringList{});
    QFile::remove(InMusic("ring.mp3"));
  }
  EXPECT_FALSE(session.StopPreview());  // nothing left to stop
}

TEST_F(PreviewTest, RefusedWhereASaveIsRefusedAndWhileOneRuns) {
  TSongSession unopened(player);
  unopened.PrepareSaving(TempDir());
  const QString noSong = *unopened.CheckSave(InMusic("ring.mp3"), {}).Refusal;  // the save's words
  QStringList unopenedTold;
  QObject::connect(&unopened, &TSongSession::PreviewFailed,
                   [&](const QString& reason) { unopenedTold << reason; });
  unopened.StartPreview({});
  EXPECT_EQ(unopenedTold, QStringList{noSong});
  EXPECT_FALSE(unopened.Previewing());

  player.log.clear();
  session.Timeline().SetEndMs(1000);  // nothing selected
  const std::optional<QString> empty = session.CheckSave(InMusic("ring.mp3"), {}).Refusal;
  ASSERT_TRUE(empty);
  session.StartPreview({});
  EXPECT_EQ(told, QStringList{"failed: " + *empty});

  session.Timeline().SetEndMs(3000);
  ASSERT_EQ(session.CheckSave(InMusic("ring.mp3"), {}).Refusal, std::nullopt);
  ASSERT_EQ(session.StartSave(false), std::nullopt);
  told.clear();
  session.StartPreview({});
  EXPECT_EQ(told, QStringList{"failed: " + QCoreApplication::translate(
                                               "TMainForm", "正在保存铃声，保存完成后才能试听。")});
  EXPECT_FALSE(session.Previewing());
  EXPECT_EQ(player.log, Log{});
  EXPECT_EQ(PreviewFilesLeft(), QStringList{});
  session.EndSave();
}

}  // namespace
