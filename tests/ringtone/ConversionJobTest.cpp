// The conversion job with the real ffmpeg: what it writes, what it reports,
// and what stays when it fails, is stopped or is killed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <memory>

#include "ConverterDeploy.h"
#include "ConverterProcess.h"
#include "RingtoneFormat.h"
#include "SaveRequest.h"
#include "TempTarget.h"
#include "TestFiles.h"
#include "WorkFolder.h"
#include "workThread.h"

namespace {

const QString Converting = "Converting Mp3 Ringtone ... ";
const QString Completed = "Completed.";
const QString Failed = "Conversion failed.";

// The first status names the format being made (an MP3's is Converting).
QString ConvertingFor(const QString& target) {
  return TCutMp3Thread::ConvertingTextFor(*RingtoneKindOf(target));
}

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
    EXPECT_TRUE(statuses.isEmpty()) << "reported from within start()";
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
  // Whether process pid has written to a temporary ringtone in out: a hidden
  // .part file, or one without a name that only its descriptor shows.
  bool TempFileWritten(qint64 pid) const {
    for (const QString& name : Entries(out))
      if (name.endsWith(".part") && QFileInfo(out + '/' + name).size() > 0) return true;
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    for (const QString& fd : Entries(fds)) {
      const QString file = QFile::symLinkTarget(fds + '/' + fd);
      if (file.startsWith(out + "/#") && QFileInfo(fds + '/' + fd).size() > 0) return true;
    }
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

TEST_F(ConversionJob, WritesEveryFormat) {
  struct Case {
    const char* name;
    int start, end;
    bool amr, audible;
    // For the other formats:
    const char* format = nullptr;
    const char* codec = nullptr;
    const char* rate = nullptr;
    const char* channels = nullptr;
    const char* bitRate = nullptr;
  } cases[] = {
      {"铃声 'q' \"z\".mp3", 2, 4, false, true, "mp3", "mp3", nullptr, "2", "64000"},
      {"RING.MP3", 0, 1, false, false, "mp3", "mp3", nullptr, "2", "64000"},  // the silent part
      {"铃声 'q' \"z\".amr", 1, 4, true, true},
      {"Ring.AMR", 0, 2, true, false},
      {"铃声.m4r", 2, 5, false, true, "mov,mp4,m4a,3gp,3g2,mj2", "aac", "44100", "2", nullptr},
      {"Ring.OGG", 1, 4, false, true, "ogg", "vorbis", "44100", "2", "128000"},
  };
  QStringList written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString target = out + '/' + QString::fromUtf8(c.name);
    const TConversionResult result = Run(Request(target, c.start, c.end));
    EXPECT_TRUE(result.Succeeded) << result.FailureReason.toStdString();
    EXPECT_EQ(result.TargetFile, target);
    EXPECT_EQ(result.Difference, QString()) << result.Difference.toStdString();
    EXPECT_EQ(WithoutProgress(statuses),
              (QStringList{ConvertingFor(target), "Generating " + target + " ...", Completed}));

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
      EXPECT_EQ(probe["format.format_name"], c.format);
      EXPECT_EQ(probe["stream.codec_name"], c.codec);
      if (c.rate) {
        EXPECT_EQ(probe["stream.sample_rate"], c.rate);
      }
      if (c.bitRate) {
        EXPECT_EQ(probe["stream.bit_rate"], c.bitRate);
      }
      EXPECT_EQ(probe["stream.channels"], c.channels);
      // The song's length tag would tell a phone 90 s for this ringtone.
      const QByteArray tags = RunChild("ffprobe", {"-v", "error", "-show_entries", "format_tags",
                                                   "-of", "flat", "file:" + target})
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

// Mono 8 kHz samples of a decoded file.
std::vector<double> Decode8k(const QString& path) {
  const QByteArray pcm = RunChild("ffmpeg", {"-v", "error", "-i", "file:" + path, "-ac", "1", "-ar",
                                             "8000", "-f", "s16le", "pipe:1"})
                             .out;
  std::vector<double> samples;
  for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
    samples.push_back(qint16(quint8(pcm[i]) | (quint8(pcm[i + 1]) << 8)) / 32768.0);
  return samples;
}

double RmsDb(const std::vector<double>& samples, double from, double length) {
  double sum = 0;
  const size_t first = size_t(from * 8000), count = size_t(length * 8000);
  for (size_t i = first; i < first + count && i < samples.size(); ++i)
    sum += samples[i] * samples[i];
  return 10 * std::log10(sum / double(count) + 1e-12);
}

// EBU R128 integrated loudness and true peak, as ffmpeg's ebur128 measures them.
std::pair<double, double> Loudness(const QString& path) {
  const QByteArray log = RunChild("ffmpeg", {"-nostats", "-hide_banner", "-i", "file:" + path,
                                             "-af", "ebur128=peak=true", "-f", "null", "-"})
                             .err;
  const QByteArray summary = log.mid(log.lastIndexOf("Summary:"));
  auto after = [&](const char* key) {
    const qsizetype at = summary.indexOf(key);
    return at < 0 ? 99.0 : summary.mid(at + qstrlen(key)).trimmed().split(' ').first().toDouble();
  };
  return {after("I:"), after("Peak:")};
}

// A steady sound in, fades and even loudness out, for every format. (A bare
// sine is not used: the AMR speech codec changes its level by several dB.)
TEST_F(ConversionJob, FadesAndLoudness) {
  const QString tone = root.filePath("tone.wav");
  ASSERT_EQ(RunChild("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=f=220:d=8", "-f", "lavfi",
                                "-i", "anoisesrc=d=8:c=pink:a=0.3:seed=3", "-filter_complex",
                                "amix=inputs=2,lowpass=f=6000", "-ac", "2", "-ar", "44100", tone})
                .exitCode,
            0);
  for (const char* name : {"faded.mp3", "faded.amr", "faded.m4r", "faded.ogg"}) {
    SCOPED_TRACE(name);
    const QString target = out + '/' + name;
    TCutMp3ThreadInfo info;
    ASSERT_FALSE(PrepareCutInfo(tone, target, 1, 7, info));
    info.Options = {0.5, 2, -14.0};
    const TConversionResult result = Run(info);
    ASSERT_TRUE(result.Succeeded) << result.FailureReason.toStdString();
    EXPECT_EQ(result.Difference, QString());

    const std::vector<double> samples = Decode8k(target);
    EXPECT_LE(RmsDb(samples, 0, 0.05), RmsDb(samples, 1, 0.05) - 20);
    EXPECT_LE(RmsDb(samples, 5.95, 0.05), RmsDb(samples, 1, 0.05) - 20);
    const auto [integrated, truePeak] = Loudness(target);
    EXPECT_NEAR(integrated, -14, 1) << "true peak " << truePeak;
    EXPECT_LE(truePeak, -1) << "integrated " << integrated;
  }
}

// The cut after the fast seek is the cut a full decode makes, sample for sample.
TEST_F(ConversionJob, FastSeekCutsExactly) {
  const QString wav = root.filePath("signal.wav");
  ASSERT_EQ(RunChild("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=f=330:d=14", "-f",
                                "lavfi", "-i", "anoisesrc=d=14:a=0.1:seed=7", "-filter_complex",
                                "amix=inputs=2", "-ac", "2", "-ar", "44100", wav})
                .exitCode,
            0);
  // The MP3s are read from a counted frame (CBR with ffmpeg's Info header,
  // LAME VBR behind an ID3v2 tag, MPEG 2 mono); the others seek themselves.
  const struct {
    const char* name;
    QStringList encoding;
    bool counted;
  } sources[] = {
      {"cbr.mp3", {}, true},
      {"vbr.mp3", {"-q:a", "4", "-metadata", "title=Song"}, true},
      {"mpeg2.mp3", {"-ar", "22050", "-ac", "1", "-b:a", "32k"}, true},
      {"source.wav", {}, false},
      {"source.flac", {}, false},
      {"source.ogg", {}, false},
      // AAC's noise substitution draws from the decoder's random state, so
      // no decoder that starts late matches a whole decode of coded noise.
      {"source.m4a", {"-aac_pns", "0"}, false},
  };
  for (const auto& s : sources) {
    SCOPED_TRACE(s.name);
    const QString source = root.filePath(s.name);
    ASSERT_EQ(
        RunChild("ffmpeg", QStringList{"-v", "error", "-i", wav} + s.encoding + QStringList{source})
            .exitCode,
        0);
    // 9505 ms falls half-way between two samples at 44.1 kHz, 4321 ms nowhere near.
    for (const long long startMs : {300LL, 4321LL, 9505LL}) {
      TCutMp3ThreadInfo info;
      ASSERT_FALSE(PrepareCutInfoMs(source, out + "/cut.mp3", startMs, startMs + 3000, info));
      const std::optional<TDecodeStart> from = FindDecodeStart(info);
      EXPECT_EQ(from.has_value(), s.counted && startMs > 1000) << startMs;
      // Our input and filters, with the encoder replaced by raw samples.
      QStringList ours = ConverterArguments(info, std::nullopt, from);
      ours = ours.mid(0, ours.indexOf("-c:a")) + QStringList{"-f", "s16le", "pipe:1"};
      ours.replace(ours.indexOf("pipe:2"), "/dev/null");
      const QByteArray cut = RunChild("ffmpeg", ours).out;
      const QByteArray full =
          RunChild("ffmpeg", {"-v", "error", "-i", source, "-ss", ConverterTimeText(startMs), "-t",
                              "3", "-map", "0:a:0", "-f", "s16le", "pipe:1"})
              .out;
      EXPECT_GT(cut.size(), full.size() - 8);
      EXPECT_TRUE(cut == full) << startMs << " ms: " << cut.size() << " against " << full.size();
    }
  }
}

TEST_F(ConversionJob, ReportsARingtoneShorterThanAsked) {
  // The song is 5 s long; a 20 s selection from 3 s yields 2 s.
  const TConversionResult result = Run(Request(out + "/short.mp3", 3, 23));
  ASSERT_TRUE(result.Succeeded) << result.FailureReason.toStdString();
  EXPECT_TRUE(result.Difference.startsWith("注意：铃声只有 2.0 秒，因为所选片段超出了歌曲的结尾"))
      << result.Difference.toStdString();
}

TEST_F(ConversionJob, ProgressIsShownInOrder) {
  const QString longSong = root.filePath("long.mp3");
  ASSERT_TRUE(MakeSong(longSong, 90));
  TCutMp3ThreadInfo info;
  ASSERT_FALSE(PrepareCutInfo(longSong, out + "/long.ogg", 0, 90, info));
  ASSERT_TRUE(Run(info).Succeeded);
  const QString generating = TCutMp3Thread::GeneratingText(info.TargetFile);
  int last = 0;
  const QStringList percents = statuses.filter(QRegularExpression("%$"));
  EXPECT_FALSE(percents.isEmpty());
  for (const QString& status : percents) {
    ASSERT_TRUE(status.startsWith(generating + ' ')) << status.toStdString();
    const int percent = status.mid(generating.size() + 1).chopped(1).toInt();
    EXPECT_GT(percent, last);
    EXPECT_LE(percent, 100);
    last = percent;
  }
  EXPECT_EQ(statuses.last(), Completed);
  EXPECT_EQ(statuses.indexOf(generating), 1);
}

TEST_F(ConversionJob, FailuresAreReportedAndLoseNothing) {
  const QString notes = root.filePath("notes 'a'.mp3");
  ASSERT_TRUE(WriteAll(notes, "not a song at all\n"));
  // 441 KB of 16-bit mono samples whose header claims 536 892 962 Hz.
  const QString liar = root.filePath("liar.wav");
  {
    QByteArray wav;
    const auto le = [&](quint32 value, int bytes) {
      for (int i = 0; i < bytes; ++i) wav.append(char(value >> (8 * i)));
    };
    constexpr quint32 Rate = 536'892'962, Data = 441'000;
    wav.append("RIFF");
    le(36 + Data, 4);
    wav.append("WAVEfmt ");
    le(16, 4);  // the format: PCM, mono, the rate, its bytes a second, 2-byte frames
    le(1, 2);
    le(1, 2);
    le(Rate, 4);
    le(Rate * 2, 4);
    le(2, 2);
    le(16, 2);
    wav.append("data");
    le(Data, 4);
    for (quint32 i = 0; i < Data; ++i) wav.append(char(i * 37));
    ASSERT_TRUE(WriteAll(liar, wav));
  }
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
       [&] { return TCutMp3ThreadInfo{notes, out + "/b.amr", TRingtoneKind::Amr, 0, 2000, {}}; },
       "转换失败：" + notes},
      // Resampling from half a gigahertz takes ffmpeg more than its bound.
      {"converter out of memory",
       [&] { return TCutMp3ThreadInfo{liar, out + "/e.mp3", TRingtoneKind::Mp3, 0, 2000, {}}; },
       "转换程序用尽了 " + QString::number(TConverterProcess::ChildAddressSpace() >> 20) +
           " MiB 的内存上限"},
      // ffmpeg has written its header by the time it finds nothing to encode.
      {"existing target kept",
       [&] {
         WriteAll(kept, "an older ringtone");
         return Request(kept, 60, 62);
       },
       "所选片段中没有音频（从 00:01:00 起，长 00:00:02）：" + song},
      {"nothing left of an amr", [&] { return Request(out + "/d.amr", 60, 62); },
       "所选片段中没有音频"},
      {"a ringtone of 0.0 s",
       [&] {
         TCutMp3ThreadInfo info;
         EXPECT_FALSE(PrepareCutInfoMs(song, out + "/e.ogg", 4990, 5090, info));
         return info;
       },
       "所选片段中没有音频"},
      // What cannot be read back never takes the old ringtone's place.
      {"output unreadable",
       [&] {
         converter = root.filePath("junk-ffmpeg");
         WriteAll(converter, "#!/bin/sh\necho out_time_us=2000000 >&2\nprintf 'no sound'\n", true);
         DeployConverter(work, converter);
         TCutMp3ThreadInfo info = Request(kept, 0, 2);
         info.Replace = true;
         return info;
       },
       "写出的铃声无法读回（可能已损坏），" + kept + " 保持原样。"},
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
              (QStringList{ConvertingFor(info.TargetFile), "Generating " + info.TargetFile + " ...",
                           Failed}));
    EXPECT_TRUE(result.FailureReason.startsWith(c.reason)) << result.FailureReason.toStdString();
    EXPECT_FALSE(result.FailureReason.contains('\n'));
    EXPECT_EQ(Entries(out), before);
  }
  EXPECT_EQ(ReadAll(kept), "an older ringtone");
  EXPECT_EQ(ReadAll(song), songBytes);
}

