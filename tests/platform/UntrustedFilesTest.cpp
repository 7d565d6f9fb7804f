// Files whose headers claim sound formats no real file has. Stock GStreamer
// dies of some of them (SIGFPE in its audio decoder base class); the player
// must refuse each with a message and go on. (The song's decoding for the
// waveform and the analysis runs in an ffmpeg child: tests/session.)
#include "HostileMedia.h"
#include "MediaPlayer.h"
#include "MediaProbe.h"
#include "TestFiles.h"
#include "gstFormatGuard.h"
#include "gstHandles.h"
#include "gstPlaybin.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>

using namespace std::chrono_literals;
using TVerdict = TMediaProbeResult::TVerdict;

namespace {

constexpr const char* FakeSink = "fakesink sync=true";
constexpr const char* BadFormat = "无法播放这个文件：它的声音格式无效（文件可能已损坏）。";
constexpr const char* Crashed = "无法播放这个文件：解码器读取它时崩溃了（文件可能已损坏）。";
constexpr const char* TooSlow = "无法播放这个文件：检查它用时过长。";
constexpr const char* NoProbe = "无法检查这个文件：找不到 chimora-probe 程序，请重新安装 Chimora。";

// AddressSanitizer takes the SIGFPE itself, reports it and aborts.
#if defined(__SANITIZE_ADDRESS__)
constexpr int DivisionByZero = SIGABRT;
#else
constexpr int DivisionByZero = SIGFPE;
#endif

struct THostile {
  const char* name;
  QByteArray bytes;
  const char* extension;
  // The format guard's message where it steps in; null where GStreamer
  // refuses the file itself (its message depends on which element speaks first).
  const char* message;
};

// How the answer is waited for: through the event loop (Answer), or on
// this thread (Finish).
enum class TWait { EventLoop, Blocking };

TMediaProbeResult Look(const std::string& program, const std::string& path,
                       std::chrono::milliseconds timeout, TWait wait = TWait::EventLoop) {
  TMediaProbe probe(program, timeout);
  probe.Look(path);
  if (wait == TWait::Blocking) return probe.Finish();
  std::optional<TMediaProbeResult> answer;
  int answers = 0;
  probe.Answer([&](TMediaProbeResult result) {
    ++answers;
    answer = std::move(result);
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30'000));
  EXPECT_EQ(answers, 1);
  return answer.value_or(TMediaProbeResult{});
}

void ExpectMessage(const EMediaPlayerError& error, const char* message) {
  if (message)
    EXPECT_EQ(std::string(error.what()), message);
  else
    EXPECT_NE(std::string(error.what()), "");
}

// Prerolls path in a bare playbin, as any GStreamer program would; exits 0 if
// that returns at all.
void PrerollWithStockPlaybin(const std::string& path) {
  gst_init(nullptr, nullptr);
  GstElement* playbin = gst_element_factory_make("playbin", nullptr);
  TGCharPtr uri(gst_filename_to_uri(path.c_str(), nullptr));
  g_object_set(playbin, "uri", uri.get(), "audio-sink",
               gst_element_factory_make("fakesink", nullptr), "video-sink",
               gst_element_factory_make("fakesink", nullptr), nullptr);
  gst_element_set_state(playbin, GST_STATE_PAUSED);
  gst_element_get_state(playbin, nullptr, nullptr, 10 * GST_SECOND);
  std::_Exit(0);
}

class UntrustedFilesTest : public testing::Test {
protected:
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    ASSERT_TRUE(MakeGoodFile(Path("good.ogg"), QStringLiteral("libvorbis")));
    ASSERT_TRUE(MakeGoodFile(Path("good.flac"), QStringLiteral("flac")));
    ASSERT_TRUE(WriteAll(Path("good.wav"), WavClaiming(44100, 2)));
  }
  static void TearDownTestSuite() { delete dir_; }

  static QString Path(const QString& name) { return dir_->filePath(name); }
  static std::string Write(const QString& name, const QByteArray& bytes) {
    EXPECT_TRUE(WriteAll(Path(name), bytes));
    return QFile::encodeName(Path(name)).toStdString();
  }
  static std::string Good() { return QFile::encodeName(Path("good.wav")).toStdString(); }

  // Each made once per test from the good files.
  static std::vector<THostile> Hostile() {
    const QByteArray ogg = ReadAll(Path("good.ogg"));
    const QByteArray flac = ReadAll(Path("good.flac"));
    return {
        {"vorbis at 4294967295 Hz", WithVorbisFormat(ogg, 0xffffffffu, 2), "ogg", BadFormat},
        {"vorbis at 2147483648 Hz", WithVorbisFormat(ogg, 0x80000000u, 2), "ogg", BadFormat},
        {"vorbis at 0 Hz", WithVorbisFormat(ogg, 0, 2), "ogg", nullptr},
        {"vorbis with no channels", WithVorbisFormat(ogg, 44100, 0), "ogg", BadFormat},
        {"wav at 0 Hz", WavClaiming(0, 2), "wav", nullptr},
        {"wav with no channels", WavClaiming(44100, 0), "wav", nullptr},
        {"wav at 536892962 Hz", WavClaiming(536892962, 2), "wav", BadFormat},
        {"wav with 200 channels", WavClaiming(44100, 200), "wav", BadFormat},
        {"flac at 0 Hz", WithFlacRate(flac, 0), "flac", nullptr},
    };
  }

  static inline QTemporaryDir* dir_ = nullptr;
};

// Shows that the fixture carries the fault: GStreamer 1.22 divides by the
// rate of these headers. Should this pass no more, the files show nothing.
TEST_F(UntrustedFilesTest, StockGStreamerDiesOfADamagedVorbisHeader) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const QByteArray ogg = ReadAll(Path("good.ogg"));
  for (const std::uint32_t rate : {0xffffffffu, 0x80000000u}) {
    SCOPED_TRACE(rate);
    const std::string path =
        Write(QStringLiteral("stock-%1.ogg").arg(rate), WithVorbisFormat(ogg, rate, 2));
    EXPECT_EXIT(PrerollWithStockPlaybin(path), testing::KilledBySignal(DivisionByZero), "");
  }
}

TEST_F(UntrustedFilesTest, OpenRefusesEachWithAMessageAndThePlayerGoesOn) {
  TMediaPlayer player(FakeSink);
  player.SetFileName(Good());
  player.Open();
  for (const THostile& c : Hostile()) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.bytes.isEmpty());
    player.SetFileName(Write(QStringLiteral("%1.%2").arg(c.name, c.extension), c.bytes));
    try {
      player.Open();
      ADD_FAILURE() << "Open did not throw";
    } catch (const EMediaPlayerError& e) {
      ExpectMessage(e, c.message);
    }
    EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
    EXPECT_EQ(player.Length(), 0);

