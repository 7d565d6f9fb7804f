#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>
#include <utility>

#include "ConverterProcess.h"

namespace {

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
  const int rc = process.RunAndWait(
      "/bin/sh",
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
      process.RunAndWait("/bin/sh", {"-c", "test -e /proc/self/fd/100 && echo leaked; echo done"},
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
    return process.RunAndWait(
        "/bin/sh", {"-c", script}, QDir::tempPath(),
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
  EXPECT_EQ(missing.RunAndWait("/nonexistent/av", {}, QDir::tempPath()), -1);
  EXPECT_TRUE(missing.ProgramMissing());
  EXPECT_EQ(missing.RunAndWait("/etc/passwd", {}, QDir::tempPath()), -1);  // not executable
  EXPECT_FALSE(missing.ProgramMissing());
  EXPECT_FALSE(missing.StartError().isEmpty());

  TConverterProcess process;
  std::promise<void> running;
  std::thread stopper([&] {
    running.get_future().wait();
    process.Stop();
  });
  const auto start = std::chrono::steady_clock::now();
  bool told = false;
  const int rc = process.RunAndWait("/bin/sh", {"-c", "echo running; exec sleep 30"},
                                    QDir::tempPath(), [&](std::span<const char>) {
                                      if (!std::exchange(told, true)) running.set_value();
                                      return true;
                                    });
  stopper.join();
  EXPECT_EQ(rc, 128 + SIGKILL);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_EQ(process.RunAndWait("/bin/true", {}, QDir::tempPath()), -1);
}

}  // namespace
