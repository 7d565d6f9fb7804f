// A ringtone cut at a time that is not a whole second starts on the sample
// of that time: its sound lines up with a full decode of the song there,
// whatever the song's container and the ringtone's codec.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ConverterDeploy.h"
#include "RunJob.h"
#include "SaveRequest.h"
#include "TestFiles.h"
#include "WorkFolder.h"

namespace {

struct TAlignment {
  long lag = 0;  // samples the cut lies after the song's sample at its start
  double correlation = 0;
};

// The shift within ±reach at which cut[0, n) best matches song[at + lag, ...).
TAlignment Align(const std::vector<float>& cut, const std::vector<float>& song, long at, long n,
                 long reach) {
  TAlignment best{0, -2};
  for (long lag = -reach; lag <= reach; ++lag) {
    double xy = 0, xx = 0, yy = 0;
    for (long i = 0; i < n; ++i) {
      const double x = cut[std::size_t(i)], y = song[std::size_t(at + lag + i)];
      xy += x * y;
      xx += x * x;
      yy += y * y;
    }
    const double r = xy / std::sqrt(xx * yy + 1e-20);
    if (r > best.correlation) best = {lag, r};
  }
  return best;
}

class ExactCut : public testing::Test {
protected:
  static void SetUpTestSuite() {
    dir = std::make_unique<QTemporaryDir>();
    // Three tones that share no period within the search's reach, struck
    // twice a second off the grid: a shift of a single sample shows.
    const QStringList song{"-f",
                           "lavfi",
                           "-i",
                           "aevalsrc=0.3*sin(2*PI*440.7*t)+0.3*sin(2*PI*623.1*t)+"
                           "0.3*sin(2*PI*97.3*t)*exp(-6*mod(t+0.13\\,0.5)):s=44100:d=12",
                           "-ac",
                           "2"};
    const std::pair<const char*, QStringList> sources[] = {
        {"song.mp3", {"-c:a", "libmp3lame", "-b:a", "192k"}},
        {"song.wav", {}},
        {"song.flac", {}},
        {"song.ogg", {"-c:a", "libvorbis", "-q:a", "6"}},
        {"song.m4a", {"-c:a", "aac", "-b:a", "192k"}},
    };
    for (const auto& [name, codec] : sources)
      ASSERT_TRUE(MakeWithFfmpeg(dir->filePath(name), song + codec)) << name;
  }
  static void TearDownTestSuite() { dir.reset(); }

  void SetUp() override {
    work = root.filePath("work") + '/';
    ASSERT_FALSE(MakeWorkFolder(work));
    converter = FindConverter();
    ASSERT_TRUE(DeployConverter(work, converter));
  }

  static inline std::unique_ptr<QTemporaryDir> dir;
  QTemporaryDir root;
  QString work, converter;
};

TEST_F(ExactCut, EveryRingtoneStartsOnTheSampleOfItsTypedTime) {
  constexpr long long StartMs = 10250, LengthMs = 1500;
  const char* songs[] = {"song.mp3", "song.wav", "song.flac", "song.ogg", "song.m4a"};
  const struct {
    const char* extension;
    int rate;
    // How far the codec may move the sound: none but AMR's, whose decoder
    // lags by its own filters, within a 20-ms frame.
    long allowedLag;
  } formats[] = {{"mp3", 44100, 0}, {"m4r", 44100, 0}, {"ogg", 44100, 0}, {"amr", 8000, 160}};
  for (const char* song : songs) {
    std::vector<float> full44, full8;
    for (const auto& format : formats) {
      SCOPED_TRACE(std::string(song) + " to " + format.extension);
      const QString target =
          root.filePath(QString(song).replace('.', '-') + '.' + format.extension);
      TCutMp3ThreadInfo info;
      ASSERT_FALSE(
          PrepareCutInfoMs(dir->filePath(song), target, StartMs, StartMs + LengthMs, info));
      const TConversionResult result = RunJobToEnd(info, work, converter);
      ASSERT_TRUE(result.Succeeded) << result.FailureReason.toStdString();

      std::vector<float>& full = format.rate == 8000 ? full8 : full44;
      if (full.empty()) full = DecodeMono(dir->filePath(song), format.rate);
      const std::vector<float> cut = DecodeMono(target, format.rate);
      const long at = long(StartMs * format.rate / 1000),
                 n = long(LengthMs * format.rate / 1000) / 2;
      const long reach = format.rate / 50;  // 20 ms
      ASSERT_GE(long(cut.size()), n);
      ASSERT_GE(long(full.size()), at + n + reach);
      const TAlignment found = Align(cut, full, at, n, reach);
      std::printf("%s -> %s: lag %ld samples, correlation %.3f\n", song, format.extension,
                  found.lag, found.correlation);
      EXPECT_LE(std::labs(found.lag), format.allowedLag);
      EXPECT_GT(found.correlation, format.rate == 8000 ? 0.6 : 0.95);
    }
  }
}

}  // namespace