    player.SetFileName(Good());
    player.Open();
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    EXPECT_NEAR(player.Length(), 1000, 2);
  }
}

// The second wall, for a playbin without the probe's look first: the same
// files end the pipeline with an error, never the process.
TEST_F(UntrustedFilesTest, InProcessThePlaybinRefusesEach) {
  ASSERT_FALSE(EnsureGstInit());
  for (const THostile& c : Hostile()) {
    SCOPED_TRACE(c.name);
    const std::string path = Write(QStringLiteral("in-%1.%2").arg(c.name, c.extension), c.bytes);
    try {
      TGstPlaybin file(path, AdoptElement(gst_element_factory_make("fakesink", nullptr)), 10s);
      ADD_FAILURE() << "the playbin opened it";
    } catch (const EMediaPlayerError& e) {
      ExpectMessage(e, c.message);
    }
  }
}

// chimora-probe itself, as the player runs it.
TEST_F(UntrustedFilesTest, TheProbeTellsTheSoundOfAGoodFileAndRefusesABadOne) {
  const std::string probe = FindMediaProbe();
  ASSERT_FALSE(probe.empty()) << "CHIMORA_PROBE names this build's chimora-probe";
  TMediaProbeResult good = Look(probe, Good(), 10s);
  EXPECT_EQ(good.verdict, TVerdict::Playable) << good.message;
  EXPECT_EQ(good.rate, 44100);
  EXPECT_EQ(good.channels, 2);
  EXPECT_EQ(good.duration, 1000ms);

  const QByteArray bad = WithVorbisFormat(ReadAll(Path("good.ogg")), 0xffffffffu, 2);
  TMediaProbeResult refused = Look(probe, Write("probe-bad.ogg", bad), 10s);
  EXPECT_EQ(refused.verdict, TVerdict::Failed);
  EXPECT_EQ(refused.message, BadFormat);
}

