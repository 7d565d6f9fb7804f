// The conversion job with the real ffmpeg: what it writes, what it reports,
// and what stays when it fails, is stopped or is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "ConverterDeploy.h"
#include "SaveRequest.h"
#include "TempTarget.h"
#include "TestFiles.h"
#include "WorkFolder.h"
#include "workThread.h"

namespace {

const QString Converting = "Converting Mp3 Ringtone ... ";
const QString Completed = "Completed.";
const QString Failed = "Conversion failed.";

// The status texts without the progress ones, which depend on speed.
QStringList WithoutProgress(QStringList statuses) {
  statuses.removeIf([](const QString& s) { return s.endsWith('%'); });
  return statuses;
}

class ConversionJob : public testing::Test {
 protected:
  static void TearDownTestSuite() { songDir.reset(); }

  void SetUp() override {
    // Made once per suite: 2 s of silence, then 3 s of tone, under the kind of
    // name users have, with the tags a downloaded song carries.
    if (!songDir) {
      songDir = std::make_unique<QTemporaryDir>();
      song = songDir->filePath("歌曲 'one' \"two\".mp3");
      const QString plain = songDir->filePath("plain.mp3");
      ASSERT_TRUE(MakeSong(plain, 5, 2));
      ASSERT_EQ(RunChild("ffmpeg", {"-v", "error", "-i", plain, "-c", "copy", "-metadata",
                                    "TLEN=90000", "-metadata", "title=Song", "file:" + song})
                    .exitCode,
                0);
    }
    work = root.filePath("Korvexa") + '/';
    ASSERT_FALSE(MakeWorkFolder(work));
    converter = FindConverter();
    ASSERT_TRUE(DeployConverter(work, converter));
    out = root.filePath("铃声 'x' \"y\"");
    ASSERT_TRUE(QDir().mkpath(out));
  }

  TCutMp3ThreadInfo Request(const QString& target, int start, int end) {
    TCutMp3ThreadInfo info;
    const auto refusal = PrepareCutInfo(song, target, start, end, info);
    EXPECT_FALSE(refusal) << refusal->toStdString();
    return info;
  }
  std::unique_ptr<TCutMp3Thread> Start(const TCutMp3ThreadInfo& info) {
    statuses.clear();
    results.clear();
    auto job = std::make_unique<TCutMp3Thread>(info, work, converter);
    QObject::connect(job.get(), &TCutMp3Thread::StatusChanged, &context,
                     [this](const QString& s) { statuses << s; });
    QObject::connect(job.get(), &TCutMp3Thread::Finished, &context,
                     [this](const TConversionResult& r) { results.push_back(r); });
    job->start();
    return job;
  }
  // Runs a job to its end, as the window does, and answers its result.
  TConversionResult Run(const TCutMp3ThreadInfo& info) {
    auto job = Start(info);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !results.empty(); }, 60000));
    return results.empty() ? TConversionResult{} : results.front();
  }
  // Writes a little, then runs until it is killed.
  void SlowConverter() {
    converter = root.filePath("slow-ffmpeg");
    ASSERT_TRUE(WriteAll(converter, "#!/bin/sh\nprintf partial\nexec sleep 30\n", true));
    ASSERT_TRUE(DeployConverter(work, converter));
  }
  bool PartFileWritten() const {
    for (const QString& name : Entries(out))
      if (name.endsWith(".part") && QFileInfo(out + '/' + name).size() > 0) return true;
    return false;
  }

  static inline std::unique_ptr<QTemporaryDir> songDir;
  static inline QString song;
  QTemporaryDir root;
  QString work, converter, out;
  QObject context;
  QStringList statuses;
  std::vector<TConversionResult> results;
};

