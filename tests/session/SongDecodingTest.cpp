// The song's one decoding, shared by the waveform and the chorus finder: one
// decoding per song whoever asks first, peaks left to right, what ends it,
// and the real ffmpeg child on good, broken and damaged files.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "FakeChorus.h"
#include "FakeMediaPlayer.h"
#include "FeatureCache.h"
#include "HostileMedia.h"
#include "NativePath.h"
#include "SongSession.h"
#include "TestFiles.h"

namespace {

// Gives a path as the std::string that StoreCachedFeatures, LoadCachedFeatures and SetCacheDir
// take in these tests, by way of NativePath, so each cache lookup is keyed the same way in every
// case.
std::string Native(const QString& path) { return NativePath(path).toStdString(); }

// A session with the fake decoder, the song opened, and a cache of its own.
struct TRig {
  // The members are built in the order declared, so dir must come before song and cache, which are
  // made from it, and player before session, which is given it. The spies must follow session,
  // because they connect to its signals.
  QTemporaryDir dir;
  TFakeMediaPlayer player;
  TFakeAnalyser analyser;
  TFakeSearch search;
  TSongSession session{player};
  QSignalSpy shown{&session, &TSongSession::ChorusShown};
  QSignalSpy progress{&session, &TSongSession::ChorusProgress};
  QSignalSpy batches{&session.Decoding(), &TSongDecoding::PeaksDecoded};
  const QString song = dir.filePath(QStringLiteral("song.wav"));
  const std::string cache = Native(dir.filePath(QStringLiteral("cache")));
  // This makes Release set the promise once only. std::promise::set_value throws std::future_error
  // on a second call, and the destructor calls Release again.
  bool released = false;

  // The fakes go in before the cache folder is set and the song is opened. The song file holds
  // only text, because the fake analyser is given a signal and never reads the file.
  TRig() {
    UseFakes(session, analyser, search);
    session.Decoding().SetCacheDir(cache);
    analyser.signal = LoudMiddleSignal();
    EXPECT_TRUE(WriteAll(song, "the fake decoder never reads it"));
    Open(song);
  }
  // This lets a held fake decoder go even when a failed ASSERT left the case before its Release
  // step.
  ~TRig() { Release(); }