// Every format says what the disk said; the old ringtone stays. The disk is
// filled to a little less than the new ringtone needs, so that for .m4r
// only the MP4 index at the end does not fit: ffmpeg then exits 0 and leaves
// a file that no player reads.
TEST_F(ConversionJob, AFullDiskIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount a small file system";
  const QString small = root.filePath("small");
  ASSERT_TRUE(QDir().mkdir(small));
  const QByteArray mountPoint = QFile::encodeName(small);
  if (::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=256k") != 0)
    GTEST_SKIP() << "cannot mount a tmpfs here";
  const std::unique_ptr<const char, void (*)(const char*)> unmount(
      mountPoint.constData(), [](const char* path) { ::umount(path); });
  const QString longSong = root.filePath("long.mp3");
  ASSERT_TRUE(MakeSong(longSong, 10));
  const QStringList names{"ring.amr", "ring.m4r", "ring.mp3", "ring.ogg"};
  for (const QString& name : names)
    ASSERT_TRUE(WriteAll(small + '/' + name, "old " + name.toUtf8()));
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    TCutMp3ThreadInfo info;
    ASSERT_FALSE(PrepareCutInfo(longSong, out + '/' + name, 0, 10, info));
    ASSERT_TRUE(Run(info).Succeeded);
    const qint64 needs = QFileInfo(info.TargetFile).size();
    QFile::remove(small + "/filler");
    struct statvfs fs {};
    ASSERT_EQ(::statvfs(mountPoint.constData(), &fs), 0);
    ASSERT_TRUE(WriteAll(small + "/filler",
                         QByteArray(qsizetype(fs.f_bavail * fs.f_frsize) - needs + 8192, 'x')));

    info.TargetFile = small + '/' + name;
    info.Replace = true;
    const TConversionResult result = Run(info);
    EXPECT_FALSE(result.Succeeded);
    EXPECT_TRUE(result.FailureReason.contains("No space left on device"))
        << result.FailureReason.toStdString();
    EXPECT_EQ(ReadAll(small + '/' + name), "old " + name.toUtf8());
  }
  EXPECT_EQ(Entries(small), QStringList{"filler"} + names);
}