TEST_F(ConversionJob, WritesMp3AndAmrRingtones) {
  struct Case {
    const char* name;
    int start, end;
    bool amr, audible;
  } cases[] = {
      {"铃声 'q' \"z\".mp3", 2, 4, false, true},
      {"RING.MP3", 0, 1, false, false},  // the silent part: the start is honoured
      {"铃声 'q' \"z\".amr", 1, 4, true, true},
      {"Ring.AMR", 0, 2, true, false},
  };
  QStringList written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString target = out + '/' + QString::fromUtf8(c.name);
    const TConversionResult result = Run(Request(target, c.start, c.end));
    EXPECT_TRUE(result.Succeeded) << result.FailureReason.toStdString();
    EXPECT_EQ(result.TargetFile, target);
    EXPECT_EQ(WithoutProgress(statuses),
              (QStringList{Converting, "Generating " + target + " ...", Completed}));

    written << QString::fromUtf8(c.name);
    written.sort();
    EXPECT_EQ(Entries(out), written);  // no temporary file left beside it
    EXPECT_TRUE(Entries(work).filter("inflight").isEmpty());

    auto probe = Probe(target);
    if (c.amr) {
      // ffprobe guesses an AMR file's duration from the nominal 12.2 kbit/s,
      // 3 % long for MR122's 32-byte frames; the frames themselves are 20 ms.
      EXPECT_NEAR(probe["stream.nb_read_packets"].toInt() * 0.020, c.end - c.start, 0.1);
      EXPECT_TRUE(ReadAll(target).startsWith("#!AMR\n"));
      EXPECT_EQ(probe["format.format_name"], "amr");
      EXPECT_EQ(probe["stream.codec_name"], "amr_nb");
      EXPECT_EQ(probe["stream.sample_rate"], "8000");
      EXPECT_EQ(probe["stream.channels"], "1");
    } else {
      EXPECT_NEAR(probe["format.duration"].toDouble(), c.end - c.start, 0.1);
      EXPECT_EQ(probe["format.format_name"], "mp3");
      EXPECT_EQ(probe["stream.codec_name"], "mp3");
      EXPECT_EQ(probe["stream.bit_rate"], "64000");
      EXPECT_EQ(probe["stream.channels"], "2");
      // The song's length tag would tell a phone 90 s for this ringtone.
      const QByteArray tags =
          RunChild("ffprobe", {"-v", "error", "-show_entries", "format_tags", "-of", "flat",
                               "file:" + target})
              .out;
      EXPECT_FALSE(tags.contains("TLEN")) << tags.constData();
      EXPECT_FALSE(tags.contains("90000")) << tags.constData();
    }
    const double peak = Peak(target);
    if (c.audible)
      EXPECT_GT(peak, 0.3);
    else
      EXPECT_LT(peak, 0.02);
  }
}