  TSongDecoding& Decoding() { return session.Decoding(); }
  // As the window opens a song: its facts, then its timeline.
  void Open(const QString& path) {
    // Timeline columns are counted in seconds, so they match the length the player reports: 120000
    // ms gives 120.
    player.length = 120000;
    player.mode = TMPModes::mpStopped;
    session.Analyse(path);
    session.Timeline().SetTimelineLength(TimelineColumns(120));
  }
  void Release() {
    if (!std::exchange(released, true)) analyser.release.set_value();
  }
  // Collects the first argument of each ChorusProgress signal, in the order the signals came.
  std::vector<int> Percents() const {
    std::vector<int> percents;
    for (const QList<QVariant>& signal : progress) percents.push_back(signal.at(0).toInt());
    return percents;
  }
};

// Runs the event loop while it waits, so queued signals from the decoding's thread are delivered,
// and gives up after ChorusWaitMs.
bool WaitFor(const std::function<bool()>& done) { return QTest::qWaitFor(done, ChorusWaitMs); }

TEST(SongDecoding, OneDecodingPerSongWhoeverAsksFirst) {
  enum TStep { Waveform, Chorus, Release, WaitForHalf, WaitForPeaks, WaitForChorus };
  const struct {
    const char* name;
    bool cached;  // the cache has the song's features
    std::vector<TStep> steps;
    std::vector<bool> decodes;  // each decoding: were the features measured
    std::vector<int> percents;  // the chorus's status line
  } cases[] = {
      {"waveform at open, the chorus asked while it decodes",
       false,
       {Waveform, WaitForHalf, Chorus, Release},
       {true},
       {45, 100}},
      {"waveform at open, the chorus asked after",
       false,
       {Waveform, Release, WaitForPeaks, Chorus},
       {true},
       {}},
      {"the chorus first, the waveform after",
       false,
       {Chorus, Release, WaitForChorus, Waveform},
       {true},
       {0, 45, 100}},
      {"the waveform switched on while the chorus decodes",
       false,
       {Chorus, WaitForHalf, Waveform, Release},
       {true},
       {0, 45, 100}},
      {"cached: the waveform at open decodes for its peaks only",
       true,
       {Waveform, Release, WaitForPeaks, Chorus},
       {false},
       {}},
      {"cached: the chorus asked while the waveform decodes",
       true,
       {Waveform, WaitForHalf, Chorus, Release},
       {false},
       {}},
      {"cached: the chorus alone decodes nothing", true, {Chorus}, {}, {}},
      {"cached: the chorus, then the waveform",
       true,
       {Chorus, WaitForChorus, Waveform, Release},
       {false},
       {}},
  };
  // Each case gets a fresh rig, so the spies, the call count and the cache start empty. hold makes
  // the fake decoder wait for Release, which is what lets WaitForHalf see it stopped at 45
  // percent.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto rig = std::make_unique<TRig>();
    rig->analyser.hold = true;
    if (c.cached) {
      // In a cached case, the cached features must be the ones used.
      ASSERT_TRUE(StoreCachedFeatures(rig->cache, Native(rig->song), HandMadeSong()));
      // Candidates then show that the features came from the cache.
      rig->analyser.result = {{}, TAnalysisError::NoBeat, "measured again"};
    }
    // These flags record what the steps asked for, and they choose the checks made after the
    // steps.
    bool waveform = false, chorus = false;
    for (const TStep step : c.steps) {
      switch (step) {
        case Waveform:
          waveform = true;
          rig->Decoding().WantPeaks(rig->song);  // as the window's waveform does
          break;
        case Chorus:
          chorus = true;
          rig->session.FindChorus();
          break;
        case Release:
          rig->Release();
          break;
        case WaitForHalf:
          ASSERT_TRUE(WaitFor([&] { return rig->Decoding().Percent() == 45; }));
          break;
        case WaitForPeaks:
          ASSERT_TRUE(WaitFor([&] { return rig->Decoding().PeaksEnded(); }));
          break;
        case WaitForChorus:
          ASSERT_TRUE(WaitFor([&] { return !rig->shown.isEmpty(); }));
          break;
      }
    }
    // Whoever asked first, the waveform gets every peak.
    if (waveform) {
      ASSERT_TRUE(WaitFor([&] { return rig->Decoding().PeaksEnded(); }));
      EXPECT_EQ(rig->Decoding().Peaks(), LoudMiddlePeaks());
    }
    if (chorus) {
      ASSERT_TRUE(WaitFor([&] { return !rig->shown.isEmpty(); }));
      // In the cached cases the fake's own result is a NoBeat error. Reaching 62500 there shows
      // the chorus used the cached features.
      EXPECT_EQ(rig->session.Timeline().FineStartMs(), 62500);
    }
    // This lets late signals land before anything is counted.
    QTest::qWait(20);
    // A chorus asked while the waveform decodes joins that decoding, so the count stays one. In
    // "cached: the chorus alone" it is zero, because the features come from the cache.
    EXPECT_EQ(rig->analyser.calls, static_cast<int>(c.decodes.size()));
    EXPECT_EQ(rig->analyser.Measured(), c.decodes);
    EXPECT_EQ(rig->shown.size(), chorus ? 1 : 0);
    // For example, a chorus that joins at half starts its status line at 45, not 0. A chorus asked
    // after the peaks ended shows no progress at all.
    EXPECT_EQ(rig->Percents(), c.percents);
    EXPECT_TRUE(LoadCachedFeatures(rig->cache, Native(rig->song))) << "kept for the next run";
  }
}

TEST(SongDecoding, PeaksArriveLeftToRightWhileTheSongDecodes) {
  TRig rig;
  rig.Release();
  rig.analyser.pause = std::chrono::milliseconds(10);  // 0.6 s for the song
  // Records how many peaks are stored as each PeaksDecoded is delivered.
  std::vector<std::size_t> knownAtEachBatch;
  QObject::connect(&rig.Decoding(), &TSongDecoding::PeaksDecoded,
                   [&] { knownAtEachBatch.push_back(rig.Decoding().Peaks().size()); });
  rig.Decoding().WantPeaks(rig.song);
  ASSERT_TRUE(WaitFor([&] { return rig.Decoding().PeaksEnded(); }));
  ASSERT_GE(rig.batches.size(), 3);
  std::size_t next = 0;
  // A batch's first argument is its first column, the sum of the earlier batches' sizes. For
  // batches of 10 and then 12 columns, the starts are 0 and 10, and the stored counts are 10 and
  // 22. The peaks are stored before the signal arrives.
  for (int i = 0; i < rig.batches.size(); ++i) {
    EXPECT_EQ(rig.batches.at(i).at(0).toLongLong(), static_cast<qint64>(next)) << i;
    next += rig.batches.at(i).at(1).value<std::vector<float>>().size();
    EXPECT_EQ(knownAtEachBatch[i], next);
  }
  EXPECT_EQ(rig.Decoding().Peaks(), LoudMiddlePeaks());
}