// Two saves of one new name at once: one ringtone, the other save says the
// name is taken instead of losing it silently.
TEST_F(ConversionJob, OneWinnerPerTarget) {
  const QString target = out + "/ring.ogg";
  std::unique_ptr<QProcess> children[2];
  for (int i = 0; i < 2; ++i) {
    children[i] = std::make_unique<QProcess>();
    children[i]->start(SAVE_CHILD_PATH,
                       {work, converter, song, target, "2", QString::number(i + 1)});
  }
  int winner = -1, losers = 0;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(children[i]->waitForFinished(60000));
    const QByteArray err = children[i]->readAllStandardError();
    if (children[i]->exitCode() == 0) {
      winner = i;
    } else {
      ++losers;
      EXPECT_TRUE(err.startsWith((target + " 已存在，没有替换它。").toUtf8())) << err.constData();
    }
  }
  ASSERT_NE(winner, -1);
  EXPECT_EQ(losers, 1);
  EXPECT_NEAR(Probe(target)["format.duration"].toDouble(), winner + 1, 0.1);
  EXPECT_EQ(Entries(out), QStringList{"ring.ogg"});
}

// A read-only ringtone is replaced alike in every format, and stays read-only.
TEST_F(ConversionJob, ReplacesAReadOnlyRingtone) {
  for (const char* name : {"ro.mp3", "ro.amr", "ro.m4r", "ro.ogg"}) {
    SCOPED_TRACE(name);
    const QString target = out + '/' + name;
    ASSERT_TRUE(WriteAll(target, "old"));
    ::chmod(QFile::encodeName(target).constData(), 0444);
    TCutMp3ThreadInfo info = Request(target, 2, 4);
    info.Replace = true;
    const TConversionResult result = Run(info);
    EXPECT_TRUE(result.Succeeded) << result.FailureReason.toStdString();
    EXPECT_NE(ReadAll(target), "old");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
  }
}

