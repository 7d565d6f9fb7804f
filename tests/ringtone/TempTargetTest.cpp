// The temporary file a ringtone is written to, and what a killed run leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "TempTarget.h"
#include "TestFiles.h"
#include "WorkFolder.h"

namespace {

class TempTargetTest : public testing::Test {
protected:
  void SetUp() override {
    work = root.filePath("Korvexa/");
    ASSERT_FALSE(MakeWorkFolder(work));
    out = root.filePath("out");
    ASSERT_TRUE(QDir().mkdir(out));
  }
  bool Save(const QString& target, const QByteArray& bytes) {
    TTempTarget temp(target, work);
    return temp.Create() && temp.Write({bytes.constData(), size_t(bytes.size())}) && temp.Commit();
  }
  static mode_t Mode(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
  }

  QTemporaryDir root;
  QString work, out;
};

TEST_F(TempTargetTest, ReplacingKeepsPermissionsAndLinks) {
  const QString target = out + "/私人 ring.mp3";
  ASSERT_TRUE(WriteAll(target, "old"));
  ::chmod(QFile::encodeName(target).constData(), 0600);
  ASSERT_TRUE(Save(target, "new"));
  EXPECT_EQ(ReadAll(target), "new");
  EXPECT_EQ(Mode(target), 0600u);

  // A target that is a link is written through it; the link stays.
  const QString elsewhere = root.filePath("elsewhere");
  ASSERT_TRUE(QDir().mkdir(elsewhere));
  const QString linked = out + "/linked.amr";
  ASSERT_TRUE(QFile::link(target, linked));
  ASSERT_TRUE(Save(linked, "through the link"));
  EXPECT_TRUE(QFileInfo(linked).isSymLink());
  EXPECT_EQ(ReadAll(target), "through the link");
  EXPECT_EQ(Mode(target), 0600u);

  // A dangling link makes the file it points at, in that file's folder.
  const QString dangling = out + "/dangling.mp3";
  ASSERT_TRUE(QFile::link("../elsewhere/new.mp3", dangling));
  ASSERT_TRUE(Save(dangling, "made"));
  EXPECT_EQ(ReadAll(elsewhere + "/new.mp3"), "made");
  EXPECT_TRUE(QFileInfo(dangling).isSymLink());

  EXPECT_EQ(Entries(out), (QStringList{"dangling.mp3", "linked.amr", "私人 ring.mp3"}));
  EXPECT_EQ(Entries(elsewhere), QStringList{"new.mp3"});
  EXPECT_TRUE(Entries(work).isEmpty());  // no record left
}

TEST_F(TempTargetTest, DiscardLeavesTheOldTarget) {
  const QString target = out + "/ring.mp3";
  ASSERT_TRUE(WriteAll(target, "old"));
  {
    TTempTarget temp(target, work);
    ASSERT_TRUE(temp.Create());
    ASSERT_TRUE(temp.Write({"half", 4}));
    EXPECT_EQ(Entries(work).size(), 1);  // its record
  }
  EXPECT_EQ(Entries(out), QStringList{"ring.mp3"});
  EXPECT_EQ(ReadAll(target), "old");
  EXPECT_TRUE(Entries(work).isEmpty());
}

TEST_F(TempTargetTest, RemovesOnlyWhatAKilledRunLeft) {
  // What a run killed mid-save leaves: a record nobody holds, and its file.
  const QString left = out + "/.ring.mp3.0badf00d.part";
  ASSERT_TRUE(WriteAll(left, "half"));
  ASSERT_TRUE(WriteAll(work + "inflight-1", QFile::encodeName(left) + '\n'));
  // A record must never make it remove a file of another form.
  const QString song = out + "/song.mp3";
  ASSERT_TRUE(WriteAll(song, "a song"));
  ASSERT_TRUE(WriteAll(work + "inflight-2", QFile::encodeName(song) + '\n'));
  // A save in progress holds its record.
  TTempTarget running(out + "/live.amr", work);
  ASSERT_TRUE(running.Create());

  TTempTarget::RemoveInterrupted(work);
  EXPECT_FALSE(QFile::exists(left));
  EXPECT_EQ(ReadAll(song), "a song");
  EXPECT_TRUE(QFile::exists(running.Path()));
  EXPECT_EQ(Entries(work).size(), 1);
  ASSERT_TRUE(running.Commit());
  EXPECT_TRUE(Entries(work).isEmpty());
}

}  // namespace