// A batch waits for at most 65 536 columns, however long the report is due.
TEST(SongDecoding, PeaksWaitingForAReportStayBounded) {
  constexpr std::size_t Columns = 80'000;
  TRig rig;
  // An hour between reports means only the bound on waiting columns can cut a batch.
  rig.Decoding().SetReportEvery(std::chrono::hours(1));
  // Feeds whole seconds of constant 0.5 at AnalysisRate. 80 000 columns exceed 65 536, so at least
  // two batches are needed.
  rig.Decoding().SetAnalyser([](const std::string&, const TAnalysisOptions& options) {
    const std::vector<float> second(AnalysisRate, 0.5f);
    for (std::size_t s = 0; s < Columns / ColumnsPerSecond; ++s)
      options.Samples(second.data(), second.size());
    return TFeaturesResult{HandMadeSong(), TAnalysisError::None, {}};
  });
  rig.Decoding().WantPeaks(rig.song);
  ASSERT_TRUE(WaitFor([&] { return rig.Decoding().PeaksEnded(); }));
  EXPECT_EQ(rig.Decoding().Peaks(), std::vector<float>(Columns, 0.5f));
  // Each batch is at most 1 << 16 = 65 536 columns.
  for (const QList<QVariant>& batch : rig.batches)
    EXPECT_LE(batch.at(1).value<std::vector<float>>().size(), std::size_t{1} << 16);
}

// What ends a decoding, and what does not: nothing of an ended one reaches
// anybody, and the decoding runs again only when asked.
TEST(SongDecoding, ADecodingEndsWhenNobodyWaitsForIt) {
  const struct {
    const char* name;
    bool chorusToo;
    std::function<void(TRig&)> act;
    bool ends;
  } cases[] = {
      {"another song opens", true, [](TRig& r) { r.Open(r.dir.filePath("other.wav")); }, true},
      {"the same file opens again", true, [](TRig& r) { r.Open(r.song); }, true},
      {"the window closes", true, [](TRig& r) { r.Decoding().Forget(); }, true},
      {"the waveform stops, nobody else waits", false, [](TRig& r) { r.Decoding().DropPeaks(); },
       true},
      {"the waveform stops, the chorus waits", true, [](TRig& r) { r.Decoding().DropPeaks(); },
       false},
      {"the chorus is cancelled, the waveform waits", true,
       [](TRig& r) { r.session.CancelChorus(); }, false},
  };
  // Each case starts from a fresh rig opened on the song.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TRig rig;
    // Ended, the decoder returns at the cancel; else when let go.
    rig.analyser.waitForCancel = c.ends;
    rig.analyser.hold = !c.ends;
    rig.Decoding().WantPeaks(rig.song);
    if (c.chorusToo) rig.session.FindChorus();
    // The decoding is waited into its middle, so the act lands while it runs.
    ASSERT_TRUE(WaitFor([&] { return rig.Decoding().Percent() == 45; }));
    // The batches are counted before the act, to show none of the ended decoding comes after it.
    const int batches = rig.batches.size();
    QElapsedTimer clock;
    clock.start();
    c.act(rig);
    if (c.ends) {
      ASSERT_TRUE(WaitFor([&] { return rig.analyser.returned.load(); }));
      EXPECT_LT(clock.elapsed(), ChorusWaitMs);
      EXPECT_TRUE(rig.analyser.sawCancel);
      EXPECT_FALSE(rig.Decoding().Decoding());
      QTest::qWait(20);
      EXPECT_EQ(rig.batches.size(), batches) << "nothing of it is reported";
      EXPECT_FALSE(rig.Decoding().PeaksEnded());
    } else {
      // A decoding that survives runs to its end, with both peaks and features.
      rig.Release();
      ASSERT_TRUE(WaitFor([&] { return rig.Decoding().PeaksEnded(); }));
      EXPECT_FALSE(rig.analyser.sawCancel);
      EXPECT_EQ(rig.Decoding().Peaks(), LoudMiddlePeaks());
      EXPECT_TRUE(rig.Decoding().Features());
    }
    // Another Release is harmless, because Release sets the promise once. With waitForCancel off,
    // the next decoding runs through.
    rig.analyser.waitForCancel = false;
    rig.Release();
    // Asked again, it decodes again.
    rig.Decoding().WantPeaks(rig.song);
    ASSERT_TRUE(WaitFor([&] { return rig.Decoding().PeaksEnded(); }));
    EXPECT_EQ(rig.Decoding().Peaks(), LoudMiddlePeaks());
    // An ended decoding must run again. One that finished keeps its peaks, so asking again calls
    // nothing.
    EXPECT_EQ(rig.analyser.calls, c.ends ? 2 : 1);
  }
}

