// The analysis of an opened MP3 on a worker: its facts, the error box's
// question and answers, and a cancel that ends a long search at once.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "NativePath.h"
#include "SongAnalysis.h"
#include "TestFiles.h"

namespace {

class SongAnalysisTest : public testing::Test {
protected:
  QTemporaryDir dir;
  TSongAnalysis analysis;
};

TEST_F(SongAnalysisTest, ReadsASongOffTheWindowsThread) {
  const QString song = dir.filePath("song.mp3");
  ASSERT_TRUE(MakeSong(song, 3));
  QSignalSpy finished(&analysis, &TSongAnalysis::Finished);
  QSignalSpy asked(&analysis, &TSongAnalysis::ErrorAsked);
  analysis.Start(song);
  ASSERT_TRUE(finished.wait(10000));
  const auto facts = finished.first().first().value<TSongFacts>();
  EXPECT_EQ(facts.Info.SampleRate, 44100);
  EXPECT_EQ(facts.Seconds, 3);
  EXPECT_EQ(facts.StereoText, "Stereo");
  EXPECT_TRUE(asked.isEmpty());
}

// The answers as the analyser's own box would give them: retry asks again,
// ignore and cancel end the analysis with what was read.
TEST_F(SongAnalysisTest, AFailureAsksAndGoesOnAsAnswered) {
  const QString junk = PathFromNative(NativePath(dir.filePath("caf")) + "\xe9.mp3");
  ASSERT_TRUE(WriteAll(dir.filePath("plain"), QByteArray(4096, 'x')));
  ASSERT_EQ(::rename(NativePath(dir.filePath("plain")).constData(), NativePath(junk).constData()),
            0);
  for (const TErrorBoxAnswer last : {TErrorBoxAnswer::Ignore, TErrorBoxAnswer::Cancel}) {
    QSignalSpy finished(&analysis, &TSongAnalysis::Finished);
    QSignalSpy asked(&analysis, &TSongAnalysis::ErrorAsked);
    analysis.Start(junk);
    ASSERT_TRUE(asked.wait(10000));
    EXPECT_TRUE(asked.first().first().toString().endsWith(QString::fromUtf8("caf\xef\xbf\xbd.mp3")))
        << asked.first().first().toString().toStdString();
    analysis.Answer(TErrorBoxAnswer::Retry);
    ASSERT_TRUE(asked.wait(10000));
    analysis.Answer(last);
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(asked.size(), 2);
    EXPECT_EQ(finished.first().first().value<TSongFacts>().Seconds, 0);
  }
}

TEST_F(SongAnalysisTest, ACancelEndsALongSearchAndReportsNothing) {
  // No frame sync anywhere: the search reads all of it.
  const QString big = dir.filePath("big.mp3");
  ASSERT_TRUE(WriteAll(big, QByteArray(32 << 20, '\x7f')));
  QSignalSpy finished(&analysis, &TSongAnalysis::Finished);
  QSignalSpy asked(&analysis, &TSongAnalysis::ErrorAsked);
  analysis.Start(big);
  analysis.Cancel();
  QElapsedTimer clock;
  clock.start();
  while (analysis.Running() && clock.elapsed() < 10000) QTest::qWait(5);
  EXPECT_FALSE(analysis.Running());
  QTest::qWait(50);
  EXPECT_TRUE(finished.isEmpty());
  EXPECT_TRUE(asked.isEmpty());
}

// The first analysis's end comes back after the second has started: only
// the second's facts are reported, once.
TEST_F(SongAnalysisTest, AnotherStartReportsOnlyTheNewSong) {
  const QString big = dir.filePath("big.mp3");
  ASSERT_TRUE(WriteAll(big, QByteArray(32 << 20, '\x7f')));
  const QString song = dir.filePath("song.mp3");
  ASSERT_TRUE(MakeSong(song, 3));
  QSignalSpy finished(&analysis, &TSongAnalysis::Finished);
  analysis.Start(big);
  analysis.Start(song);
  ASSERT_TRUE(finished.wait(10000));
  EXPECT_FALSE(analysis.Running());
  QTest::qWait(50);
  ASSERT_EQ(finished.size(), 1);
  EXPECT_EQ(finished.first().first().value<TSongFacts>().Seconds, 3);
}

}  // namespace
