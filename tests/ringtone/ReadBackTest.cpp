// What the completion prompt says when the ringtone is not what was asked.
#include <gtest/gtest.h>

#include "QStringPrinter.h"
#include "ReadBack.h"

namespace {

// Options with only Loop set. As the sixth field of an info, they switch DescribeDifference to the
// loop's millisecond tolerance on duration.
TRingtoneOptions Looped() {
  TRingtoneOptions options;
  options.Loop = true;
  return options;
}

TEST(ReadBack, NamesEachDifferenceInOneLine) {
  // Fields in order: format, codec, sample rate, channels, bit rate, seconds.
  const TProbedAudio mp3{"mp3", "mp3", 44100, 2, 64000, 20.0};
  // Source, target, kind, start 10000 ms, length 20000 ms.
  const TCutMp3ThreadInfo twenty{"/s.mp3", "/r.mp3", TRingtoneKind::Mp3, 10000, 20000};
  struct Case {
    const char* what;
    TCutMp3ThreadInfo info;
    TProbedAudio got;
    // The song's length, when known, lets a short result be blamed on the song's end. A cut from
    // 10 s for 20 s in a 17.46-s song yields 7.46 s, shown rounded as 7.5 and 17.5.
    std::optional<double> songSeconds;
    QString said;  // empty: nothing to say
  } cases[] = {
      {"as asked", twenty, mp3, 90.0, ""},
      {"within 0.1 s and 10 %", twenty, {"mp3", "mp3", 48000, 2, 70000, 20.09}, 90.0, ""},
      {"past the end of a shorter song",
       twenty,
       {"mp3", "mp3", 44100, 2, 64000, 7.46},
       17.46,
       "注意：铃声只有 7.5 秒，因为所选片段超出了歌曲的结尾（歌曲长 17.5 秒）。"},
      {"shorter for another reason",
       twenty,
       {"mp3", "mp3", 44100, 2, 64000, 12.0},
       90.0,
       "注意：铃声长 12.0 秒，而所选片段长 20.0 秒。"},
      {"mono at a low rate",
       twenty,
       {"mp3", "mp3", 44100, 1, 32000, 20.0},
       std::nullopt,
       "注意：铃声与要求不符：声道数为 1（应为 2）；位速为 32 kbit/s（应为 64 kbit/s）。"},
      {"an iPhone ringtone in its container",
       {"/s.mp3", "/r.m4r", TRingtoneKind::M4r, 0, 30000},
       {"mov,mp4,m4a,3gp,3g2,mj2", "aac", 44100, 2, 129000, 30.0},
       90.0,
       ""},
      {"not Vorbis",
       {"/s.mp3", "/r.ogg", TRingtoneKind::Ogg, 0, 30000},
       {"ogg", "opus", 48000, 2, 128000, 30.0},
       90.0,
       "注意：铃声与要求不符：编码为 opus（应为 vorbis）；采样率为 48000（应为 44100）。"},
      {"AMR's own bit rate is not checked",
       {"/s.mp3", "/r.amr", TRingtoneKind::Amr, 0, 30000},
       {"amr", "amr_nb", 8000, 1, 12200, 30.0},
       90.0,
       ""},
      // A loop's beat drifts as it repeats unless it is exact.
      {"a loop off by 3 ms",
       {"/s.mp3", "/r.ogg", TRingtoneKind::Ogg, 0, 4000, Looped()},
       {"ogg", "vorbis", 44100, 2, 128000, 4.003},
       90.0,
       "注意：铃声长 4.003 秒，而所选片段长 4.000 秒。"},
      {"a loop within a millisecond",
       {"/s.mp3", "/r.m4r", TRingtoneKind::M4r, 0, 4000, Looped()},
       {"mov,mp4,m4a,3gp,3g2,mj2", "aac", 44100, 2, 128000, 4.001},
       90.0,
       ""},
      {"an AMR loop within its 20-ms frame",
       {"/s.mp3", "/r.amr", TRingtoneKind::Amr, 0, 4010, Looped()},
       {"amr", "amr_nb", 8000, 1, 12200, 4.02},
       90.0,
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const QString said = DescribeDifference(c.info, c.got, c.songSeconds);
    // Several differences, such as codec and sample rate, are joined in a single sentence.
    EXPECT_EQ(said, c.said);
    EXPECT_FALSE(said.contains('\n'));
  }
}

// The format's name and duration come from "format". Codec, rate, channels and bit rate come from
// the stream, whether a number is written as a JSON string or a number.
TEST(ReadBack, ParsesFfprobesAnswer) {
  const QByteArray json = R"({"programs": [], "streams": [{"codec_name": "vorbis",
      "sample_rate": "44100", "channels": 2, "bit_rate": "128000"}],
      "format": {"format_name": "ogg", "duration": "10.000000", "bit_rate": "89574"}})";
  const std::optional<TProbedAudio> got = ParseProbe(json);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->Format, "ogg");
  EXPECT_EQ(got->Codec, "vorbis");
  EXPECT_EQ(got->SampleRate, 44100);
  EXPECT_EQ(got->Channels, 2);
  EXPECT_EQ(got->BitRate, 128000);  // the stream's nominal rate, not the container's average
  EXPECT_DOUBLE_EQ(got->DurationSeconds, 10.0);
  // A file with no audio stream gives no result.
  EXPECT_FALSE(ParseProbe(R"({"streams": [], "format": {}})"));
  EXPECT_FALSE(ParseProbe("not json"));
}

}  // namespace