// What the player makes of each way a probe can end, with a stand-in probe
// that does as the file says.
TEST_F(UntrustedFilesTest, AChildThatDiesHangsOrTellsAFormatOutOfRangeRefusesTheFile) {
  struct Case {
    const char* name;
    const char* script;
    TVerdict verdict;
    std::string message;
    std::optional<int> rate = {}, channels = {};
  };
  const Case cases[] = {
      {"killed by a signal", "crash", TVerdict::Unsafe, Crashed},
      {"hangs", "hang", TVerdict::Unsafe, TooSlow},
      {"rate 0", "answer 0\nrate=0\nchannels=2\n", TVerdict::Unsafe, BadFormat},
      {"rate past int", "answer 0\nrate=4294967295\nchannels=2\n", TVerdict::Unsafe, BadFormat},
      {"800 kHz", "answer 0\nrate=800000\nchannels=2\n", TVerdict::Unsafe, BadFormat},
      {"65 channels", "answer 0\nrate=44100\nchannels=65\n", TVerdict::Unsafe, BadFormat},
      {"a rate without channels", "answer 0\nrate=44100\n", TVerdict::Unsafe, BadFormat},
      {"exits 3", "answer 3\n", TVerdict::Unsafe, Crashed},
      {"GStreamer's error", "answer 1\nerror=Resource not found.\n", TVerdict::Failed,
       "Resource not found."},
      {"no sound at all", "answer 0\nduration=5000\n", TVerdict::Playable, ""},
      {"768 kHz, 64 channels", "answer 0\nrate=768000\nchannels=64\n", TVerdict::Playable, "",
       768000, 64},
      {"1 Hz, 1 channel", "answer 0\nrate=1\nchannels=1\n", TVerdict::Playable, "", 1, 1},
  };
  for (const TWait wait : {TWait::EventLoop, TWait::Blocking})
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      SCOPED_TRACE(wait == TWait::EventLoop ? "through the event loop" : "blocking");
      const std::string path = Write(QStringLiteral("script-%1").arg(c.name), c.script);
      const auto start = std::chrono::steady_clock::now();
      const TMediaProbeResult result = Look(FAKE_PROBE, path, 300ms, wait);
      EXPECT_LT(std::chrono::steady_clock::now() - start, 300ms + ProbeGrace + 1s);
      EXPECT_EQ(result.verdict, c.verdict);
      EXPECT_EQ(result.message, c.message);
      EXPECT_EQ(result.rate, c.rate);
      EXPECT_EQ(result.channels, c.channels);
    }
}

// The path goes over as bytes, and the child runs under its limits.
TEST_F(UntrustedFilesTest, TheChildGetsThePathsBytesAndItsLimits) {
  const std::string path = QFile::encodeName(Path("")).toStdString() + "歌 \xe9\xff.ogg";
  std::ofstream(path, std::ios::binary) << "answer 0\n";
  EXPECT_EQ(Look(FAKE_PROBE, path, 2500ms).verdict, TVerdict::Playable);
  std::ifstream file(path + ".seen", std::ios::binary);
  const std::string seen{std::istreambuf_iterator<char>(file), {}};
  EXPECT_NE(seen.find("args=--timeout-ms=2500 -\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\npath=" + path), std::string::npos) << seen;
  EXPECT_NE(seen.find("\ndeath-signal=9\n"), std::string::npos) << seen;
  if (ProbeLimitsAddressSpace) {
    EXPECT_NE(seen.find("\naddress-space=1073741824\n"), std::string::npos) << seen;
  }
}

// Without its probe the player opens nothing; a probe that dies refuses the file.
TEST_F(UntrustedFilesTest, OpenFailsWhenTheProbeIsMissingOrDies) {
  const std::string real = FindMediaProbe();
  struct Case {
    const char* name;
    std::string probe, message;
  };
  const Case cases[] = {
      {"missing", Path("none/chimora-probe").toStdString(), NoProbe},
      {"not executable", Write("plain-file", "answer 0\n"), NoProbe},
      {"killed by a signal", FAKE_PROBE, Crashed},
  };
  TMediaPlayer player(FakeSink);
  const std::string crashing = Write("crash.wav", "crash\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setenv("CHIMORA_PROBE", c.probe.c_str(), 1);
    player.SetFileName(crashing);
    try {
      player.Open();
      ADD_FAILURE() << "Open did not throw";
    } catch (const EMediaPlayerError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
  }
  setenv("CHIMORA_PROBE", real.c_str(), 1);
  player.SetFileName(Good());
  player.Open();
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
}

}  // namespace
