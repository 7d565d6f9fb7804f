// The real player on small generated files, with a clock-driven fake sink.
#include "AudioFiles.h"
#include "MediaPlayer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <thread>

// Readable failures: modes print as their numbers.
inline void PrintTo(TMPModes mode, std::ostream* os) { *os << static_cast<int>(mode); }

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// With sync=true the sink plays at the pipeline clock's pace, so playback can be timed against the
// wall clock.
constexpr const char* FakeSink = "fakesink sync=true";

// The player hears of the end of playback through the event loop, which
// turns here while the test waits; returns how long it took.
std::chrono::milliseconds WaitForMode(const TMediaPlayer& player, TMPModes mode,
                                      std::chrono::milliseconds limit = 5s) {
  // The result of qWaitFor is dropped; callers check the mode themselves and use the time taken.
  const auto start = Clock::now();
  (void)QTest::qWaitFor([&] { return player.Mode() == mode; }, static_cast<int>(limit.count()));
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Playback runs on the clock: since Play it has moved at most as far as real
// time did, and not much less (the pipeline takes a moment to start).
void ExpectPlayedFrom(const TMediaPlayer& player, int from, Clock::time_point played) {
  const int position = player.Position();
  const auto elapsed = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - played).count());
  EXPECT_EQ(player.Mode(), TMPModes::mpPlaying);
  // The upper bound allows 20 ms ahead of elapsed time, and the lower bound allows 150 ms for
  // startup. From 500 after 200 ms, for example, the position must lie between 550 and 720.
  EXPECT_LE(position, from + elapsed + 20);
  EXPECT_GE(position, from + elapsed - 150);
}

// Each test gets its own fixture folder and a player built on the fake sink.
class MediaPlayerTest : public testing::Test {
protected:
  void OpenFile(const std::string& path) {
    player.SetFileName(path);
    player.Open();
    // The time format is set after Open, so the lengths and positions read afterwards are in
    // milliseconds.
    player.SetTimeFormat(TMPTimeFormats::tfMilliseconds);
  }

  TAudioFiles files;
  TMediaPlayer player{FakeSink};
};

// Before any Open, each call leaves the player in mpNotReady with zero position and length.
TEST_F(MediaPlayerTest, WithNoFileOpenEveryCallIsHarmless) {
  player.SetTimeFormat(TMPTimeFormats::tfMilliseconds);
  player.SetStartPos(1000);
  player.SetEndPos(2000);
  player.Play();
  player.SetPosition(500);
  player.Stop();
  EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
  EXPECT_EQ(player.Position(), 0);
  EXPECT_EQ(player.Length(), 0);
}

TEST_F(MediaPlayerTest, OpenGivesLengthStoppedAtZero) {
  struct Case {
    const char* name;
    std::string path;
    int length, tolerance;
  };
  // WAV lengths must match within 2 ms. MP3 lengths get 60 ms for encoder delay and padding, and
  // the file without a Xing header has no frame count to read its length from.
  const Case cases[] = {
      {"wav 3 s", files.Wav(3), 3000, 2},
      {"wav 12.9 s", files.Wav(12.9), 12900, 2},
      {"mp3 3 s", files.Mp3(3), 3000, 60},
      {"mp3 3 s without Xing header", files.Mp3WithoutXing(3), 3000, 60},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFile(c.path);
    EXPECT_EQ(player.FileName(), c.path);
    EXPECT_NEAR(player.Length(), c.length, c.tolerance);
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    EXPECT_EQ(player.Position(), 0);
  }
}