TEST_F(ConversionJob, FailuresAreReportedAndLoseNothing) {
  const QString notes = root.filePath("notes 'a'.mp3");
  ASSERT_TRUE(WriteAll(notes, "not a song at all\n"));
  const QByteArray songBytes = ReadAll(song);
  const QString kept = out + "/kept.mp3";

  struct Case {
    const char* what;
    std::function<TCutMp3ThreadInfo()> prepare;
    QString reason;
  } cases[] = {
      {"converter removed since the start",
       [&] {
         converter = root.filePath("removed/ffmpeg");
         DeployConverter(work, converter);
         return Request(out + "/a.mp3", 0, 2);
       },
       "找不到转换程序 " + work + "av"},
      {"av swapped since the start",
       [&] {
         QFile::remove(work + "av");
         QFile::link("/bin/sh", work + "av");
         return Request(out + "/a.mp3", 0, 2);
       },
       "工作文件夹中的转换程序 " + work + "av"},
      {"converter failing",
       [&] { return TCutMp3ThreadInfo{notes, out + "/b.amr", TRingtoneKind::Amr, 0, 2000}; },
       "转换失败：" + notes},
      // ffmpeg has written its header by the time it finds nothing to encode.
      {"existing target kept",
       [&] {
         WriteAll(kept, "an older ringtone");
         return Request(kept, 60, 62);
       },
       "所选片段中没有音频（从 00:01:00 起，长 00:00:02）：" + song},
      {"nothing left of an amr", [&] { return Request(out + "/d.amr", 60, 62); }, "所选片段中没有音频"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    converter = FindConverter();
    DeployConverter(work, converter);
    const TCutMp3ThreadInfo info = c.prepare();
    const QStringList before = Entries(out);
    const TConversionResult result = Run(info);
    EXPECT_FALSE(result.Succeeded);
    EXPECT_EQ(WithoutProgress(statuses),
              (QStringList{Converting, "Generating " + info.TargetFile + " ...", Failed}));
    EXPECT_TRUE(result.FailureReason.startsWith(c.reason)) << result.FailureReason.toStdString();
    EXPECT_FALSE(result.FailureReason.contains('\n'));
    EXPECT_EQ(Entries(out), before);
  }
  EXPECT_EQ(ReadAll(kept), "an older ringtone");
  EXPECT_EQ(ReadAll(song), songBytes);
}

// Both formats say what the disk said; the old ringtone stays.
TEST_F(ConversionJob, AFullDiskIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  const QString small = root.filePath("small");
  ASSERT_TRUE(QDir().mkdir(small));
  if (::mount("tmpfs", QFile::encodeName(small).constData(), "tmpfs", 0, "size=16k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  const QString longSong = root.filePath("long.mp3");
  ASSERT_TRUE(MakeSong(longSong, 30));
  ASSERT_TRUE(WriteAll(small + "/ring.mp3", "old"));
  for (const char* name : {"ring.mp3", "ring.amr"}) {
    SCOPED_TRACE(name);
    TCutMp3ThreadInfo info;
    ASSERT_FALSE(PrepareCutInfo(longSong, small + '/' + name, 0, 30, info));
    const TConversionResult result = Run(info);
    EXPECT_FALSE(result.Succeeded);
    EXPECT_TRUE(result.FailureReason.contains("No space left on device"))
        << result.FailureReason.toStdString();
  }
  EXPECT_EQ(ReadAll(small + "/ring.mp3"), "old");
  EXPECT_EQ(Entries(small), QStringList{"ring.mp3"});
  ::umount(QFile::encodeName(small).constData());
}

TEST_F(ConversionJob, StoppingKeepsTheOldTarget) {
  SlowConverter();
  const QString target = out + "/ring.mp3";
  ASSERT_TRUE(WriteAll(target, "an older ringtone"));
  auto job = Start(Request(target, 0, 2));
  ASSERT_TRUE(QTest::qWaitFor([&] { return PartFileWritten(); }, 10000));

  QElapsedTimer clock;
  clock.start();
  job.reset();  // as the window's close does
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_EQ(Entries(out), QStringList{"ring.mp3"});
  EXPECT_EQ(ReadAll(target), "an older ringtone");
  QTest::qWait(50);
  EXPECT_EQ(statuses, (QStringList{Converting, "Generating " + target + " ..."}));
  EXPECT_TRUE(results.empty());
}

bool Gone(pid_t pid) {
  // Reparented children may stay zombies where nothing reaps them.
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  return !stat.open(QIODevice::ReadOnly) || stat.readAll().split(' ').value(2) == "Z";
}

// kill -9 of a saving program: its converter dies with it, and the next start
// clears what it left beside the target.
TEST_F(ConversionJob, AKilledSaveLeavesNothingRunningOrBehind) {
  SlowConverter();
  const QString target = out + "/ring.amr";
  ASSERT_TRUE(WriteAll(target, "an older ringtone"));
  QProcess child;
  child.start(SAVE_CHILD_PATH, {work, converter, song, target, "0", "2"});
  ASSERT_TRUE(child.waitForStarted());
  ASSERT_TRUE(QTest::qWaitFor([&] { return PartFileWritten(); }, 10000));
  const TChildRun children =
      RunChild("pgrep", {"-P", QString::number(child.processId())});
  const pid_t converterPid = children.out.trimmed().toInt();
  ASSERT_GT(converterPid, 0) << children.out.constData();

  ::kill(pid_t(child.processId()), SIGKILL);
  child.waitForFinished();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Gone(converterPid); }, 1000));

  EXPECT_TRUE(PartFileWritten());
  TTempTarget::RemoveInterrupted(work);  // what the next start does
  EXPECT_EQ(Entries(out), QStringList{"ring.amr"});
  EXPECT_EQ(ReadAll(target), "an older ringtone");
}

}  // namespace
