// chimora-cut and chimora-info on files whose names are not UTF-8 (a Latin-1
// name from an old archive): the name's own bytes reach the files, and no
// other file is touched.
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <vector>

#include "NativePath.h"
#include "TestFiles.h"

extern char** environ;

namespace {

// RunChild passes arguments through QProcess, which re-encodes them as
// UTF-8; these runs need the bytes as they are.
TChildRun RunWithBytes(const QByteArray& program, const QByteArrayList& args,
                       const QString& scratch) {
  const QByteArray out = NativePath(scratch + "/stdout"), err = NativePath(scratch + "/stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  std::vector<char*> argv{const_cast<char*>(program.constData())};
  for (const QByteArray& arg : args) argv.push_back(const_cast<char*>(arg.constData()));
  argv.push_back(nullptr);
  TChildRun run;
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return run;
  int status = 0;
  for (int waited = 0; ::waitpid(pid, &status, WNOHANG) == 0; waited += 10) {
    if (waited > 60000) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return run;
    }
    QThread::msleep(10);
  }
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  run.out = ReadAll(scratch + "/stdout");
  run.err = ReadAll(scratch + "/stderr");
  return run;
}

// The names in a folder as bytes; QDir would decode them.
QByteArrayList NamesIn(const QByteArray& dir) {
  QByteArrayList names;
  if (DIR* d = ::opendir(dir.constData())) {
    while (const dirent* entry = ::readdir(d))
      if (qstrcmp(entry->d_name, ".") != 0 && qstrcmp(entry->d_name, "..") != 0)
        names << entry->d_name;
    ::closedir(d);
  }
  return names;
}

// QTemporaryDir removes by names it has decoded, and misses these.
void RemoveTree(const QByteArray& path) {
  ::nftw(
      path.constData(),
      [](const char* name, const struct stat*, int, FTW*) { return ::remove(name); }, 16,
      FTW_DEPTH | FTW_PHYS);
}

class ByteNames : public testing::Test {
protected:
  void TearDown() override { RemoveTree(root); }
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = NativePath(dir.path()) + '/';
    ASSERT_TRUE(QDir().mkdir(dir.filePath("scratch")));
  }
  // A file made under a plain name, then given the name's bytes.
  void MakeByRename(const QString& plain, const QByteArray& name, const QStringList& ffmpegArgs) {
    ASSERT_TRUE(MakeWithFfmpeg(dir.filePath(plain), ffmpegArgs));
    ASSERT_EQ(::rename(NativePath(dir.filePath(plain)).constData(), (root + name).constData()), 0);
  }
  // ffprobe's view of a byte-named file, through a plain-named copy.
  std::map<QString, QString> ProbeBytes(const QByteArray& path) {
    const QString plain = dir.filePath("probe.copy");
    QFile::remove(plain);
    if (::link(path.constData(), NativePath(plain).constData()) != 0) return {};
    return Probe(plain);
  }
  TChildRun Run(const char* program, const QByteArrayList& args) {
    return RunWithBytes(program, args, dir.filePath("scratch"));
  }

  QTemporaryDir dir;
  QByteArray root;  // the folder's bytes, ending with '/'
};

const QStringList Sine = {"-f", "lavfi", "-i", "sine=frequency=440:duration=4", "-ac", "2"};