// The type comes from the content: a renamed file keeps its own.
TEST_F(MediaPlayerTest, OpenTellsWhatTheFileHolds) {
  struct Case {
    const char* name;
    std::string path;
    std::string typeName;
    bool mpegAudio;
  };
  const Case cases[] = {
      {"wav named .mp3", files.CopyAs(files.Wav(3), "wav.mp3"), "audio/x-wav", false},
      {"m4a named .mp3", files.CopyAs(files.M4a(3), "m4a.mp3"), "audio/x-m4a", false},
      {"mp3", files.Mp3(3), "audio/mpeg", true},
      {"mp3 behind an ID3v2 tag", files.Mp3WithID3v2(3), "audio/mpeg", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenFile(c.path);
    const std::string type = player.MediaType();
    // Only the text before the first comma is compared, since the rest of the type string carries
    // further fields.
    EXPECT_EQ(type.substr(0, type.find(',')), c.typeName) << type;
    EXPECT_EQ(IsMpegAudioType(type), c.mpegAudio) << type;
  }
  player.SetFileName(files.Text());
  // A failed Open leaves the media type empty.
  EXPECT_THROW(player.Open(), EMediaPlayerError);
  EXPECT_EQ(player.MediaType(), "");
}

TEST(MediaType, MpegAudioIsVersionOneOfAudioMpeg) {
  // True only for audio/mpeg with mpegversion exactly 1. Version 4 must not match, 12 must not
  // match as a longer number starting with 1, and audio/mpegx must not pass as audio/mpeg.
  const std::pair<const char*, bool> cases[] = {
      {"audio/mpeg, mpegversion=(int)1, layer=(int)3, rate=(int)44100", true},
      {"audio/mpeg, mpegversion=(int)1", true},
      {"audio/mpeg, mpegversion=(int)4, stream-format=(string)adts", false},  // AAC
      {"audio/mpeg, mpegversion=(int)12", false},
      {"audio/mpeg", false},
      {"audio/mpegx, mpegversion=(int)1", false},
      {"audio/x-wav", false},
      {"", false},
  };
  for (const auto& [type, mpegAudio] : cases) EXPECT_EQ(IsMpegAudioType(type), mpegAudio) << type;
}

TEST_F(MediaPlayerTest, FailedOpenCarriesGStreamersMessageAndLeavesNoFileOpen) {
  struct Case {
    const char* name;
    std::string path, message;
  };
  const Case cases[] = {
      {"text file", files.Text(), "Could not determine type of stream."},
      {"missing file", files.Missing(), "Resource not found."},
  };
  const std::string good = files.Wav(3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a good file that is playing, so the failed Open must also stop that
    // playback and close the file.
    OpenFile(good);
    player.Play();
    player.SetFileName(c.path);
    try {
      player.Open();
      ADD_FAILURE() << "Open did not throw";
    } catch (const EMediaPlayerError& e) {
      // The exception carries GStreamer's message, compared in full.
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
    EXPECT_EQ(player.Position(), 0);
    EXPECT_EQ(player.Length(), 0);
    // Play with no file open is ignored, and the mode stays mpNotReady.
    player.Play();
    EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);

    OpenFile(good);
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    EXPECT_NEAR(player.Length(), 3000, 2);
  }
}

TEST_F(MediaPlayerTest, SelectionPlaysByItselfToEndPosThenNextPlayGoesOn) {
  for (const std::string& path : {files.Wav(5), files.Mp3(5)}) {
    SCOPED_TRACE(path);
    OpenFile(path);
    // A 2000 to 3000 ms selection should stop by itself after about one second.
    player.SetStartPos(2000);
    player.SetEndPos(3000);
    player.Play();
    EXPECT_EQ(player.Mode(), TMPModes::mpPlaying);
    const auto took = WaitForMode(player, TMPModes::mpStopped);
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    // At least 800 ms rules out a jump straight to the end position.
    EXPECT_GE(took, 800ms) << "plays in real time";
    EXPECT_NEAR(player.Position(), 3000, 50);

    // The end position held for that one Play only.
    const int from = player.Position();
    const auto played = Clock::now();
    // A second Play without new positions plays on past 3000 rather than stopping there again.
    player.Play();
    std::this_thread::sleep_for(300ms);
    ExpectPlayedFrom(player, from, played);
    player.Stop();
  }
}

TEST_F(MediaPlayerTest, PositionMovesWhilePlayingAndStopKeepsIt) {
  OpenFile(files.Wav(3));
  player.SetStartPos(500);
  const auto played = Clock::now();
  player.Play();
  std::this_thread::sleep_for(200ms);
  ExpectPlayedFrom(player, 500, played);
  std::this_thread::sleep_for(400ms);
  ExpectPlayedFrom(player, 500, played);
  const int later = player.Position();

  player.Stop();
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
  const int stoppedAt = player.Position();
  // Stop keeps the position reached, which may be slightly past the last reading but never before
  // it.
  EXPECT_GE(stoppedAt, later);
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(player.Position(), stoppedAt);
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
}

TEST_F(MediaPlayerTest, PositionWriteMovesTheStoppedPlayerAndPlayGoesOnFromThere) {
  OpenFile(files.Wav(3));
  // A seek while stopped moves the position and leaves the mode stopped.
  player.SetPosition(1500);
  EXPECT_NEAR(player.Position(), 1500, 5);
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);

  const auto played = Clock::now();
  player.Play();
  std::this_thread::sleep_for(300ms);
  ExpectPlayedFrom(player, 1500, played);
}

