// chimora-info --hooks and --beats as a process: its command line, and
// features it finds in the cache (the test runs with a cache folder of its
// own, which the child inherits) without decoding anything.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "FeatureCache.h"
#include "HandMadeFeatures.h"
#include "SongHooks.h"
#include "TempFolder.h"
#include "TestFiles.h"

namespace {

namespace fs = std::filesystem;

TChildRun Info(const QStringList& args) { return RunChild(CHIMORA_INFO_PATH, args); }

// A verse and a chorus twice over, 40 s.
TSongFeatures Features() { return VerseAndChorus(40, 0.25, 78, -18.5f); }

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", s);
  return text;
}

TEST(InfoHooks, BadUsageExitsWithTwo) {
  const struct {
    QStringList args;
    const char* error;
  } cases[] = {
      {{"--hooks", "--length", "19", "a.mp3"}, "--length: 20 to 40 seconds, not 19"},
      {{"--hooks", "--length", "41", "a.mp3"}, "--length: 20 to 40 seconds, not 41"},
      {{"--hooks", "--length", "thirty", "a.mp3"}, "--length: 20 to 40 seconds, not thirty"},
      {{"--hooks", "a.mp3", "--length"}, "--length needs a value"},
      {{"--hooks", "-j", "0", "a.mp3"}, "-j: not a number of jobs: 0"},
      {{"--hooks", "-j", "two", "a.mp3"}, "-j: not a number of jobs: two"},
      {{"--length", "30", "a.mp3"}, "--length goes with --hooks"},
      {{"-j", "2", "a.mp3"}, "-j goes with --hooks"},
      {{"--hooks", "--beats", "a.mp3"}, "give either --hooks or --beats"},
      {{"--tsv", "--hooks", "a.mp3"}, "--tsv is for the MPEG audio analysis"},
      {{"--beats", "a.mp3", "b.mp3"}, "--beats takes one file"},
      {{"--hooks"}, "no file given"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    const TChildRun run = Info(c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(run.out.isEmpty());
    EXPECT_TRUE(run.err.startsWith(QByteArray("chimora-info: ") + c.error + "\nusage:"))
        << run.err.constData();
  }
}

// The song is not even audio: the cache is all there is to answer from.
TEST(InfoHooks, AnswersFromTheCache) {
  TTempFolder folder;
  const std::string song = folder.File("in cache.mp3");
  std::ofstream(song) << "not audio";
  ASSERT_TRUE(StoreCachedFeatures(DefaultFeatureCacheDir(), song, Features()));

  const TChildRun beats = Info({"--beats", QString::fromStdString(song)});
  EXPECT_EQ(beats.exitCode, 0) << beats.err.constData();
  EXPECT_TRUE(beats.err.isEmpty());
  const QByteArrayList lines = beats.out.split('\n');
  ASSERT_EQ(lines.size(), 79);  // and the empty one after the last line break
  EXPECT_EQ(lines[0], "0.250\t1");
  EXPECT_EQ(lines[5], "2.750\t2");
  EXPECT_EQ(lines[77], "38.750\t2");

  // What the chorus finder makes of the cached features, in chimora-info's lines.
  for (double length : {20.0, 30.0}) {
    SCOPED_TRACE(length);
    const THookResult hooks = FindHooks(Features(), length, 40, 3);
    std::string out, err;
    if (hooks.Error == TAnalysisError::None)
      for (std::size_t i = 0; i < hooks.Hooks.size(); ++i)
        out += song + '\t' + std::to_string(i + 1) + '\t' + Seconds(hooks.Hooks[i].StartS) + '\t' +
               Seconds(hooks.Hooks[i].EndS) + '\n';
    else
      err = "chimora-info: " + song + ": " +
            (hooks.Reason.empty() ? AnalysisErrorText(hooks.Error) : hooks.Reason) + '\n';
    const TChildRun run =
        Info({"--hooks", "--length", QString::number(length), QString::fromStdString(song)});
    EXPECT_EQ(run.exitCode, err.empty() ? 0 : 1);
    EXPECT_EQ(run.out.toStdString(), out);
    EXPECT_EQ(run.err.toStdString(), err);
  }
}

// Every file gets its answer, in the order given whatever -j; a file that
// fails does not stop the others, and the status says so at the end.
TEST(InfoHooks, EveryFileInOrder) {
  TTempFolder folder;
  const std::string cached = folder.File("cached.mp3"), text = folder.File("text.mp3");
  std::ofstream(cached) << "not audio";
  std::ofstream(text) << "not audio either";
  ASSERT_TRUE(StoreCachedFeatures(DefaultFeatureCacheDir(), cached, Features()));
  const QStringList files{QString::fromStdString(cached), QString::fromStdString(text),
                          QString::fromStdString(folder.File("missing.mp3")),
                          QString::fromStdString(folder.Path().string()),
                          QString::fromStdString(cached)};
  const TChildRun one = Info(QStringList{"--hooks", "-j", "1"} + files);
  EXPECT_EQ(one.exitCode, 1);
  // One line on stderr for each file that failed, in order; the cached song
  // fails only if the chorus finder finds nothing in its features.
  QByteArrayList failed;
  for (const QByteArray& line : one.err.trimmed().split('\n')) {
    ASSERT_TRUE(line.startsWith("chimora-info: ")) << line.constData();
    const QByteArray file = line.mid(14, line.indexOf(": ", 14) - 14);
    if (file != QByteArray::fromStdString(cached)) failed << file;
  }
  EXPECT_EQ(failed, (QByteArrayList{files[1].toUtf8(), files[2].toUtf8(), files[3].toUtf8()}));
  EXPECT_TRUE(one.err.contains(files[2].toUtf8() + ": No such file or directory\n"));
  EXPECT_TRUE(one.err.contains(files[3].toUtf8() + ": not a regular file\n"));
  for (const QByteArray& line : one.out.split('\n'))
    if (!line.isEmpty()) {
      EXPECT_TRUE(line.startsWith(QByteArray::fromStdString(cached + '\t')));
    }

  const TChildRun three = Info(QStringList{"--hooks", "-j", "3"} + files);
  EXPECT_EQ(three.exitCode, 1);
  EXPECT_EQ(three.out, one.out);
  EXPECT_EQ(three.err, one.err);
}

}  // namespace