// The real ffmpeg child, on files made here.
class RealDecoding : public testing::Test {
protected:
  // One folder serves every test of the suite. It is made with new because it is a static member,
  // and it is deleted in TearDownTestSuite.
  static void SetUpTestSuite() {
    dir_ = new QTemporaryDir;
    // 2 s quiet, 2 s three times louder, 2 s quiet, both channels alike.
    const QString tone = QStringLiteral("if(between(t\\,2\\,4)\\,0.3\\,0.1)*sin(2*PI*440*t)");
    const QStringList loudMiddle = {"-f", "lavfi", "-i",
                                    QStringLiteral("aevalsrc=exprs=%1|%1:s=44100:d=6").arg(tone)};
    ASSERT_TRUE(MakeWithFfmpeg(Path("loud middle.wav"), loudMiddle));
    ASSERT_TRUE(MakeWithFfmpeg(Path("loud middle.mp3"),
                               loudMiddle + QStringList{"-c:a", "libmp3lame", "-b:a", "128k"}));
  }
  static void TearDownTestSuite() { delete dir_; }
  static QString Path(const QString& name) { return dir_->filePath(name); }
  // The static is inline, so it needs no definition outside the class.
  static inline QTemporaryDir* dir_ = nullptr;

  TSongDecoding decoding;
  QTemporaryDir cache;
  // Each test gets its own cache folder, so features cached by one test never reach another.
  void SetUp() override { decoding.SetCacheDir(Native(cache.path())); }

  // True once the peaks ended within 20 s, whether or not the decoding succeeded.
  bool Decode(const QString& path) {
    decoding.WantPeaks(path);
    return QTest::qWaitFor([&] { return decoding.PeaksEnded(); }, 20000);
  }
};

// Max looks at the columns from up to but not including to. The caller checks the size first.
float Max(const std::vector<float>& peaks, std::size_t from, std::size_t to) {
  return *std::max_element(peaks.begin() + from, peaks.begin() + to);
}
float Min(const std::vector<float>& peaks, std::size_t from, std::size_t to) {
  return *std::min_element(peaks.begin() + from, peaks.begin() + to);
}

// Five columns a second. The encoder's delay and padding blur the MP3's
// edges by a column and add one at the end. A song too short to analyse
// still has its waveform; a cached one is decoded for its peaks alone.
TEST_F(RealDecoding, PeaksFollowTheLoudMiddle) {
  const struct {
    const char* name;
    std::size_t minCount, maxCount;
    float tolerance;
  } cases[] = {{"loud middle.wav", 30, 30, 0.002f}, {"loud middle.mp3", 30, 31, 0.03f}};
  for (const auto& c : cases) {
    for (const bool cached : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (cached ? ", cached" : ""));
      const QString path = Path(QString::fromUtf8(c.name));
      // Forget drops the earlier pass, so the cached pass decodes the file again.
      decoding.Forget();
      if (cached) {
        ASSERT_TRUE(StoreCachedFeatures(Native(cache.path()), Native(path), HandMadeSong()));
      }
      ASSERT_TRUE(Decode(path));
      const std::vector<float>& p = decoding.Peaks();
      ASSERT_GE(p.size(), c.minCount);
      ASSERT_LE(p.size(), c.maxCount);
      // Each range leaves out a column on each side of a step, so the MP3's one-column blur stays
      // outside. For example, 1 to 9 checks columns 1 through 8.
      EXPECT_NEAR(Min(p, 1, 9), 0.1f, c.tolerance);
      EXPECT_NEAR(Max(p, 1, 9), 0.1f, c.tolerance);
      EXPECT_NEAR(Min(p, 11, 19), 0.3f, c.tolerance);
      EXPECT_NEAR(Max(p, 11, 19), 0.3f, c.tolerance);
      EXPECT_NEAR(Max(p, 21, 29), 0.1f, c.tolerance);
      ASSERT_TRUE(decoding.Features());
      // Six seconds are too short to analyse, so the measured features fail with TooShort. The
      // cached HandMadeSong carries None.
      EXPECT_EQ(decoding.Features()->Error,
                cached ? TAnalysisError::None : TAnalysisError::TooShort);
    }
  }
}

