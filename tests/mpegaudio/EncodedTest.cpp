// Files made by real encoders, measured against ffprobe.
#include "Fixtures.h"
#include "MPGTools.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// lame's command line for turning from into to.
std::vector<std::string> Lame(const std::vector<std::string>& options, const std::string& from,
                              const std::string& to) {
  std::vector<std::string> argv{"lame", "--silent"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {from, to});
  return argv;
}

// ffmpeg's command line for a PNG of random pixels (it hardly compresses).
std::vector<std::string> NoisePicture(const std::string& size, const std::string& path) {
  // geq draws each colour channel of each pixel from its own random stream, so the PNG hardly
  // shrinks. 400x300 pixels give more than the 200000 bytes the cover test asks for.
  const std::string noise = "nullsrc=s=" + size + ",geq=random(1)*255:random(2)*255:random(3)*255";
  return {"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i", noise, "-frames:v", "1", path};
}

class Encoded : public ::testing::Test {
protected:
  // Runs once for the whole suite: a 20 s, 440 Hz stereo sine at 44100 Hz, the common input every
  // test encodes from. Dir is static, so all encoded files sit beside this source.
  static void SetUpTestSuite() {
    Dir = new TTempDir;
    ASSERT_TRUE(RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=44100:duration=20", "-ac", "2",
                            Dir->File("source.wav")}))
        << "ffmpeg could not make the source sound";
  }
  static void TearDownTestSuite() {
    delete Dir;
    Dir = nullptr;
  }

  // ffprobe prints the container duration in seconds as a bare number. atof turns an empty or
  // failed answer into 0, which the callers' 1 s tolerance then rejects.
  static double ProbedDuration(const std::string& file) {
    const TCommandResult probe = Capture(
        {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file});
    EXPECT_EQ(probe.exitCode, 0) << "ffprobe failed on " << file;
    return std::atof(probe.output.c_str());
  }

  void Analyse(const std::string& file) {
    audio.OnError = nullptr;
    audio.AutoLoad = false;
    audio.SetFileName(file);
    ASSERT_EQ(audio.Analyse(), 0) << audio.ErrorText();
  }

  static TTempDir* Dir;
  TMPEGAudio audio;
};

TTempDir* Encoded::Dir = nullptr;