// A child of ours named name, if any.
bool ChildRunning(const char* name) {
  return RunChild("pgrep", {"-P", QString::number(::getpid()), "-x", name}).exitCode == 0;
}

// Stopped as the window's close does (the job destroyed), or stopped and kept.
TEST_F(ConversionJob, StoppingKeepsTheOldTarget) {
  SlowConverter();
  const QString target = out + "/ring.mp3";
  for (const bool destroyed : {true, false}) {
    SCOPED_TRACE(destroyed ? "destroyed" : "stopped");
    ASSERT_TRUE(WriteAll(target, "an older ringtone"));
    TCutMp3ThreadInfo info = Request(target, 0, 2);
    info.Replace = true;
    auto job = Start(info);
    ASSERT_TRUE(QTest::qWaitFor([&] { return TempFileWritten(::getpid()); }, 10000));

    QElapsedTimer clock;
    clock.start();
    if (destroyed) {
      job.reset();
      EXPECT_LT(clock.elapsed(), 2000);
      EXPECT_EQ(Entries(out), QStringList{"ring.mp3"});
    } else {
      job->Stop();
    }
    EXPECT_TRUE(QTest::qWaitFor([] { return !ChildRunning("sleep"); }, 2000));
    QTest::qWait(50);
    EXPECT_EQ(ReadAll(target), "an older ringtone");
    EXPECT_EQ(statuses, (QStringList{Converting, "Generating " + target + " ..."}));
    EXPECT_TRUE(results.empty());
    job.reset();
    EXPECT_EQ(Entries(out), QStringList{"ring.mp3"});
  }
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
  child.start(SAVE_CHILD_PATH, {work, converter, song, target, "0", "2", "replace"});
  ASSERT_TRUE(child.waitForStarted());
  ASSERT_TRUE(QTest::qWaitFor([&] { return TempFileWritten(child.processId()); }, 10000));
  const TChildRun children = RunChild("pgrep", {"-P", QString::number(child.processId())});
  const pid_t converterPid = children.out.trimmed().toInt();
  ASSERT_GT(converterPid, 0) << children.out.constData();

  ::kill(pid_t(child.processId()), SIGKILL);
  child.waitForFinished();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Gone(converterPid); }, 1000));

  // An unnamed file dies with the program: nothing is left even before the
  // next start.
  EXPECT_EQ(Entries(out), QStringList{"ring.amr"});
  TTempTarget::RemoveInterrupted();  // what the next start does
  EXPECT_EQ(Entries(out), QStringList{"ring.amr"});
  EXPECT_EQ(ReadAll(target), "an older ringtone");
}