// A broken file, or one whose header claims a format no real file has, ends
// the decoding with a failure in the child, never in this process.
TEST_F(RealDecoding, AFileThatDoesNotDecodeEndsTheDecodingAndNothingElse) {
  // The good files are the bases for the damaged headers below.
  ASSERT_TRUE(MakeGoodFile(Path("good.ogg"), QStringLiteral("libvorbis")));
  ASSERT_TRUE(MakeGoodFile(Path("good.flac"), QStringLiteral("flac")));
  const QByteArray ogg = ReadAll(Path("good.ogg"));
  const QByteArray flac = ReadAll(Path("good.flac"));
  const struct {
    const char* name;
    QByteArray bytes;  // none: no such file
    bool anyPeaks;
  } cases[] = {
      {"notes.txt", "This is not a sound file.\n", false},
      {"gone.wav", {}, false},
      {"vorbis at 4294967295 Hz.ogg", WithVorbisFormat(ogg, 0xffffffffu, 2), true},
      {"vorbis at 0 Hz.ogg", WithVorbisFormat(ogg, 0, 2), true},
      {"vorbis with no channels.ogg", WithVorbisFormat(ogg, 44100, 0), true},
      {"wav at 0 Hz.wav", WavClaiming(0, 2), true},
      {"wav with no channels.wav", WavClaiming(44100, 0), true},
      {"wav at 536892962 Hz.wav", WavClaiming(536892962, 2), true},
      {"wav with 200 channels.wav", WavClaiming(44100, 200), true},
      {"flac at 0 Hz.flac", WithFlacRate(flac, 0), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = Path(QString::fromUtf8(c.name));
    // With empty bytes nothing is written, so gone.wav does not exist.
    if (!c.bytes.isEmpty()) {
      ASSERT_TRUE(WriteAll(path, c.bytes));
    }
    decoding.Forget();
    // Every file ends the decoding, and the test process goes on to the next case.
    ASSERT_TRUE(Decode(path));
    ASSERT_TRUE(decoding.Features());
    EXPECT_NE(decoding.Features()->Error, TAnalysisError::None);
    // The files whose headers are damaged are allowed some peaks.
    if (!c.anyPeaks) {
      EXPECT_TRUE(decoding.Peaks().empty());
    }
  }
}

// A long song, left before its end: the child is ended, nothing more of the
// song is reported, and the next song decodes.
TEST_F(RealDecoding, AnotherSongEndsTheChild) {
  const QString longSong = Path("thirty minutes.wav");
  // Thirty minutes of 8000 Hz mono takes far longer to decode than this test waits.
  ASSERT_TRUE(MakeWithFfmpeg(longSong, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=8000",
                                        "-t", "1800", "-ac", "1"}));
  std::promise<void> returned;
  std::future<void> ended = returned.get_future();
  bool first = true;
  decoding.SetAnalyser([&](const std::string& path, const TAnalysisOptions& options) {
    TFeaturesResult result = AnalyseSong(path, options);
    // Only the first analyser call sets the promise, because set_value throws on a second call.
    // The promise fulfils once the child's decoding returns.
    if (std::exchange(first, false)) returned.set_value();
    return result;
  });
  QSignalSpy batches(&decoding, &TSongDecoding::PeaksDecoded);
  decoding.WantPeaks(longSong);
  // The first batch shows the child is running before it is left.
  ASSERT_TRUE(batches.wait(20000));
  decoding.Forget();  // as the next open does
  const int reported = batches.size();
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  QTest::qWait(50);
  // After Forget, no batch of the long song is delivered.
  EXPECT_EQ(batches.size(), reported);
  EXPECT_FALSE(decoding.PeaksEnded());
  // The next file decodes normally, to the 30 columns of 6 s at five a second.
  ASSERT_TRUE(Decode(Path("loud middle.wav")));
  EXPECT_EQ(decoding.Peaks().size(), 30u);
}

}  // namespace