// The song's name carries the byte E9 (é in Latin-1); the converter, its
// loudness pass and the read-back all reach that file.
TEST_F(ByteNames, ASongNamedInLatin1IsCut) {
  MakeByRename("plain.wav", "caf\xe9.wav", Sine);
  const TChildRun run = Run(CHIMORA_CUT_PATH, {"--start", "1", "--length", "2", "--loudness", "-16",
                                               "-o", root + "ring.ogg", root + "caf\xe9.wav"});
  EXPECT_EQ(run.exitCode, 0) << run.err.constData();
  EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();  // read back as asked
  EXPECT_EQ(run.out, root + "ring.ogg\n");
  std::map<QString, QString> got = Probe(dir.filePath("ring.ogg"));
  EXPECT_EQ(got["stream.codec_name"], "vorbis");
  EXPECT_NEAR(got["format.duration"].toDouble(), 2.0, 0.1);

  // Messages show the name with U+FFFD.
  const TChildRun missing =
      Run(CHIMORA_CUT_PATH, {"--length", "2", "-o", root + "x.mp3", root + "gone\xe9.wav"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_EQ(missing.err,
            "chimora-cut: " + root + "gone\xef\xbf\xbd.wav: No such file or directory\n");
}

// -o and -d with a name that is not UTF-8 write that name; the file whose
// name is the same with U+FFFD (EF BF BD) is left alone.
TEST_F(ByteNames, TheTargetKeepsItsBytesAndNoOtherFileIsTouched) {
  MakeByRename("plain.wav", "caf\xe9.wav", Sine);
  ASSERT_TRUE(WriteAll(dir.filePath(QStringLiteral("caf\uFFFD.mp3")), "another file"));
  const QByteArray song = root + "caf\xe9.wav", target = root + "caf\xe9.mp3";

  for (int pass = 0; pass < 2; ++pass) {  // the second replaces the first
    SCOPED_TRACE(pass);
    const TChildRun run = Run(CHIMORA_CUT_PATH, {"--length", "2", "--force", "-o", target, song});
    EXPECT_EQ(run.exitCode, 0) << run.err.constData();
    EXPECT_TRUE(run.err.isEmpty()) << run.err.constData();
    EXPECT_EQ(run.out, target + '\n');
    EXPECT_EQ(ReadAll(dir.filePath(QStringLiteral("caf\uFFFD.mp3"))), "another file");
  }
  EXPECT_EQ(ProbeBytes(target)["stream.codec_name"], "mp3");
  const TChildRun refused = Run(CHIMORA_CUT_PATH, {"--length", "2", "-o", target, song});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_TRUE(refused.err.endsWith("caf\xef\xbf\xbd.mp3: exists; --force replaces it\n"))
      << refused.err.constData();

  // An iPhone ringtone is written through a descriptor of its own, beside the song's.
  ASSERT_TRUE(QDir().mkdir(dir.filePath("out")));
  const TChildRun batch =
      Run(CHIMORA_CUT_PATH, {"--length", "2", "-d", root + "out", "--format", "m4r", song});
  EXPECT_EQ(batch.exitCode, 0) << batch.err.constData();
  EXPECT_TRUE(batch.err.isEmpty()) << batch.err.constData();
  EXPECT_EQ(NamesIn(root + "out"), QByteArrayList{"caf\xe9.m4r"});
  EXPECT_EQ(ProbeBytes(root + "out/caf\xe9.m4r")["stream.codec_name"], "aac");
  // Nothing else was written, under any name.
  QByteArrayList names = NamesIn(root);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (QByteArrayList{"caf\xe9.mp3", "caf\xe9.wav", "caf\xef\xbf\xbd.mp3", "out",
                                   "probe.copy", "scratch"}));
}

TEST_F(ByteNames, InfoReadsASongNamedInLatin1) {
  MakeByRename("plain.mp3", "chanson \xe9t\xe9.mp3",
               {"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-ac", "2", "-ar", "44100",
                "-c:a", "libmp3lame", "-b:a", "128k"});
  const QByteArray song = root + "chanson \xe9t\xe9.mp3";
  const TChildRun run = Run(CHIMORA_INFO_PATH, {"--tsv", song});
  EXPECT_EQ(run.exitCode, 0) << run.out.constData();
  const QByteArrayList lines = run.out.split('\n');
  ASSERT_GE(lines.size(), 2);
  const QByteArrayList columns = lines[1].split('\t');
  ASSERT_GT(columns.size(), 6);
  EXPECT_EQ(columns[0], song);
  EXPECT_EQ(columns[1], "0");
  EXPECT_EQ(columns[5], "44100");
  EXPECT_EQ(columns[6], "128");
}

}  // namespace
