#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <utility>

#include "ConverterProcess.h"

namespace {

// Starts program and turns the event loop until its end is reported;
// answers the exit code, or -999 when none came within 30 s.
int RunToEnd(TConverterProcess& process, const QString& program, const QStringList& arguments,
             const QString& workingDirectory, TConverterProcess::TOutputSink onOutput = {},
             TConverterProcess::TLineSink onErrorLine = {}) {
  std::optional<int> rc;
  process.Start(
      program, arguments, workingDirectory, [&](int exitCode) { rc = exitCode; },
      std::move(onOutput), std::move(onErrorLine));
  EXPECT_FALSE(rc.has_value()) << "reported from within Start";
  if (!QTest::qWaitFor([&] { return rc.has_value(); }, 30000)) return -999;
  return *rc;
}

// Whether process pid is gone, reaped: not even a zombie is left.
bool Reaped(qint64 pid) { return !QFile::exists(QStringLiteral("/proc/%1").arg(pid)); }

TEST(ConverterProcess, ArgumentsDirectoryAndStreams) {
  QTemporaryDir dir;
  const QString workDir = dir.filePath("work 'dir' \"工作\"");
  ASSERT_TRUE(QDir().mkpath(workDir));
  const QString before = QDir::currentPath();
  const QString tricky = "a 'b' \"c\" $HOME; 歌";

  TConverterProcess process;
  QByteArray out;
  QByteArrayList errors;
  // cat shows that stdin is empty rather than ours (which would block).
  const int rc = RunToEnd(
      process, "/bin/sh",
      {"-c", "pwd; cat; printf '[%s]' \"$1\"; echo first >&2; printf 'last line\\n\\n' >&2; exit 3",
       "sh", tricky},
      workDir,
      [&](std::span<const char> bytes) {
        out.append(bytes.data(), qsizetype(bytes.size()));
        return true;
      },
      [&](QByteArrayView line) { errors << line.toByteArray(); });
  EXPECT_EQ(rc, 3);
  EXPECT_EQ(QString::fromUtf8(out), workDir + "\n[" + tricky + "]");
  EXPECT_EQ(errors, (QByteArrayList{"first", "last line"}));
  EXPECT_EQ(QDir::currentPath(), before);
}

TEST(ConverterProcess, InheritsNoDescriptorOfOurs) {
  // Opened elsewhere in the program without O_CLOEXEC, at a number no shell uses.
  const int opened = ::open("/dev/null", O_RDONLY);
  ASSERT_EQ(::dup2(opened, 100), 100);
  TConverterProcess process;
  QByteArray out;
  EXPECT_EQ(
      RunToEnd(process, "/bin/sh", {"-c", "test -e /proc/self/fd/100 && echo leaked; echo done"},
               QDir::tempPath(),
               [&](std::span<const char> bytes) {
                 out.append(bytes.data(), qsizetype(bytes.size()));
                 return true;
               }),
      0);
  ::close(100);
  ::close(opened);
  EXPECT_EQ(out, "done\n");
}

// The child's address space and stack are bounded, never above ours; its
// word for a failed allocation is noticed, and forgotten by the next run.
TEST(ConverterProcess, BoundedMemoryAndItsEnd) {
  rlimit ours{}, ourStack{};
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &ours), 0);
  ASSERT_EQ(::getrlimit(RLIMIT_STACK, &ourStack), 0);
  const std::uint64_t bound =
      std::min<std::uint64_t>(TConverterProcess::ChildAddressSpace(), ours.rlim_cur);
  const std::uint64_t stack = std::min<std::uint64_t>(8 << 20, ourStack.rlim_cur);

  TConverterProcess process;
  QByteArray out;
  QByteArrayList errors;
  const auto run = [&](const char* script) {
    out.clear();
    errors.clear();
    return RunToEnd(
        process, "/bin/sh", {"-c", script}, QDir::tempPath(),
        [&](std::span<const char> bytes) {
          out.append(bytes.data(), qsizetype(bytes.size()));
          return true;
        },
        [&](QByteArrayView line) { errors << line.toByteArray(); });
  };
  EXPECT_EQ(run("ulimit -v; ulimit -s"), 0);
  EXPECT_EQ(out, QByteArray::number(quint64(bound >> 10)) + '\n' +
                     QByteArray::number(quint64(stack >> 10)) + '\n');
  EXPECT_FALSE(process.OutOfMemory());

  EXPECT_EQ(run("echo 'Failed to inject frame into filter network: Cannot allocate memory' >&2; "
                "echo 'Error while processing the decoded data for stream #0:0' >&2; exit 1"),
            1);
  EXPECT_TRUE(process.OutOfMemory());
  EXPECT_EQ(errors.size(), 2);
  EXPECT_EQ(run("echo 'Invalid data found when processing input' >&2; exit 1"), 1);
  EXPECT_FALSE(process.OutOfMemory());
}

TEST(ConverterProcess, MissingProgramAndStop) {
  TConverterProcess missing;
  EXPECT_EQ(RunToEnd(missing, "/nonexistent/av", {}, QDir::tempPath()), -1);
  EXPECT_TRUE(missing.ProgramMissing());
  EXPECT_EQ(RunToEnd(missing, "/etc/passwd", {}, QDir::tempPath()), -1);  // not executable
  EXPECT_FALSE(missing.ProgramMissing());
  EXPECT_FALSE(missing.StartError().isEmpty());

  const QStringList sleeper{"-c", "echo $$; exec sleep 30"};
  // A sink that refuses the output kills the child.
  QElapsedTimer clock;
  clock.start();
  TConverterProcess refused;
  EXPECT_EQ(RunToEnd(refused, "/bin/sh", sleeper, QDir::tempPath(),
                     [](std::span<const char>) { return false; }),
            128 + SIGKILL);
  EXPECT_TRUE(refused.OutputRefused());
  EXPECT_LT(clock.elapsed(), 10000);

  // Stopped: the child dies and nobody hears of it, nor of a later start.
  TConverterProcess process;
  QByteArray pid;
  int ends = 0;
  process.Start(
      "/bin/sh", sleeper, QDir::tempPath(), [&](int) { ++ends; },
      [&](std::span<const char> bytes) {
        pid.append(bytes.data(), qsizetype(bytes.size()));
        return true;
      });
  ASSERT_TRUE(QTest::qWaitFor([&] { return pid.endsWith('\n'); }, 10000));
  process.Stop();
  EXPECT_TRUE(QTest::qWaitFor([&] { return Reaped(pid.trimmed().toLongLong()); }, 10000));
  process.Start("/bin/true", {}, QDir::tempPath(), [&](int) { ++ends; });
  QTest::qWait(200);
  EXPECT_EQ(ends, 0);
  EXPECT_FALSE(process.Running());

  // Destroyed while its child runs: the child is killed and reaped at once.
  pid.clear();
  {
    TConverterProcess dropped;
    dropped.Start(
        "/bin/sh", sleeper, QDir::tempPath(), [&](int) { ++ends; },
        [&](std::span<const char> bytes) {
          pid.append(bytes.data(), qsizetype(bytes.size()));
          return true;
        });
    ASSERT_TRUE(QTest::qWaitFor([&] { return pid.endsWith('\n'); }, 10000));
    clock.restart();
  }
  EXPECT_LT(clock.elapsed(), 2000);
  EXPECT_TRUE(Reaped(pid.trimmed().toLongLong()));
  QTest::qWait(50);
  EXPECT_EQ(ends, 0);
}

}  // namespace