// Version is 1, 2 or 3 for MPEG 1, 2 and 2.5. The resampled output rate decides it: 22.05 kHz
// gives MPEG 2, while 8 or 11.025 kHz give MPEG 2.5. A BitRate of -1 marks VBR.
TEST_F(Encoded, DurationsMatchFfprobe) {
  const struct {
    const char* name;
    std::vector<std::string> lameOptions;
    std::uint8_t version;
    std::uint8_t mode;
    bool vbr;
  } cases[] = {
      {"cbr", {"-b", "128"}, 1, 1, false},
      {"vbr with Xing", {"-V", "4"}, 1, 1, true},
      {"mpeg2 vbr", {"-V", "5", "--resample", "22.05"}, 2, 1, true},
      {"mpeg2.5 cbr", {"-b", "16", "--resample", "8"}, 3, 1, false},
      {"mpeg2.5 vbr", {"-V", "6", "--resample", "11.025"}, 3, 1, true},
      {"mono", {"-m", "m", "-b", "64"}, 1, 3, false},
      {"mono vbr", {"-m", "m", "-V", "2"}, 1, 3, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Dir->File(std::string(c.name) + ".mp3");
    ASSERT_TRUE(RunCommand(Lame(c.lameOptions, Dir->File("source.wav"), file)));
    Analyse(file);
    EXPECT_NEAR(audio.Info.Duration, ProbedDuration(file), 1.0);
    EXPECT_EQ(audio.Info.Version, c.version);
    EXPECT_EQ(audio.Info.Layer, 3);
    // Mode 1, joint stereo, is what the two-channel source gets; 3, single channel, comes from "-m
    // m".
    EXPECT_EQ(audio.Info.Mode, c.mode);
    EXPECT_EQ(audio.Info.BitRate == -1, c.vbr);
  }
}

// The track number needs the ID3v1.1 form of the tag. The genre is stored as a number that
// GenreText must turn back into "Rock".
TEST_F(Encoded, ID3v1WrittenByTheEncoder) {
  const std::string file = Dir->File("tagged.mp3");
  ASSERT_TRUE(RunCommand(
      Lame({"-b", "128", "--id3v1-only", "--tt", "Ring", "--ta", "Chimora", "--tl", "First Album",
            "--ty", "2024", "--tc", "made by lame", "--tn", "7", "--tg", "Rock"},
           Dir->File("source.wav"), file)));
  Analyse(file);
  EXPECT_NEAR(audio.Info.Duration, ProbedDuration(file), 1.0);
  EXPECT_TRUE(audio.HasTag());
  EXPECT_EQ(audio.Info.Title, "Ring");
  EXPECT_EQ(audio.Info.Artist, "Chimora");
  EXPECT_EQ(audio.Info.Album, "First Album");
  EXPECT_EQ(audio.Info.Year, "2024");
  EXPECT_EQ(audio.Info.Comment, "made by lame");
  EXPECT_EQ(audio.Info.Track, 7);
  EXPECT_EQ(audio.GenreText(), "Rock");
}

// A cover picture of some hundred kilobytes in an ID3v2 tag, as music shops
// and rippers write them: counted as audio it would add tens of seconds.
TEST_F(Encoded, CoverPictureIsNotCountedAsAudio) {
  const std::string cover = Dir->File("cover.png");
  const std::string file = Dir->File("cover.mp3");
  ASSERT_TRUE(RunCommand(NoisePicture("400x300", cover)));
  ASSERT_TRUE(RunCommand({"ffmpeg",
                          "-nostdin",
                          "-v",
                          "error",
                          "-i",
                          Dir->File("source.wav"),
                          "-i",
                          cover,
                          "-map",
                          "0:a",
                          "-map",
                          "1:v",
                          "-c:a",
                          "libmp3lame",
                          "-b:a",
                          "128k",
                          "-c:v",
                          "copy",
                          "-id3v2_version",
                          "3",
                          "-disposition:v",
                          "attached_pic",
                          file}));
  // "-c:v copy" puts the picture bytes into the tag unchanged, so the first frame must lie past
  // coverSize. Being equal to ID3v2Size means the scan starts right after the tag.
  const auto coverSize = static_cast<std::int32_t>(std::filesystem::file_size(cover));
  ASSERT_GT(coverSize, 200000);
  Analyse(file);
  EXPECT_GT(audio.FirstFramePos, coverSize);
  EXPECT_EQ(audio.FirstFramePos, audio.Info.ID3v2Size);
  // Reading 128 kbit/s from the frame found shows it is real audio, not a sync pattern inside the
  // picture.
  EXPECT_EQ(audio.Info.BitRate, 128);
  EXPECT_NEAR(audio.Info.Duration, ProbedDuration(file), 1.0);
}

// Seconds of sound a full decode of the file gives.
double DecodedSeconds(const std::string& file) {
  // Quiet: streams that change their rate make the raw muxer complain.
  const TRun run = RunProgram({"ffmpeg", "-nostdin", "-v", "quiet", "-i", file, "-vn", "-ac", "1",
                               "-ar", "44100", "-f", "s16le", "-"});
  EXPECT_EQ(run.exitCode, 0) << "ffmpeg could not decode " << file;
  // Mono signed 16-bit samples at 44100 Hz take 2 bytes each, so 10 s of sound is 882000 bytes.
  // "-vn" keeps a cover picture out of the decode.
  return static_cast<double>(run.out.size()) / 2 / 44100;
}

// Files whose record misleads, or could: the measured time follows the audio.
TEST_F(Encoded, MeasuredTimesMatchAFullDecode) {
  const std::string source = Dir->File("source.wav");
  const std::string other = Dir->File("other.wav");
  ASSERT_TRUE(RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                          "sine=frequency=300:sample_rate=44100:duration=10", "-ac", "2", other}));
  const std::string cover = Dir->File("cover300k.png");
  ASSERT_TRUE(RunCommand(NoisePicture("480x260", cover)));
  auto lame = [&](const std::vector<std::string>& options, const std::string& from,
                  const std::string& name) {
    EXPECT_TRUE(RunCommand(Lame(options, from, Dir->File(name))));
    return Dir->File(name);
  };
  const std::string vbr = lame({"-V", "4"}, source, "m-vbr.mp3");
  const std::string truncated = Dir->File("m-truncated.mp3");
  TBytes head = ReadFile(vbr);
  // The first third of the VBR file still holds its Xing header, which counts the frames of all 20
  // s, so only walking the frames gives the shorter time.
  head.resize(std::filesystem::file_size(vbr) / 3);
  WriteFile(truncated, head);
  const std::string rateChange = Dir->File("m-rate-change.mp3");
  // "-t" leaves out lame's Xing/Info frame, so the joined file has no header. A 32 kbit/s start
  // would stretch an estimate from the file length far past the 30 s the two parts hold.
  WriteFile(rateChange, ReadFile(lame({"-t", "-b", "32"}, source, "m-32.mp3")) +
                            ReadFile(lame({"-t", "-b", "320"}, other, "m-320.mp3")));
  const std::string sampleRateChange = Dir->File("m-sample-rate-change.mp3");
  // Both parts are 128 kbit/s, and only the sample rate switches from 44.1 to 48 kHz. The estimate
  // from the record stays within a second, but the frame walk must still cross the switch.
  WriteFile(sampleRateChange,
            ReadFile(lame({"-t", "-b", "128"}, source, "m-44.mp3")) +
                ReadFile(lame({"-t", "-b", "128", "--resample", "48"}, other, "m-48.mp3")));
  const std::string covered = Dir->File("m-info-cover.mp3");
  // Copies lame's CBR file, Info frame included, behind an ID3v2.3 tag carrying the picture. The
  // analyser has to skip over the tag to reach the Info frame.
  ASSERT_TRUE(RunCommand({"ffmpeg", "-nostdin", "-v", "error", "-i",
                          lame({"-b", "128"}, source, "m-info.mp3"), "-i", cover, "-map", "0:a",
                          "-map", "1:v", "-c", "copy", "-id3v2_version", "3", "-disposition:v",
                          "attached_pic", covered}));
  ASSERT_GT(std::filesystem::file_size(cover), 300000u);
  // Fraunhofer's VBRI header, built: 400 silent frames after the header frame.
  const std::string vbri = Dir->File("m-vbri.mp3");
  // 417 × 401 bytes: the header frame plus 400 silent ones. The VBRI fields follow the 4-byte
  // header and 32 zero bytes: version 1, delay 0x0240 (576), quality 75, then the byte count at 46
  // and 400 frames at 50, so 400 × 1152 / 44100 ≈ 10.4 s.
  TBytes bytes = FrameStream(Mpeg1Layer3Header, 417, 417 * 401);
  Put(bytes, 36, {'V', 'B', 'R', 'I', 0, 1, 0x02, 0x40, 0, 75});
  PutBigEndian32(bytes, 46, static_cast<std::uint32_t>(bytes.size()));
  PutBigEndian32(bytes, 50, 400);
  WriteFile(vbri, bytes);

  const struct {
    const char* name;
    std::string file;
    TMeasuredBy by;
    bool truncated;
    bool recordFar;  // the record alone would mislead
  } cases[] = {
      {"xing vbr", vbr, TMeasuredBy::Xing, false, false},
      {"xing vbr cut off", truncated, TMeasuredBy::Frames, true, true},
      {"bit rate changes after the second frame", rateChange, TMeasuredBy::Frames, false, true},
      {"sample rate changes", sampleRateChange, TMeasuredBy::Frames, false, false},
      {"lame info cbr behind a 300 KB cover", covered, TMeasuredBy::Info, false, false},
      {"vbri", vbri, TMeasuredBy::VBRI, false, false},
  };
  // Each file must report which source gave its time and whether it was cut short, and it must
  // agree with a full decode within 1 s. FarFromRecord must flag only the cases where the
  // header-based Duration strays.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Analyse(c.file);
    const TMeasuredDuration& measured = audio.Measured();
    EXPECT_EQ(measured.By, c.by);
    EXPECT_EQ(measured.Truncated, c.truncated);
    EXPECT_NEAR(measured.Milliseconds / 1000.0, DecodedSeconds(c.file), 1.0);
    EXPECT_EQ(FarFromRecord(audio.Info.Duration, measured), c.recordFar);
  }
}

}  // namespace
