// Looped ringtones with the real ffmpeg: exactly as long as asked, and no
// jump where the phone starts them again.
#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "ConverterDeploy.h"
#include "RunJob.h"
#include "SaveRequest.h"
#include "TestFiles.h"
#include "WorkFolder.h"

namespace {

class Loop : public testing::Test {
protected:
  static void SetUpTestSuite() {
    songDir = std::make_unique<QTemporaryDir>();
    // 120 beats a minute over a tone whose period does not divide a bar: a
    // plain cut of whole bars jumps at its seam.
    const QStringList song{
        "-f",
        "lavfi",
        "-i",
        "aevalsrc=0.4*sin(2*PI*440.7*t)+0.4*sin(2*PI*97*t)*exp(-8*mod(t\\,0.5)):s=44100:d=12",
        "-ac",
        "2"};
    ASSERT_TRUE(MakeWithFfmpeg(songDir->filePath("beat.mp3"), song + QStringList{"-b:a", "192k"}));
    ASSERT_TRUE(MakeWithFfmpeg(songDir->filePath("beat.wav"), song));
  }
  static void TearDownTestSuite() { songDir.reset(); }

  void SetUp() override {
    work = root.filePath("work") + '/';
    ASSERT_FALSE(MakeWorkFolder(work));
    converter = FindConverter();
    ASSERT_TRUE(DeployConverter(work, converter));
  }

  static inline std::unique_ptr<QTemporaryDir> songDir;
  QTemporaryDir root;
  QString work, converter;
};

TEST_F(Loop, EveryFormatIsTheLoopsLengthWithoutAJumpAtTheSeam) {
  struct Case {
    const char* song;
    const char* target;
    long long startMs, lengthMs;
    int rate;
    bool loop = true;
    std::optional<double> lufs = std::nullopt;
  } cases[] = {
      // An MP3 song is decoded from the frame before the cut.
      {"beat.mp3", "a.mp3", 1250, 4000, 44100},
      {"beat.mp3", "a.amr", 1250, 4000, 8000},
      {"beat.mp3", "a.m4r", 1250, 4000, 44100},
      {"beat.mp3", "a.ogg", 1250, 4000, 44100},
      // Loudness is measured on the loop as it will be, and keeps its seam.
      {"beat.mp3", "loud.m4r", 1250, 4000, 44100, true, -14.0},
      // Other songs are sought; before the first sample the lead-in is silence.
      {"beat.wav", "b.ogg", 10, 2000, 44100},
      {"beat.wav", "b.m4r", 3000, 6000, 44100},
      // Without the crossfade the same cut jumps: what the check is for.
      {"beat.mp3", "plain.ogg", 1250, 4000, 44100, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const QString target = root.filePath(c.target);
    TCutMp3ThreadInfo info;
    ASSERT_FALSE(PrepareCutInfoMs(songDir->filePath(c.song), target, c.startMs,
                                  c.startMs + c.lengthMs, info));
    info.Options.Loop = c.loop;
    if (c.loop) info.Options.FadeInSeconds = 1;  // ignored
    info.Options.LoudnessLufs = c.lufs;
    const TConversionResult result = RunJobToEnd(info, work, converter);
    ASSERT_TRUE(result.Succeeded) << result.FailureReason.toStdString();
    EXPECT_TRUE(result.Difference.isEmpty()) << result.Difference.toStdString();

    const std::vector<float> pcm = DecodeMono(target);
    const std::size_t expected = std::size_t(c.lengthMs * c.rate / 1000);
    // AMR is made of 20-ms frames; the AAC decoder keeps the encoder's
    // padding, which the container's duration leaves out.
    const double slack = c.rate == 8000 ? 160 : c.rate / 1000.0;
    if (QString(c.target).endsWith(".m4r")) {
      EXPECT_NEAR(Probe(target)["format.duration"].toDouble(), c.lengthMs / 1000.0, 0.001);
      ASSERT_GE(pcm.size(), expected);
    } else {
      EXPECT_NEAR(double(pcm.size()), double(expected), slack);
    }
    const std::size_t n = std::min(pcm.size(), expected);
    ASSERT_GT(n, 1000u);
    float inside = 0;
    for (std::size_t i = 1; i < n; ++i) inside = std::max(inside, std::abs(pcm[i] - pcm[i - 1]));
    const float seam = std::abs(pcm[0] - pcm[n - 1]);
    std::size_t silent = 0;
    while (silent < n && std::abs(pcm[silent]) < 1e-4f) ++silent;
    std::printf(
        "%s: %zu samples (%zu asked), seam jump %.4f, largest inside %.4f, %zu silent at "
        "the start\n",
        c.target, pcm.size(), expected, seam, inside, silent);
    // An AMR decoder starts every file from silence, whatever the file holds:
    // its seam is the codec's, and only its length is checked.
    if (c.rate != 8000) {
      if (c.loop)
        EXPECT_LE(seam, inside);
      else
        EXPECT_GT(seam, inside);
    }
    // Android repeats an Ogg ringtone that says so; other formats carry nothing.
    const TChildRun tags = RunChild("ffprobe", {"-v", "error", "-show_entries",
                                                "format_tags=ANDROID_LOOP:stream_tags=ANDROID_LOOP",
                                                "-of", "default=noprint_wrappers=1", target});
    const bool tagged = c.loop && QString(c.target).endsWith(".ogg");
    EXPECT_EQ(tags.out.contains("ANDROID_LOOP=true"), tagged) << tags.out.toStdString();
  }
}

}  // namespace