// A FAT memory card (a FAT image through FUSE, as a card or a phone's storage
// is often mounted): no unnamed files and no hard links. New ringtones are
// saved all the same, an existing one only with consent, and a killed save's
// named temporary file is found by the next start even after a logout has
// emptied the runtime folder.
TEST_F(ConversionJob, OnAFatCardSavesAndAKilledSaveLeavesNothing) {
  if (::geteuid() != 0 || ::access("/dev/fuse", R_OK | W_OK) != 0)
    GTEST_SKIP() << "needs root and /dev/fuse to mount a FAT image";
  const QString image = root.filePath("card.img"), card = root.filePath("card");
  ASSERT_TRUE(QDir().mkdir(card));
  ASSERT_EQ(RunChild("truncate", {"-s", "32M", image}).exitCode, 0);
  ASSERT_EQ(RunChild("mkfs.vfat", {image}).exitCode, 0);
  if (RunChild("fusefat", {"-o", "rw+", image, card}).exitCode != 0)
    GTEST_SKIP() << "fusefat cannot mount here";
  // Lazily: a file a failed check left open must not keep the card mounted.
  const std::unique_ptr<const QString, void (*)(const QString*)> unmount(
      &card, [](const QString* path) {
        RunChild("fusermount", {"-u", "-z", *path});
      });
  out = card;

  // Not .m4r: fusefat fails the MP4 muxer's rewrite of its header now and
  // then (EPERM), which the kernel's own FAT driver does not.
  for (const QString name : {"ring.mp3", "ring.amr", "ring.ogg"}) {
    SCOPED_TRACE(name.toStdString());
    TCutMp3ThreadInfo info = Request(out + '/' + name, 0, 2);
    const TConversionResult made = Run(info);
    EXPECT_TRUE(made.Succeeded) << made.FailureReason.toStdString();
    const QByteArray first = ReadAll(info.TargetFile);
    info.StartMs = 2000;
    const TConversionResult again = Run(info);
    EXPECT_FALSE(again.Succeeded);
    EXPECT_TRUE(again.FailureReason.contains(QStringLiteral("已存在")))
        << again.FailureReason.toStdString();
    EXPECT_EQ(ReadAll(info.TargetFile), first);
    info.Replace = true;
    EXPECT_TRUE(Run(info).Succeeded);
    EXPECT_NE(ReadAll(info.TargetFile), first);
  }
  for (const QString& name : Entries(out)) QFile::remove(out + '/' + name);

  SlowConverter();
  const QString target = out + "/ring.amr";
  ASSERT_TRUE(WriteAll(target, "an older ringtone"));
  QProcess child;
  child.start(SAVE_CHILD_PATH, {work, converter, song, target, "0", "2", "replace"});
  ASSERT_TRUE(child.waitForStarted());
  ASSERT_TRUE(QTest::qWaitFor([&] { return TempFileWritten(child.processId()); }, 10000));
  const pid_t converterPid =
      RunChild("pgrep", {"-P", QString::number(child.processId())}).out.trimmed().toInt();
  ASSERT_GT(converterPid, 0);
  ::kill(pid_t(child.processId()), SIGKILL);
  child.waitForFinished();
  // The next start comes after the converter has died with the program.
  ASSERT_TRUE(QTest::qWaitFor([&] { return Gone(converterPid); }, 5000));
  EXPECT_EQ(Entries(out).size(), 2) << Entries(out).join(' ').toStdString();
  // A logout empties the runtime folder; the record is kept elsewhere.
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  for (const QString& name : Entries(runtime)) QDir(runtime + '/' + name).removeRecursively();
  TTempTarget::RemoveInterrupted();  // what the next start does
  EXPECT_EQ(Entries(out), QStringList{"ring.amr"});
  EXPECT_EQ(ReadAll(target), "an older ringtone");
}

}  // namespace
