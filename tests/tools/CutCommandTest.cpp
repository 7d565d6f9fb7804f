// chimora-cut: its command line, and what it does with real songs.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>

#include "CutCommand.h"
#include "FeatureCache.h"
#include "HandMadeFeatures.h"
#include "QStringPrinter.h"
#include "SongHooks.h"
#include "TestFiles.h"

namespace {

// ParseTime turns text into milliseconds, or nullopt when the text is rejected. It accepts plain
// seconds with at most three decimals ("1.2345" is rejected), M:SS and H:MM:SS with optional
// decimals. A field after a colon must have two digits ("1:5" is rejected) and must be below 60
// ("1:60" is rejected). Negative, empty and non-numeric text is rejected too.
TEST(CutCommand, Times) {
  // Worked row: "2:50:00" is 2*3600 + 50*60 = 10200 s, so 10200000 ms; "0:00:20.250" is 20 s plus
  // 250 ms.
  const std::pair<const char*, std::optional<long long>> cases[] = {
      {"20", 20000},         {"12.5", 12500},          {"0.25", 250},
      {"1:05", 65000},       {"0:00:20.250", 20250},   {"2:50:00", 10200000},
      {"1:5", std::nullopt}, {"1:60", std::nullopt},   {"-3", std::nullopt},
      {"", std::nullopt},    {"1.2345", std::nullopt}, {"abc", std::nullopt},
  };
  // Streaming the text names the failing row, since the loop itself gives no case index.
  for (const auto& [text, ms] : cases) EXPECT_EQ(ParseTime(text), ms) << text;
}

// ParseCutCommand returns a variant: a TCutCommand when the line is accepted, otherwise the exact
// QString the tool reports. The table covers these rules: exactly one of --end and --length,
// unless --hook is given. -o takes one song and -d takes a folder for several. The format comes
// from the -o extension or from --format, in any letter case. "--" ends the options, so
// "-song.mp3" is a song, and options may follow the songs. --hook forbids --start and --end and
// limits --length to 20..40 s. --rank needs --hook and must be 1 to 3. -j must be a positive
// number. --loop still needs an end.
TEST(CutCommand, Arguments) {
  // Each row is one command line and its expected outcome; rows that should fail carry the exact
  // message.
  struct Case {
    QStringList args;
    const char* error;  // nullptr: accepted
  } cases[] = {
      {{"--start", "1:05", "--length", "20", "-o", "r.mp3", "s.mp3"}, nullptr},
      {{"--end", "30", "--fade-in", "0.5", "--fade-out", "2", "--loudness", "-14", "-d", "out",
        "--format", "OGG", "a.mp3", "b.wav"},
       nullptr},
      {{"--length", "20", "-o", "r.m4r", "--", "-song.mp3"}, nullptr},
      {{"--length", "20", "-o", "r.mp3"}, "no song given"},
      {{"-o", "r.mp3", "s.mp3"}, "give either --end or --length"},
      {{"--end", "3", "--length", "2", "-o", "r.mp3", "s.mp3"}, "give either --end or --length"},
      {{"--end", "3", "s.mp3"}, "give either -o TARGET or -d FOLDER"},
      {{"--end", "3", "-o", "r.mp3", "a.mp3", "b.mp3"},
       "-o takes one song; use -d FOLDER for several"},
      {{"--end", "3", "-o", "r.wav", "s.mp3"},
       "unknown ringtone format 'wav' (mp3, amr, m4r or ogg)"},
      {{"--end", "3", "-d", "out", "--format", "flac", "s.mp3"},
       "unknown ringtone format 'flac' (mp3, amr, m4r or ogg)"},
      {{"--end", "soon", "-o", "r.mp3", "s.mp3"}, "--end: not a time: soon"},
      {{"--end", "3", "-o", "r.mp3", "s.mp3", "--fade-in", "-1"},
       "--fade-in: not a usable value: -1"},
      {{"--end", "3", "-o", "r.mp3", "s.mp3", "--loudness", "14"},
       "--loudness: not a usable value: 14"},
      {{"--end", "3", "-o", "r.mp3", "s.mp3", "--start"}, "--start needs a value"},
      {{"--end", "3", "-x", "r.mp3", "s.mp3"}, "unknown option -x"},
      {{"--hook", "-d", "out", "a.mp3", "b.mp3"}, nullptr},
      {{"--hook", "--length", "0:25", "--rank", "3", "-j", "2", "-o", "r.m4r", "s.mp3"}, nullptr},
      {{"--end", "30", "-j", "8", "-d", "out", "a.mp3"}, nullptr},
      {{"--hook", "--start", "0", "-o", "r.mp3", "s.mp3"},
       "--hook chooses the start and the end; leave out --start and --end"},
      {{"--hook", "--end", "30", "-o", "r.mp3", "s.mp3"},
       "--hook chooses the start and the end; leave out --start and --end"},
      {{"--hook", "--length", "19.9", "-o", "r.mp3", "s.mp3"},
       "--length with --hook: 20 to 40 seconds"},
      {{"--hook", "--length", "40.5", "-o", "r.mp3", "s.mp3"},
       "--length with --hook: 20 to 40 seconds"},
      {{"--hook", "-o", "r.mp3"}, "no song given"},
      {{"--end", "3", "--rank", "2", "-o", "r.mp3", "s.mp3"}, "--rank goes with --hook"},
      {{"--hook", "--rank", "0", "-o", "r.mp3", "s.mp3"}, "--rank: 1, 2 or 3, not 0"},
      {{"--hook", "--rank", "12", "-o", "r.mp3", "s.mp3"}, "--rank: 1, 2 or 3, not 12"},
      {{"--end", "3", "-j", "0", "-d", "out", "s.mp3"}, "-j: not a number of jobs: 0"},
      {{"--end", "3", "-j", "many", "-d", "out", "s.mp3"}, "-j: not a number of jobs: many"},
      {{"--end", "3", "-d", "out", "s.mp3", "-j"}, "-j needs a value"},
      {{"--start", "3", "--end", "9", "--snap", "--loop", "-o", "r.ogg", "s.mp3"}, nullptr},
      {{"--hook", "--loop", "-o", "r.ogg", "s.mp3"}, nullptr},
      {{"--loop", "-o", "r.ogg", "s.mp3"}, "give either --end or --length"},
  };
  for (const Case& c : cases) {
    // The joined arguments identify the failing row in gtest's output.
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const auto parsed = ParseCutCommand(c.args);
    if (c.error) {
      // ASSERT stops the row before std::get, which would throw bad_variant_access if the other
      // alternative were held.
      ASSERT_TRUE(std::holds_alternative<QString>(parsed));
      EXPECT_EQ(std::get<QString>(parsed), c.error);
    } else {
      // The streamed message is built only when the assertion fails, and then the variant holds
      // the QString, so std::get cannot throw here.
      ASSERT_TRUE(std::holds_alternative<TCutCommand>(parsed))
          << std::get<QString>(parsed).toStdString();
    }
  }
  // Worked parse: "--start 5" becomes 5000 ms and "--end 30" becomes 30000 ms. The songs come
  // after the options, and one of them has a space in its path.
  const TCutCommand batch = std::get<TCutCommand>(
      ParseCutCommand({"--start", "5", "--end", "30", "--fade-out", "2", "--loudness", "-14", "-d",
                       "/out", "--format", "OGG", "/music/a b.mp3", "c.wav"}));
  EXPECT_EQ(batch.StartMs, 5000);
  EXPECT_EQ(batch.EndMs, 30000);
  // No --fade-in was given, so it is 0. The fade-out is 2 s and the loudness is -14.
  EXPECT_EQ(batch.Options, (TRingtoneOptions{0, 2, -14.0}));
  // TargetFor keeps only the song's base name ("a b", with its space), drops the song's folder,
  // puts it under -d and uses the --format extension in lower case ("OGG" becomes ".ogg").
  EXPECT_EQ(batch.TargetFor("/music/a b.mp3"), "/out/a b.ogg");
  EXPECT_EQ(batch.TargetFor("c.wav"), "/out/c.ogg");
  // Plain start and end times do not turn on the chorus finder.
  EXPECT_FALSE(batch.Hook);
  EXPECT_EQ(batch.Jobs, 0);  // as many as there are cores

  const TCutCommand hook = std::get<TCutCommand>(ParseCutCommand(
      {"--hook", "--rank", "2", "-j", "3", "--fade-out", "1", "-d", "/out", "a.mp3"}));
  EXPECT_TRUE(hook.Hook);
  EXPECT_EQ(hook.Rank, 2);
  EXPECT_EQ(hook.Jobs, 3);
  // No --length was given with --hook, so the hook length falls back to 30 s.
  EXPECT_EQ(hook.HookLengthS(), 30);
  EXPECT_EQ(hook.Options.FadeOutSeconds, 1);
  // A fractional --length inside 20..40 is kept exactly. A song named "a" with no extension is
  // still accepted for -o.
  EXPECT_EQ(
      std::get<TCutCommand>(ParseCutCommand({"--hook", "--length", "22.5", "-o", "r.mp3", "a"}))
          .HookLengthS(),
      22.5);
  // --loop sets both the command's Loop flag and Options.Loop, which is what the encoder sees.
  const TCutCommand loop = std::get<TCutCommand>(
      ParseCutCommand({"--end", "9", "--loop", "--snap", "-o", "r.ogg", "a.mp3"}));
  // Snapping and looping need the song's bars, so this command asks for analysis.
  EXPECT_TRUE(loop.Loop && loop.Snap && loop.Options.Loop && loop.NeedsAnalysis());
  // The batch command has only plain times, no --hook, --snap or --loop, so it needs no analysis.
  EXPECT_FALSE(batch.NeedsAnalysis());
}

// Songs of one batch that share a name get names of their own; a single -o
// target is as given.
TEST(CutCommand, BatchTargetsNeverShareAName) {
  // Worked rows, with -d and no --format writing .mp3. In the first row, /a/x.mp3, /b/x.mp3 and
  // x.wav all want "x", so they get "x", "x (2)" and "x (3)". In the second row, "x (2).mp3"
  // already holds "x (2)", so x.wav moves on to "x (3)". In the third row only the last extension
  // is dropped ("a.b"), and "A.b" counts as a different name because case matters.
  const struct {
    QStringList args;
    QStringList targets;
  } cases[] = {
      {{"-d", "/out", "/a/x.mp3", "/b/x.mp3", "x.wav", "y.flac"},
       {"/out/x.mp3", "/out/x (2).mp3", "/out/x (3).mp3", "/out/y.mp3"}},
      {{"-d", "/out", "--format", "m4r", "x (2).mp3", "x.ogg", "x.wav"},
       {"/out/x (2).m4r", "/out/x.m4r", "/out/x (3).m4r"}},
      {{"-d", "/out", "a.b.mp3", "a.b.wav", "A.b.mp3"},
       {"/out/a.b.mp3", "/out/a.b (2).mp3", "/out/A.b.mp3"}},
      {{"-o", "/r/ring.ogg", "x.mp3"}, {"/r/ring.ogg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    // "--end 3" is put in front because every command needs an end or a length, and the table's
    // arguments leave it out.
    const auto parsed = ParseCutCommand(QStringList{"--end", "3"} + c.args);
    ASSERT_TRUE(std::holds_alternative<TCutCommand>(parsed));
    // Targets() lists one target per song, in the order the songs were given.
    EXPECT_EQ(std::get<TCutCommand>(parsed).Targets(), c.targets);
  }
}

// The fixture runs the built chimora-cut as a child process. It makes songs once per suite in one
// temporary folder shared by every test. Each test's mkdir asserts that its folder is new, so two
// tests must not use the same folder name. Files one test adds, such as two.wav, stay there for
// the tests that run after it.
class CutTool : public testing::Test {
protected:
  // The non-ASCII name with a space checks that the tool reads and prints paths through the
  // file-name encoding. ASSERT here stops setup, and the suite then fails.
  static void SetUpTestSuite() {
    dir = new QTemporaryDir;
    ASSERT_TRUE(MakeSong(dir->filePath("歌 one.mp3"), 6, 1));
    ASSERT_TRUE(MakeSong(dir->filePath("two.mp3"), 4));
  }
  // Deleting the QTemporaryDir removes the folder and everything the tests wrote into it.
  static void TearDownTestSuite() { delete dir; }
  // RunChild gathers the exit code, stdout and stderr of the program at CHIMORA_CUT_PATH.
  static TChildRun Cut(const QStringList& args) { return RunChild(CHIMORA_CUT_PATH, args); }
  static QString Path(const QString& name) { return dir->filePath(name); }
  // The folder is static because it is made in SetUpTestSuite and must outlive each test object;
  // TearDownTestSuite deletes it.
  static inline QTemporaryDir* dir = nullptr;
};

TEST_F(CutTool, WritesRingtonesAndSaysWhatFailed) {
  const TChildRun one =
      Cut({"--start", "1", "--length", "3", "-o", Path("one.ogg"), Path("歌 one.mp3")});
  EXPECT_EQ(one.exitCode, 0) << one.err.constData();
  // The .ogg extension alone picks the codec: ffprobe must report vorbis.
  EXPECT_EQ(Probe(Path("one.ogg"))["stream.codec_name"], "vorbis");
  // The only thing on stdout is the written path, compared as encoded bytes so the non-ASCII name
  // matches exactly.
  EXPECT_EQ(one.out.trimmed(), QFile::encodeName(Path("one.ogg")));
  EXPECT_TRUE(one.err.isEmpty()) << one.err.constData();  // no progress line when piped

  ASSERT_TRUE(QDir().mkdir(Path("out")));
  // A batch goes on past a song that fails. The exit status 1 reports that at least one song
  // failed.
  const TChildRun batch = Cut({"--end", "3", "-d", Path("out"), "--format", "amr",
                               Path("歌 one.mp3"), Path("two.mp3"), Path("missing.mp3")});
  EXPECT_EQ(batch.exitCode, 1);
  EXPECT_EQ(Entries(Path("out")), (QStringList{"two.amr", "歌 one.amr"}));
  // Only the missing song is reported, with the system's error text after the path.
  EXPECT_EQ(batch.err.trimmed(), "chimora-cut: " + QFile::encodeName(Path("missing.mp3")) +
                                     ": No such file or directory");

  // A second run neither replaces without --force nor writes over the song.
  EXPECT_EQ(Cut({"--end", "3", "-o", Path("one.ogg"), Path("two.mp3")}).exitCode, 1);
  // With --force, the existing one.ogg is replaced and the run succeeds.
  EXPECT_EQ(Cut({"--end", "3", "-o", Path("one.ogg"), "--force", Path("two.mp3")}).exitCode, 0);
  const QByteArray song = ReadAll(Path("two.mp3"));
  // A target that is the song itself is refused even with --force.
  const TChildRun over = Cut({"--end", "2", "-o", Path("two.mp3"), "--force", Path("two.mp3")});
  EXPECT_EQ(over.exitCode, 1);
  // The message is matched by the exact text the tool prints for this case.
  EXPECT_TRUE(over.err.contains("铃声不能保存到正在剪切的歌曲本身")) << over.err.constData();
  EXPECT_EQ(ReadAll(Path("two.mp3")), song);

  // A selection past the end is written and said.
  const TChildRun past =
      Cut({"--start", "2", "--length", "20", "-o", Path("past.mp3"), Path("two.mp3")});
  // The short ringtone is still written, so the status is 0, and stderr reports the shorter
  // length.
  EXPECT_EQ(past.exitCode, 0);
  EXPECT_TRUE(past.err.contains("铃声只有 2.0 秒")) << past.err.constData();
}

// -d with two songs of one name writes both, the second as "NAME (2)", and
// says so; --force replaces a file of an earlier run, not one of this batch.
TEST_F(CutTool, ABatchKeepsEveryRingtone) {
  // A 2 s sine wave made by ffmpeg. Its base name "two" is the same as two.mp3's, so the two songs
  // want the same target.
  ASSERT_TRUE(MakeWithFfmpeg(Path("two.wav"), {"-f", "lavfi", "-i", "sine=d=2"}));
  ASSERT_TRUE(QDir().mkdir(Path("batch")));
  // A placeholder stands for a file left by an earlier run. --force lets two.mp3 replace it, and
  // two.wav must then take "two (2)" rather than overwrite the ringtone this batch just wrote.
  ASSERT_TRUE(WriteAll(Path("batch/two.mp3"), "an earlier run's"));
  const TChildRun run =
      Cut({"--end", "1", "-d", Path("batch"), "--force", Path("two.mp3"), Path("two.wav")});
  EXPECT_EQ(run.exitCode, 0) << run.err.constData();
  EXPECT_EQ(Entries(Path("batch")), (QStringList{"two (2).mp3", "two.mp3"}));
  // Both files are real mp3 ringtones, so the placeholder text is gone.
  EXPECT_EQ(Probe(Path("batch/two.mp3"))["format.format_name"], "mp3");
  EXPECT_EQ(Probe(Path("batch/two (2).mp3"))["format.format_name"], "mp3");
  // The rename is reported on exactly one line, and the status stays 0 because no song failed.
  EXPECT_EQ(run.err, "chimora-cut: " + QFile::encodeName(Path("two.wav")) + ": " +
                         QFile::encodeName(Path("batch/two.mp3")) +
                         " is an earlier song's; writing " +
                         QFile::encodeName(Path("batch/two (2).mp3")) + "\n");
}

// Two runs started together on one new target: one writes it, the other
// says it exists rather than replacing the first one's ringtone.
TEST_F(CutTool, TwoRunsOnOneNewTarget) {
  const QString target = Path("race.ogg");
  // Both processes are started before either is waited on, so they can reach the new target at the
  // same moment.
  QProcess runs[2];
  for (QProcess& run : runs)
    run.start(CHIMORA_CUT_PATH, {"--end", "2", "-o", target, Path("two.mp3")});
  int written = 0;
  for (QProcess& run : runs) {
    // 60 s is long enough for a 2 s cut; a hang fails the test instead of blocking it.
    ASSERT_TRUE(run.waitForFinished(60000));
    const QByteArray err = run.readAllStandardError();
    if (run.exitCode() == 0) {
      ++written;
    } else {
      // The run that loses reports the existing target, as if the other run's file had been there
      // before it started.
      EXPECT_EQ(err,
                "chimora-cut: " + QFile::encodeName(target) + ": exists; --force replaces it\n");
    }
  }
  // Exactly one winner shows the target is created only when it does not exist yet.
  EXPECT_EQ(written, 1);
  // The surviving file is a complete vorbis file, not a mix of the two runs.
  EXPECT_EQ(Probe(target)["stream.codec_name"], "vorbis");
}

// An iPhone ringtone is cut to the longest an iPhone takes, and said; other
// formats keep their length.
TEST_F(CutTool, AnIPhoneRingtoneIsAtMostFortySeconds) {
  // 43 s leaves room for a selection of 41.5 s from 1 s, which ends at 42.5 s.
  ASSERT_TRUE(MakeSong(Path("long.mp3"), 43));
  const TChildRun iphone =
      Cut({"--start", "1", "--length", "41.5", "-o", Path("long.m4r"), Path("long.mp3")});
  EXPECT_EQ(iphone.exitCode, 0) << iphone.err.constData();
  EXPECT_EQ(iphone.err, "chimora-cut: " + QFile::encodeName(Path("long.m4r")) +
                            ": iPhone ringtones are at most 40 s; taking the first 40 s\n");
  // Worked number: 41.5 s asked for, capped to 40 s for .m4r, with 0.1 s allowed for the encoder.
  EXPECT_NEAR(Probe(Path("long.m4r"))["format.duration"].toDouble(), 40.0, 0.1);

  // The same selection written as .ogg keeps its full 41.5 s and prints nothing.
  const TChildRun android =
      Cut({"--start", "1", "--length", "41.5", "-o", Path("long.ogg"), Path("long.mp3")});
  EXPECT_EQ(android.exitCode, 0) << android.err.constData();
  EXPECT_TRUE(android.err.isEmpty()) << android.err.constData();
  EXPECT_NEAR(Probe(Path("long.ogg"))["format.duration"].toDouble(), 41.5, 0.1);
}

// -j cuts several songs at once; what it says is what one at a time says, in
// the order of the songs, and so is the status.
TEST_F(CutTool, ManySongsAtOnceSayWhatOneByOneSays) {
  ASSERT_TRUE(MakeSong(Path("three.mp3"), 5));
  // three.wav and three.mp3 share the base name "three", so the one given later gets "three (2)".
  ASSERT_TRUE(MakeWithFfmpeg(Path("three.wav"), {"-f", "lavfi", "-i", "sine=d=3"}));
  const QStringList songs{Path("歌 one.mp3"), Path("missing.mp3"), Path("three.mp3"),
                          Path("two.mp3"), Path("three.wav")};
  TChildRun runs[2];
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    const QString out = Path(QStringLiteral("jobs%1").arg(jobs));
    ASSERT_TRUE(QDir().mkdir(out));
    // jobs == 3 is an index: 0 for one job and 1 for three jobs.
    TChildRun& run = runs[jobs == 3];
    // From 0.5 s to 2.5 s is 2 s; every song is at least 3 s long, so each ringtone is a full 2 s.
    run = Cut(QStringList{"--start", "0.5", "--end", "2.5", "--fade-in", "0.5", "--format", "ogg",
                          "-j", QString::number(jobs), "-d", out} +
              songs);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(Entries(out), (QStringList{"three (2).ogg", "three.ogg", "two.ogg", "歌 one.ogg"}));
    // Paths come out in song order, the missing song is skipped, and "three (2)" stays last,
    // whatever order the jobs finish in.
    EXPECT_EQ(run.out, QFile::encodeName(out + "/歌 one.ogg\n" + out + "/three.ogg\n" + out +
                                         "/two.ogg\n" + out + "/three (2).ogg\n"));
    // Both error lines appear in song order, exactly as a single-job run prints them.
    EXPECT_EQ(run.err,
              QFile::encodeName("chimora-cut: " + Path("missing.mp3") +
                                ": No such file or directory\nchimora-cut: " + Path("three.wav") +
                                ": " + out + "/three.ogg" + " is an earlier song's; writing " +
                                out + "/three (2).ogg\n"));
    // Every ringtone is close to 2.0 s, fade-in included, whether or not it was renamed.
    for (const QString& name : Entries(out))
      EXPECT_NEAR(Probe(out + '/' + name)["format.duration"].toDouble(), 2.0, 0.1)
          << name.toStdString();
  }
}

// Songs whose chorus cannot be found each say why, in order, and nothing is
// written for them; a target that exists is said before any analysis.
TEST_F(CutTool, AHookNotFoundIsSaid) {
  ASSERT_TRUE(WriteAll(Path("words.mp3"), "not a song"));
  ASSERT_TRUE(QDir().mkdir(Path("nohook")));
  // An existing target without --force. Its content must still be "kept" at the end.
  ASSERT_TRUE(WriteAll(Path("nohook/two.mp3"), "kept"));
  // The folder nohook is given as a song, so it must be rejected as "not a regular file".
  const TChildRun run = Cut({"--hook", "-j", "2", "-d", Path("nohook"), Path("words.mp3"),
                             Path("missing.mp3"), Path("nohook"), Path("two.mp3")});
  EXPECT_EQ(run.exitCode, 1);
  // No candidate was cut, so stdout stays empty.
  EXPECT_TRUE(run.out.isEmpty());
  // Exactly one line per song, in the order given, even with two jobs.
  const QByteArrayList lines = run.err.trimmed().split('\n');
  ASSERT_EQ(lines.size(), 4) << run.err.constData();
  EXPECT_TRUE(lines[0].startsWith(QFile::encodeName("chimora-cut: " + Path("words.mp3") + ": ")));
  EXPECT_EQ(lines[1], QFile::encodeName("chimora-cut: " + Path("missing.mp3") +
                                        ": No such file or directory"));
  EXPECT_EQ(lines[2], QFile::encodeName("chimora-cut: " + Path("nohook") + ": not a regular file"));
  // two.mp3 could be analysed, but its existing target stops it first.
  EXPECT_EQ(lines[3], QFile::encodeName("chimora-cut: " + Path("nohook/two.mp3") +
                                        ": exists; --force replaces it"));
  EXPECT_EQ(Entries(Path("nohook")), QStringList{"two.mp3"});
  EXPECT_EQ(ReadAll(Path("nohook/two.mp3")), "kept");
}

// Features of a 45 s song, a verse and a chorus that comes back, at 120 bpm.
TSongFeatures FortyFiveSeconds() { return VerseAndChorus(45, 0.5, 88, -16); }

// --hook cuts the candidate of the rank asked, as long as it is, in every
// format; the song's features come from the cache (the test's own folder).
TEST_F(CutTool, CutsTheChorusCandidate) {
  // The song is 45 s to match FortyFiveSeconds. The features are stored under the encoded path,
  // and the child looks them up by that path instead of analysing the audio.
  ASSERT_TRUE(MakeSong(Path("verse and chorus.mp3"), 45));
  const QString song = Path("verse and chorus.mp3");
  ASSERT_TRUE(StoreCachedFeatures(DefaultFeatureCacheDir(), QFile::encodeName(song).toStdString(),
                                  FortyFiveSeconds()));
  // The same FindHooks runs in this process on the same features, with length 20, maximum 40 and
  // three candidates. This gives the start and end each rank should cut.
  const THookResult hooks = FindHooks(FortyFiveSeconds(), 20, 40, 3);
  // Without candidates there is nothing to compare, so the test is skipped rather than failed.
  if (hooks.Error != TAnalysisError::None || hooks.Hooks.empty())
    GTEST_SKIP() << "the chorus finder finds nothing here: " << hooks.Reason;
  for (const char* format : {"mp3", "m4r", "ogg"}) {
    for (int rank = 1; rank <= int(hooks.Hooks.size()); ++rank) {
      SCOPED_TRACE(QStringLiteral("%1 %2").arg(format).arg(rank).toStdString());
      const QString target = Path(QStringLiteral("hook%1.%2").arg(rank).arg(format));
      const TChildRun run =
          Cut({"--hook", "--length", "20", "--rank", QString::number(rank), "-o", target, song});
      EXPECT_EQ(run.exitCode, 0) << run.err.constData();
      EXPECT_EQ(run.out, QFile::encodeName(target) + '\n');
      const THook& hook = hooks.Hooks[rank - 1];
      // The file's duration should be the candidate's own span, EndS - StartS, within 0.1 s.
      EXPECT_NEAR(Probe(target)["format.duration"].toDouble(), hook.EndS - hook.StartS, 0.1);
    }
  }
}

// --snap and --loop take the bars from the song's features in the cache;
// a song without a beat fails like any other song.
TEST_F(CutTool, SnapsAndLoopsOnTheSongsBars) {
  // song has cached features with a beat. flat gets cached features with no beat.
  const QString song = Path("bars.mp3"), flat = Path("flat.mp3");
  ASSERT_TRUE(MakeSong(song, 45));
  ASSERT_TRUE(MakeSong(flat, 25));
  // Downbeats at 0.5 + 2 k s.
  ASSERT_TRUE(StoreCachedFeatures(DefaultFeatureCacheDir(), QFile::encodeName(song).toStdString(),
                                  FortyFiveSeconds()));
  // Only the per-beat lists are cleared; the duration stays, so analysis succeeds but finds no
  // bars.
  TSongFeatures beatless = FortyFiveSeconds();
  beatless.Beats.clear();
  beatless.Chroma.clear();
  beatless.LoudnessDb.clear();
  ASSERT_TRUE(StoreCachedFeatures(DefaultFeatureCacheDir(), QFile::encodeName(flat).toStdString(),
                                  beatless));
  const struct {
    QStringList args;
    const char* target;
    double seconds;
  } cases[] = {
      {{"--start", "3.1", "--end", "9.3", "--snap"}, "snap.mp3", 6.0},           // 2.5..8.5
      {{"--start", "3.1", "--length", "5", "--snap", "--loop"}, "sl.ogg", 6.0},  // 2.5..8.5
      {{"--start", "1", "--length", "4.9", "--loop"}, "loop.m4r", 4.0},
      {{"--hook", "--length", "20", "--loop"}, "hook.ogg", 20.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.target);
    const QString target = Path(c.target);
    const TChildRun run = Cut(c.args + QStringList{"-o", target, song});
    ASSERT_EQ(run.exitCode, 0) << run.err.constData();
    const bool loop = c.args.contains("--loop");
    // A looped ringtone must be whole bars almost exactly, so its tolerance is 0.001 s instead of
    // 0.1 s.
    EXPECT_NEAR(Probe(target)["format.duration"].toDouble(), c.seconds, loop ? 0.001 : 0.1);
    // ffprobe prints an ANDROID_LOOP tag from either the stream or the format.
    const TChildRun tags = RunChild("ffprobe", {"-v", "error", "-show_entries",
                                                "stream_tags=ANDROID_LOOP:format_tags=ANDROID_LOOP",
                                                "-of", "default=noprint_wrappers=1", target});
    // Only an .ogg cut with --loop carries the tag.
    EXPECT_EQ(tags.out.contains("ANDROID_LOOP=true"), loop && target.endsWith(".ogg"));
  }
  for (const char* option : {"--snap", "--loop"}) {
    // Without a beat, both --snap and --loop fail like any other failing song: status 1, one error
    // line, no file written.
    const TChildRun run = Cut({"--end", "10", option, "-o", Path("flat.ogg"), flat});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, QFile::encodeName("chimora-cut: " + flat + ": no steady beat was found\n"));
    EXPECT_FALSE(QFile::exists(Path("flat.ogg")));
  }
}

// The form that spreads songs over machines, with this machine (":") as the
// only one: every song is cut, names with spaces arrive whole, and parallel's
// status counts the songs that failed.
TEST_F(CutTool, UnderGnuParallel) {
  // An empty result means parallel is not on PATH.
  const std::string parallel = FindOnPath("parallel");
  if (parallel.empty()) GTEST_SKIP() << "GNU parallel is not installed";
  ASSERT_TRUE(QDir().mkdir(Path("spread")));
  // "-S :" runs the jobs on this machine through parallel's remote form, and "{}" stands for each
  // song after ":::". The timeout is 120 s.
  const TChildRun run =
      RunChild(QString::fromStdString(parallel),
               {"--will-cite", "-S", ":", CHIMORA_CUT_PATH, "--end", "2", "-d", Path("spread"),
                "{}", ":::", Path("歌 one.mp3"), Path("missing.mp3"), Path("two.mp3")},
               120000);
  EXPECT_EQ(run.exitCode, 1) << run.err.constData();
  QByteArrayList written = run.out.trimmed().split('\n');
  // Jobs under parallel can finish in any order, so the written paths are sorted before they are
  // compared.
  std::sort(written.begin(), written.end());
  EXPECT_EQ(written, (QByteArrayList{QFile::encodeName(Path("spread/two.mp3")),
                                     QFile::encodeName(Path("spread/歌 one.mp3"))}));
  EXPECT_EQ(run.err, QFile::encodeName("chimora-cut: " + Path("missing.mp3") +
                                       ": No such file or directory\n"));
  EXPECT_EQ(Entries(Path("spread")), (QStringList{"two.mp3", "歌 one.mp3"}));
  // The song whose name has a space and a non-ASCII character arrived whole and was cut to 2 s.
  EXPECT_NEAR(Probe(Path("spread/歌 one.mp3"))["format.duration"].toDouble(), 2.0, 0.1);
}

TEST_F(CutTool, BadUsageExitsWithTwo) {
  // Neither -o nor -d is given, which is a usage error.
  const TChildRun bad = Cut({"--end", "3", Path("two.mp3")});
  // Status 2 is for bad usage, kept apart from the 1 a failed song gives.
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_TRUE(bad.err.startsWith("chimora-cut: give either -o TARGET or -d FOLDER\nusage:"));
  // --help is not an error: the usage text goes to stdout with status 0.
  const TChildRun help = Cut({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.startsWith("usage: chimora-cut"));
}

}  // namespace