TEST_F(MediaPlayerTest, PlayAfterTheEndStartsFromTheBeginning) {
  OpenFile(files.Wav(3));
  player.SetPosition(2700);
  player.Play();
  WaitForMode(player, TMPModes::mpStopped);
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
  EXPECT_NEAR(player.Position(), 3000, 50);

  // Playback had stopped at the end, so this Play restarts from zero: the position is under 1000
  // after 200 ms.
  player.Play();
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(player.Mode(), TMPModes::mpPlaying);
  EXPECT_LT(player.Position(), 1000);
}

TEST_F(MediaPlayerTest, PositionsOutsideTheFileFailSilently) {
  struct Case {
    const char* name;
    std::optional<int> start, end;
  };
  // Each case sets only the positions it names and then calls Play. Every case must leave the
  // player stopped at 1000 ms.
  const Case cases[] = {
      {"start past the end", 10000, {}},     {"end past the end", 1000, 10000},
      {"end only, past the end", {}, 10000}, {"negative start", -1000, {}},
      {"end before start", 2000, 1000},
  };
  OpenFile(files.Wav(3));
  player.SetPosition(1000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.start) player.SetStartPos(*c.start);
    if (c.end) player.SetEndPos(*c.end);
    player.Play();
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    EXPECT_NEAR(player.Position(), 1000, 5);
  }
  // Seeks past the end or to a negative position are ignored as well.
  player.SetPosition(10000);
  player.SetPosition(-1);
  EXPECT_NEAR(player.Position(), 1000, 5);

  // Nothing was left over for the next Play.
  const auto played = Clock::now();
  player.Play();
  std::this_thread::sleep_for(200ms);
  ExpectPlayedFrom(player, 1000, played);
}

TEST_F(MediaPlayerTest, OpenWhilePlayingEndsThatPlayback) {
  OpenFile(files.Wav(5));
  player.Play();
  std::this_thread::sleep_for(200ms);
  // Opening a new file during playback ends it, and the new file stands stopped at zero.
  OpenFile(files.Wav(3));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
  EXPECT_EQ(player.Position(), 0);
  EXPECT_NEAR(player.Length(), 3000, 2);
}

TEST_F(MediaPlayerTest, PathWithSpacesQuotesAndChineseCharacters) {
  // The subfolder and name hold spaces, '#', '%', quotes and '?', all of which need escaping in a
  // URI.
  const std::string path = files.CopyAs(files.Wav(3), "我的 音乐/铃声 #1 100% \"it's\" ?.wav");
  OpenFile(path);
  EXPECT_NEAR(player.Length(), 3000, 2);
  player.SetStartPos(2700);
  player.Play();
  WaitForMode(player, TMPModes::mpStopped);
  EXPECT_NEAR(player.Position(), 3000, 50);
}

