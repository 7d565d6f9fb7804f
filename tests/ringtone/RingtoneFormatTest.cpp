// The converter's argument vectors and the reading of its progress report.
#include <gtest/gtest.h>

#include "QStringPrinter.h"
#include "RingtoneFormat.h"

namespace {

TEST(RingtoneFormat, ArgumentsCutTheStretchAndWriteToStdout) {
  const QStringList common{"-nostdin", "-hide_banner", "-nostats", "-loglevel", "error",
                           "-progress", "pipe:2"};
  struct Case {
    TCutMp3ThreadInfo info;
    QStringList expected;
  } cases[] = {
      {{"/music/歌 'a'.mp3", "/r/x.mp3", TRingtoneKind::Mp3, 3725, 30},
       common + QStringList{"-i", "/music/歌 'a'.mp3", "-ss", "01:02:05", "-t", "00:00:30",
                            "-map", "0:a:0", "-map_metadata", "-1", "-c:a", "libmp3lame",
                            "-b:a", "64k", "-ac", "2", "-f", "mp3", "pipe:1"}},
      // A relative name must not be taken for an option or a protocol.
      {{"-x:y.wav", "/r/x.amr", TRingtoneKind::Amr, 0, 360000},
       common + QStringList{"-i", "file:-x:y.wav", "-ss", "00:00:00", "-t", "100:00:00", "-map",
                            "0:a:0", "-map_metadata", "-1", "-c:a", "pcm_s16le", "-ac", "1",
                            "-ar", "8000", "-f", "s16le", "pipe:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info.SourceFile.toStdString());
    EXPECT_EQ(ConverterArguments(c.info), c.expected);
    // The target is written by the job, never opened by the converter.
    EXPECT_FALSE(ConverterArguments(c.info).contains(c.info.TargetFile));
  }
}

TEST(RingtoneFormat, ProgressLinesAreToldFromMessages) {
  struct Case {
    const char* line;
    bool progress;
    std::optional<long long> outTimeUs;
  } cases[] = {
      {"out_time_us=2500000", true, 2500000},
      {"out_time_us=N/A", true, std::nullopt},
      {"out_time_ms=2500000", true, std::nullopt},
      {"progress=end", true, std::nullopt},
      {"bitrate=  64.0kbits/s", true, std::nullopt},
      {"Error opening input file a=b.mp3.", false, std::nullopt},
      {"/music/a.mp3: Invalid data found when processing input", false, std::nullopt},
      {"=x", false, std::nullopt},
      {"", false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(IsProgressLine(c.line), c.progress);
    EXPECT_EQ(ProgressOutTimeUs(c.line), c.outTimeUs);
  }
}

}  // namespace
