/*
 * Tests the placing and checking of the converter link "av" inside a work folder. Each test gets a
 * fresh temporary root holding the work folder and a bin folder with a fake ffmpeg script.
 * DeployConverter points work/av at a given program, replacing whatever was there, and
 * CheckConverter answers no reason only when av is that link.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <atomic>
#include <thread>

#include "ConverterDeploy.h"
#include "TestFiles.h"
#include "WorkFolder.h"

namespace {

class ConverterDeploy : public testing::Test {
protected:
  void SetUp() override {
    // The trailing slash matters, since paths are built by plain concatenation as work + "av".
    work = root.filePath("Korvexa") + '/';
    // MakeWorkFolder reports success with a falsy value, so ASSERT_FALSE passes once the folder
    // exists.
    ASSERT_FALSE(MakeWorkFolder(work));
    bin = root.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    fakeFfmpeg = bin + "/ffmpeg";
    ASSERT_TRUE(WriteAll(fakeFfmpeg, "#!/bin/sh\nexit 0\n", true));
  }
  // Empty when work/av is missing or is not a symbolic link.
  QString LinkTarget() const { return QFileInfo(work + "av").symLinkTarget(); }

  QTemporaryDir root;
  QString work, bin, fakeFfmpeg;
};

TEST_F(ConverterDeploy, LinksTheProgramItIsGiven) {
  const QString ffmpeg = FindConverter();
  ASSERT_TRUE(QFileInfo(ffmpeg).isAbsolute());
  ASSERT_TRUE(DeployConverter(work, ffmpeg));
  EXPECT_EQ(LinkTarget(), ffmpeg);
  EXPECT_FALSE(CheckConverter(work, ffmpeg));
  ASSERT_TRUE(DeployConverter(work, fakeFfmpeg));  // over an existing link
  EXPECT_EQ(LinkTarget(), fakeFfmpeg);
  // Redeploying leaves no stray entry beside av.
  EXPECT_EQ(Entries(work), QStringList{"av"});
}

TEST_F(ConverterDeploy, OnlyItsOwnLinkMayRun) {
  struct Case {
    const char* what;
    std::function<void()> make;
  } cases[] = {
      {"no av", [&] { QFile::remove(work + "av"); }},
      {"a program in its place",
       [&] {
         QFile::remove(work + "av");
         WriteAll(work + "av", "#!/bin/sh\n", true);
       }},
      {"a link to another program",
       [&] {
         QFile::remove(work + "av");
         QFile::link("/bin/sh", work + "av");
       }},
  };
  // The cases share one folder, so each one relies on the previous deploy having repaired av.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.make();
    const std::optional<QString> reason = CheckConverter(work, fakeFfmpeg);
    ASSERT_TRUE(reason.has_value());
    EXPECT_TRUE(reason->contains(work + "av")) << reason->toStdString();
    ASSERT_TRUE(DeployConverter(work, fakeFfmpeg));  // replaces whatever was there
    EXPECT_FALSE(CheckConverter(work, fakeFfmpeg));
  }
  EXPECT_TRUE(CheckConverter(work, QString()).has_value());  // no ffmpeg installed
}

// A converter starting while another start redeploys must always find "av".
TEST_F(ConverterDeploy, ReplacesWithoutAGap) {
  DeployConverter(work, fakeFfmpeg);
  const QByteArray link = QFile::encodeName(work + "av");
  std::atomic<bool> done{false};
  std::atomic<int> looks{0}, misses{0};
  // Any failed readlink means av was briefly absent while it was being replaced.
  std::thread reader([&] {
    char buffer[4096];
    while (!done) {
      if (::readlink(link.constData(), buffer, sizeof buffer) < 0) ++misses;
      ++looks;
    }
  });
  for (int i = 0; i < 500; ++i) DeployConverter(work, fakeFfmpeg);
  done = true;
  reader.join();
  // A positive count proves the reader actually looked during the redeploys.
  EXPECT_GT(looks.load(), 0);
  EXPECT_EQ(misses.load(), 0);
  EXPECT_EQ(Entries(work), QStringList{"av"});
}

TEST_F(ConverterDeploy, NothingIsWrittenIntoAMissingOrUnsafeFolder) {
  EXPECT_FALSE(DeployConverter(work, QString()));
  EXPECT_TRUE(Entries(work).isEmpty());
  // Deploy never creates missing parent folders.
  EXPECT_FALSE(DeployConverter(root.filePath("missing/Korvexa/"), fakeFfmpeg));
  EXPECT_FALSE(QFileInfo::exists(root.filePath("missing")));
  ::chmod(QFile::encodeName(work).constData(), 0777);
  EXPECT_FALSE(DeployConverter(work, fakeFfmpeg));
  EXPECT_TRUE(Entries(work).isEmpty());
  EXPECT_FALSE(DeployConverter(QString(), fakeFfmpeg));
}

}  // namespace