// Nothing calls the player while it plays to the end: it learns of the end
// through the event loop alone.
TEST_F(MediaPlayerTest, TheEndOfPlaybackComesThroughTheEventLoop) {
  OpenFile(files.Wav(3));
  player.SetStartPos(2500);
  player.Play();
  // qWait turns the event loop without calling the player, and 1500 ms covers the 500 ms left to
  // play.
  QTest::qWait(1500);
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
  EXPECT_NEAR(player.Position(), 3000, 50);
}

// What OpenAsync hands its done, and when.
class OpenAsyncTest : public MediaPlayerTest {
protected:
  struct TDone {
    int calls = 0;
    std::optional<std::string> error;
  };

  // The callback holds a reference to done, so done must outlive any call that could still come.
  IMediaPlayer::TOpenDone Record(TDone& done) {
    return [&done](std::optional<std::string> error) {
      ++done.calls;
      done.error = std::move(error);
    };
  }

  // Waits for done's first call and a little longer, for a second one.
  static void Wait(const TDone& done, std::chrono::milliseconds limit = 20s) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.calls > 0; }, static_cast<int>(limit.count())));
    // The extra 50 ms lets a second, unwanted call to done show up before the count is checked.
    QTest::qWait(50);
    EXPECT_EQ(done.calls, 1);
  }

  // Writes the given text into a file of that name. The fake probe takes its first line as the
  // command to follow.
  std::string Script(const std::string& name, const std::string& text) {
    const std::string path = files.CopyAs(files.Text(), name);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    return path;
  }

  // Runs with the stand-in probe, and the build's again afterwards.
  struct TFakeProbe {
    // Saves CHIMORA_PROBE and points it at the fake probe while this object lives. The destructor
    // writes the saved value back.
    TFakeProbe() : real(std::getenv("CHIMORA_PROBE")) { setenv("CHIMORA_PROBE", FAKE_PROBE, 1); }
    ~TFakeProbe() { setenv("CHIMORA_PROBE", real.c_str(), 1); }
    std::string real;
  };
};

TEST_F(OpenAsyncTest, OpensLaterThroughTheEventLoop) {
  const std::string cases[] = {files.Wav(3), files.Mp3WithoutXing(3)};
  // A file is playing when the first OpenAsync starts, to show that the old file closes at once.
  OpenFile(files.Wav(2));
  player.Play();
  for (const std::string& path : cases) {
    SCOPED_TRACE(path);
    TDone done;
    player.SetFileName(path);
    player.OpenAsync(Record(done));
    // OpenAsync never calls done before it returns.
    EXPECT_EQ(done.calls, 0);
    // The file before is closed at once.
    EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
    EXPECT_EQ(player.Length(), 0);
    Wait(done);
    EXPECT_EQ(done.error, std::nullopt);
    EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
    EXPECT_EQ(player.Position(), 0);
    EXPECT_NEAR(player.Length(), 3000, 60);
    EXPECT_EQ(player.MediaType().substr(0, 5), "audio");
  }
  player.SetStartPos(2700);
  player.Play();
  // Playing from 2700 to the end takes at least 200 ms.
  EXPECT_GE(WaitForMode(player, TMPModes::mpStopped), 200ms);
  EXPECT_NEAR(player.Position(), 3000, 60);
}

