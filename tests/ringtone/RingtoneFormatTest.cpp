// The converter's argument vectors and the reading of its progress report.
#include <gtest/gtest.h>

#include "QStringPrinter.h"
#include "RingtoneFormat.h"

namespace {

// What ffmpeg is told: where to seek, what to cut exactly, what to encode.
TEST(RingtoneFormat, ArgumentsCutTheStretchAndWriteToStdout) {
  const QStringList head{"-loglevel", "error",        "-progress", "pipe:2",
                         "-nostdin",  "-hide_banner", "-nostats"};
  struct Case {
    TCutMp3ThreadInfo info;
    QStringList input, filters, output;
  } cases[] = {
      // A late start seeks to one second before it and cuts the rest exactly.
      {{"/music/歌 'a'.mp3", "/r/x.mp3", TRingtoneKind::Mp3, 3725000, 30000},
       {"-ss", "3724.000", "-t", "31.000", "-i", "/music/歌 'a'.mp3"},
       {"atrim=start=1.000,asetpts=PTS-STARTPTS"},
       {"-c:a", "libmp3lame", "-b:a", "64k", "-ac", "2", "-f", "mp3", "-y", "file:/dev/fd/3"}},
      // Within the first second there is nothing to seek; a relative name
      // must not be taken for an option or a protocol.
      {{"-x:y.wav", "/r/x.amr", TRingtoneKind::Amr, 500, 360000000},
       {"-t", "360000.500", "-i", "file:-x:y.wav"},
       {"atrim=start=0.500,asetpts=PTS-STARTPTS"},
       {"-c:a", "pcm_s16le", "-ac", "1", "-ar", "8000", "-f", "s16le", "pipe:1"}},
      // The container seeks in what it writes: the job's own file, as fd 3.
      {{"/a.flac", "/r/x.m4r", TRingtoneKind::M4r, 0, 20000, {0.5, 2, std::nullopt}},
       {"-t", "20.000", "-i", "/a.flac"},
       {"atrim=start=0.000,asetpts=PTS-STARTPTS,afade=t=in:st=0:d=0.5,afade=t=out:st=18:d=2"},
       {"-c:a", "aac", "-b:a", "128k", "-ac", "2", "-ar", "44100", "-f", "ipod", "-y",
        "file:/dev/fd/3"}},
      // A fade longer than the ringtone covers all of it.
      {{"/a.m4a", "/r/x.ogg", TRingtoneKind::Ogg, 10000, 1500, {0, 3, std::nullopt}},
       {"-ss", "9.000", "-t", "2.500", "-i", "/a.m4a"},
       {"atrim=start=1.000,asetpts=PTS-STARTPTS,afade=t=out:st=0:d=1.5"},
       {"-c:a", "libvorbis", "-b:a", "128k", "-ac", "2", "-ar", "44100", "-f", "ogg", "pipe:1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info.TargetFile.toStdString());
    const QStringList expected = head + c.input + QStringList{"-map", "0:a:0", "-af"} + c.filters +
                                 QStringList{"-map_metadata", "-1"} + c.output;
    EXPECT_EQ(ConverterArguments(c.info), expected);
  }
}

// A loop takes what leads up to its start too and cross-fades it under its
// end instead of the fades; only Ogg says it loops.
TEST(RingtoneFormat, LoopCrossfadesItsEndIntoItsStart) {
  const TRingtoneOptions loop{
      .FadeInSeconds = 1, .FadeOutSeconds = 2, .LoudnessLufs = {}, .Loop = true};
  const QString crossfade =
      "asplit[loop][lead];[loop]atrim=start=0.030,asetpts=PTS-STARTPTS[body];"
      "[lead]atrim=end=0.030[lead];[body][lead]acrossfade=d=0.030:c1=qsin:c2=qsin";
  struct Case {
    TCutMp3ThreadInfo info;
    QString filters;
    bool tagged;
  } cases[] = {
      {{"/a.m4a", "/r/x.ogg", TRingtoneKind::Ogg, 10000, 4000, loop},
       "atrim=start=0.970,asetpts=PTS-STARTPTS," + crossfade,
       true},
      // Before the song's first sample, silence leads in.
      {{"/a.m4a", "/r/x.m4r", TRingtoneKind::M4r, 10, 4000, loop},
       "adelay=delays=20:all=1,atrim=start=0.000,asetpts=PTS-STARTPTS," + crossfade,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.info.TargetFile.toStdString());
    const QStringList args = ConverterArguments(c.info);
    EXPECT_EQ(args[args.indexOf("-af") + 1], c.filters);
    EXPECT_EQ(args.contains("ANDROID_LOOP=true"), c.tagged);
  }
  // From an MP3's frame, in samples.
  const TCutMp3ThreadInfo mp3{"/a.mp3", "/r/x.mp3", TRingtoneKind::Mp3, 5000, 2000, loop};
  const QStringList args = ConverterArguments(mp3, std::nullopt, TDecodeStart{100, 176400, 44100});
  EXPECT_EQ(args[args.indexOf("-af") + 1],
            "atrim=start_pts=42777:end_pts=132300,asetpts=PTS-STARTPTS,"
            "asplit[loop][lead];[loop]atrim=start_pts=1323,asetpts=PTS-STARTPTS[body];"
            "[lead]atrim=end_pts=1323[lead];[body][lead]acrossfade=ns=1323:c1=qsin:c2=qsin");
  EXPECT_EQ(args.last(), "file:/dev/fd/3");
  EXPECT_EQ(ConverterOutputOf(mp3), TConverterOutput::Descriptor3);
}

// Loudness: a measuring pass, then one linear step to the target where the
// true peak allows it, after the fades, at the ringtone's channels and rate.
TEST(RingtoneFormat, LoudnessIsMeasuredThenApplied) {
  TCutMp3ThreadInfo info{"/a.mp3", "/r/x.mp3", TRingtoneKind::Mp3, 0, 5000, {0.5, 0, -14.0}};
  const QStringList measure = LoudnessMeasureArguments(info);
  EXPECT_EQ(measure.mid(measure.indexOf("-af"), 2),
            (QStringList{"-af",
                         "atrim=start=0.000,asetpts=PTS-STARTPTS,afade=t=in:st=0:d=0.5,"
                         "aformat=channel_layouts=stereo,ebur128=peak=true"}));
  EXPECT_EQ(measure.mid(measure.size() - 3), (QStringList{"-f", "null", "-"}));

  const QByteArray log =
      "[Parsed_ebur128_4 @ 0x55] Summary:\n\n  Integrated loudness:\n    I:         -27.61 LUFS\n"
      "    Threshold: -37.6 LUFS\n\n  Loudness range:\n    LRA:         0.0 LU\n\n"
      "  True peak:\n    Peak:      -20.94 dBFS\n";
  const std::optional<TLoudnessMeasure> m = ParseLoudnessMeasure(log);
  ASSERT_TRUE(m.has_value());
  EXPECT_DOUBLE_EQ(m->IntegratedLufs, -27.61);
  EXPECT_DOUBLE_EQ(m->TruePeakDb, -20.94);
  const QStringList args = ConverterArguments(info, m);
  EXPECT_EQ(args[args.indexOf("-af") + 1],
            "atrim=start=0.000,asetpts=PTS-STARTPTS,afade=t=in:st=0:d=0.5,"
            "aformat=channel_layouts=stereo,volume=13.61dB");
  EXPECT_TRUE(args.join(' ').contains("-ac 2 -ar 44100 -f mp3"));
  // A linear step would take the true peak over -1 dBTP: loudnorm limits.
  const QStringList loud = ConverterArguments(info, TLoudnessMeasure{-27.61, -10.0});
  EXPECT_TRUE(loud[loud.indexOf("-af") + 1].endsWith("loudnorm=I=-14:TP=-1:LRA=11"));

  // Silence measures "-inf" or the gate's -70: nothing to normalise.
  EXPECT_FALSE(ParseLoudnessMeasure(QByteArray(log).replace("-27.61", "-inf")));
  EXPECT_FALSE(ParseLoudnessMeasure(QByteArray(log).replace("-27.61", "-70.0")));
  EXPECT_FALSE(ParseLoudnessMeasure("no summary"));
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
