#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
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