// Each with the text Open would have thrown; the player is left with no
// file open and opens the next one.
TEST_F(OpenAsyncTest, ReportsEachFailureAsOpenWould) {
  TFakeProbe fake;
  struct Case {
    const char* name;
    std::string path, probe, error;
  };
  const std::string real = fake.real;
  const Case cases[] = {
      {"text file", files.Text(), real, "Could not determine type of stream."},
      {"missing file", files.Missing(), real, "Resource not found."},
      {"probe crashed", Script("crash.wav", "crash\n"), FAKE_PROBE,
       "无法播放这个文件：解码器读取它时崩溃了（文件可能已损坏）。"},
      {"format out of range", Script("wide.wav", "answer 0\nrate=44100\nchannels=65\n"), FAKE_PROBE,
       "无法播放这个文件：它的声音格式无效（文件可能已损坏）。"},
      {"no probe", files.Wav(3), files.Missing(),
       "无法检查这个文件：找不到 chimora-probe 程序，请重新安装 Chimora。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The good file is opened with the real probe, and the variable is switched afterwards, so
    // only the asynchronous open uses the case's probe.
    setenv("CHIMORA_PROBE", real.c_str(), 1);
    OpenFile(files.Wav(3));
    setenv("CHIMORA_PROBE", c.probe.c_str(), 1);
    TDone done;
    player.SetFileName(c.path);
    player.OpenAsync(Record(done));
    Wait(done);
    EXPECT_EQ(done.error, c.error);
    EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
    EXPECT_EQ(player.Length(), 0);
  }
  setenv("CHIMORA_PROBE", real.c_str(), 1);
  TDone done;
  // After all the failures, an ordinary asynchronous open with the real probe still succeeds.
  player.SetFileName(files.Wav(2));
  player.OpenAsync(Record(done));
  Wait(done);
  EXPECT_EQ(done.error, std::nullopt);
  EXPECT_NEAR(player.Length(), 2000, 2);
}

// A probe that never answers ends the open when its time is up.
TEST_F(OpenAsyncTest, AnOpenThatTakesTooLongFails) {
  TFakeProbe fake;
  player.SetOpenTimeout(300ms);
  TDone done;
  player.SetFileName(Script("hang.wav", "hang\n"));
  // The hanging probe never answers, so only the 300 ms timeout can end the open. The check bounds
  // how long past that limit the end may take.
  const auto start = Clock::now();
  player.OpenAsync(Record(done));
  Wait(done);
  EXPECT_LT(Clock::now() - start, 300ms + 2s + 1s);
  EXPECT_EQ(done.error, "无法播放这个文件：检查它用时过长。");
  EXPECT_EQ(player.Mode(), TMPModes::mpNotReady);
}

// Only the last open is told; the player's end tells none.
TEST_F(OpenAsyncTest, ALaterOpenOrThePlayersEndCancelsOneUnderWay) {
  TDone first, second, third;
  player.SetFileName(files.Mp3(5));
  player.OpenAsync(Record(first));
  player.SetFileName(files.Wav(3));
  // The second OpenAsync cancels the first, whose done must never be called.
  player.OpenAsync(Record(second));
  Wait(second);
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(second.error, std::nullopt);
  EXPECT_NEAR(player.Length(), 3000, 2);

  // Open cancels one under way too.
  player.SetFileName(files.Mp3(5));
  player.OpenAsync(Record(first));
  player.SetFileName(files.Wav(2));
  // A synchronous Open also cancels an OpenAsync that is under way.
  player.Open();
  EXPECT_NEAR(player.Length(), 2000, 2);
  {
    // going is destroyed while its open is still under way, so third must never be called.
    TMediaPlayer going(FakeSink);
    going.SetFileName(files.Wav(3));
    going.OpenAsync(Record(third));
    QTest::qWait(20);
  }
  // 200 ms of event loop gives any late callback its chance to run before the counts are checked.
  QTest::qWait(200);
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(third.calls, 0);
}

// Here that is whatever the machine has: a sound server, or none and the silent stand-in.
TEST(MediaPlayerDesktopOutput, PlaysInRealTimeWithOrWithoutASoundServer) {
  TAudioFiles files;
  // Built without a sink description, unlike the fixture's player on the fake sink.
  TMediaPlayer player;
  player.SetFileName(files.Wav(3));
  player.Open();
  player.SetStartPos(2000);
  player.Play();
  const auto took = WaitForMode(player, TMPModes::mpStopped);
  EXPECT_EQ(player.Mode(), TMPModes::mpStopped);
  EXPECT_GE(took, 800ms);
  EXPECT_NEAR(player.Position(), 3000, 50);
}

}  // namespace
