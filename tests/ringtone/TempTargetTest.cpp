// The temporary file a ringtone is written to, how it takes the target's
// name, and what a killed run leaves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "NativePath.h"
#include "TempTarget.h"
#include "TestFiles.h"

namespace {

class TempTargetTest : public testing::Test {
protected:
  void SetUp() override {
    records = root.filePath("state/chimora/");
    out = root.filePath("out");
    ASSERT_TRUE(QDir().mkdir(out));
  }
  bool Save(const QString& target, const QByteArray& bytes, bool replace = true,
            bool named = false) {
    TTempTarget temp(target, replace, records);
    return (named ? temp.CreateNamed() : temp.Create()) &&
           temp.Write({bytes.constData(), size_t(bytes.size())}) && temp.Commit();
  }
  static mode_t Mode(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
  }
  // A record as a killed run leaves it: nobody holds it.
  void Record(const char* name, const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(records));
    ::chmod(QFile::encodeName(records).constData(), 0700);
    ASSERT_TRUE(WriteAll(records + name, bytes));
  }

  QTemporaryDir root;
  QString records, out;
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
  ASSERT_TRUE(Save(dangling, "made", false));
  EXPECT_EQ(ReadAll(elsewhere + "/new.mp3"), "made");
  EXPECT_TRUE(QFileInfo(dangling).isSymLink());

  // A read-only ringtone is replaced and stays read-only, whichever file it
  // is written as.
  const QString readOnly = out + "/ro.m4r";
  for (const bool named : {false, true}) {
    ASSERT_TRUE(WriteAll(readOnly, "old"));
    ::chmod(QFile::encodeName(readOnly).constData(), 0444);
    ASSERT_TRUE(Save(readOnly, named ? "named" : "unnamed", true, named));
    EXPECT_EQ(ReadAll(readOnly), named ? "named" : "unnamed");
    EXPECT_EQ(Mode(readOnly), 0444u);
    QFile::remove(readOnly);
  }

  EXPECT_EQ(Entries(out), (QStringList{"dangling.mp3", "linked.amr", "私人 ring.mp3"}));
  EXPECT_EQ(Entries(elsewhere), QStringList{"new.mp3"});
  EXPECT_TRUE(Entries(records).isEmpty());  // no record left
}

// A name that is not UTF-8 is written with its own bytes.
TEST_F(TempTargetTest, ForeignBytesInTheName) {
  const QByteArray name = QFile::encodeName(out) + "/\xb8\xe8 ring.mp3";  // GBK
  ASSERT_TRUE(Save(PathFromNative(name), "ring", false));
  struct stat st {};
  EXPECT_EQ(::stat(name.constData(), &st), 0);
  EXPECT_EQ(st.st_size, 4);
}

TEST_F(TempTargetTest, DiscardLeavesTheOldTarget) {
  const QString target = out + "/ring.mp3";
  ASSERT_TRUE(WriteAll(target, "old"));
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "named" : "unnamed");
    {
      TTempTarget temp(target, true, records);
      ASSERT_TRUE(named ? temp.CreateNamed() : temp.Create());
      ASSERT_TRUE(temp.Write({"half", 4}));
      EXPECT_EQ(temp.Named(), named);
      // Only a named file has a name to record, and can be seen beside the target.
      EXPECT_EQ(Entries(records).size(), named ? 1 : 0);
      EXPECT_EQ(Entries(out).size(), named ? 2 : 1);
      EXPECT_EQ(ReadAll(temp.Path()), "half");
    }
    EXPECT_EQ(Entries(out), QStringList{"ring.mp3"});
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_TRUE(Entries(records).isEmpty());
  }
}

// Without replace the ringtone only takes a free name: a file that appeared
// while it was written stays, and the save says so. With replace the last
// one wins.
TEST_F(TempTargetTest, OnlyAReplaceTakesAnExistingName) {
  for (const bool named : {false, true}) {
    for (const bool replace : {false, true}) {
      SCOPED_TRACE(testing::Message() << (named ? "named" : "unnamed") << " replace " << replace);
      const QString target = out + "/ring.ogg";
      TTempTarget temp(target, replace, records);
      ASSERT_TRUE(named ? temp.CreateNamed() : temp.Create());
      ASSERT_TRUE(temp.Write({"mine", 4}));
      ASSERT_TRUE(WriteAll(target, "another run's"));
      EXPECT_EQ(temp.Commit(), replace);
      EXPECT_EQ(temp.TargetExists(), !replace);
      EXPECT_EQ(ReadAll(target), replace ? "mine" : "another run's");
      if (!replace) {
        EXPECT_EQ(temp.ErrorString(), target + " 已存在，没有替换它。");
      }
      temp.Discard();
      EXPECT_EQ(Entries(out), QStringList{"ring.ogg"});
      EXPECT_TRUE(Entries(records).isEmpty());
      QFile::remove(target);
    }
  }
}

TEST_F(TempTargetTest, RemovesOnlyWhatAKilledRunLeft) {
  // What a run killed mid-save leaves: a record nobody holds, and its file.
  const QString left = out + "/.ring.mp3.0badf00d.part";
  ASSERT_TRUE(WriteAll(left, "half"));
  Record("inflight-1", QFile::encodeName(left) + '\0');
  // A song named "x.part\ny.mp3": its record must not name the user's ".x.part".
  const QString user = out + "/.x.part";
  ASSERT_TRUE(WriteAll(user, "the user's"));
  const QString crafted = out + "/.x.part\ny.mp3.0123abcd.part";
  ASSERT_TRUE(WriteAll(crafted, "half"));
  Record("inflight-2", QFile::encodeName(crafted) + '\0');
  // Records that must never make it remove anything: a file of another form,
  // the line records of old, a link of the right form (not followed), and
  // bytes after the path.
  const QString song = out + "/song.mp3";
  ASSERT_TRUE(WriteAll(song, "a song"));
  Record("inflight-3", QFile::encodeName(song) + '\0');
  Record("inflight-4", QFile::encodeName(user) + '\n');
  const QString link = out + "/.song.mp3.deadbeef.part";
  ASSERT_TRUE(QFile::link(song, link));
  Record("inflight-5", QFile::encodeName(link) + '\0');
  Record("inflight-6", QFile::encodeName(user) + '\0' + "junk");
  // A save in progress holds its record.
  TTempTarget running(out + "/live.amr", false, records);
  ASSERT_TRUE(running.CreateNamed());

  TTempTarget::RemoveInterrupted(records);
  EXPECT_FALSE(QFile::exists(left));
  EXPECT_FALSE(QFile::exists(crafted));
  EXPECT_EQ(ReadAll(user), "the user's");
  EXPECT_EQ(ReadAll(song), "a song");
  EXPECT_TRUE(QFileInfo(link).isSymLink());
  EXPECT_TRUE(QFile::exists(running.Path()));
  EXPECT_EQ(Entries(records).size(), 1);
  ASSERT_TRUE(running.Commit());
  EXPECT_TRUE(Entries(records).isEmpty());
  EXPECT_EQ(Entries(out),
            (QStringList{".song.mp3.deadbeef.part", ".x.part", "live.amr", "song.mp3"}));
}

// A link in a shared sticky folder is followed as the kernel's
// protected_symlinks follows it: not when a stranger put it there.
TEST_F(TempTargetTest, AStrangersLinkInASharedFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make another user's link";
  const uid_t stranger = 4242;
  const QString victim = root.filePath("victim.mp3");
  const QString shared = root.filePath("shared"), plain = root.filePath("plain");
  ASSERT_TRUE(QDir().mkdir(shared));
  ASSERT_TRUE(QDir().mkdir(plain));
  ::chmod(QFile::encodeName(shared).constData(), 01777);
  const struct {
    const char* what;
    QString link;
    uid_t owner;
    bool dangling, followed;
  } cases[] = {
      {"a stranger's link in a sticky folder", shared + "/ring.mp3", stranger, false, false},
      {"a stranger's dangling link there", shared + "/new.mp3", stranger, true, false},
      {"our own link there", shared + "/ours.mp3", 0, false, true},
      {"a stranger's link in a folder that is not shared", plain + "/ring.mp3", stranger, false,
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(WriteAll(victim, "victim"));
    const QString pointsAt = c.dangling ? root.filePath("made.mp3") : victim;
    ASSERT_TRUE(QFile::link(pointsAt, c.link));
    ASSERT_EQ(::lchown(QFile::encodeName(c.link).constData(), c.owner, c.owner), 0);
    TTempTarget temp(c.link, true, records);
    EXPECT_EQ(temp.Create(), c.followed);
    if (c.followed) {
      ASSERT_TRUE(temp.Write({"ring", 4}));
      ASSERT_TRUE(temp.Commit());
      EXPECT_EQ(ReadAll(victim), "ring");
    } else {
      EXPECT_EQ(temp.ErrorString(),
                c.link + " 是用户 4242 在共享文件夹中放的符号链接，为安全起见不通过它写入铃声。");
      EXPECT_EQ(ReadAll(victim), "victim");
      EXPECT_FALSE(QFile::exists(root.filePath("made.mp3")));
    }
    EXPECT_TRUE(QFileInfo(c.link).isSymLink());
  }
}

}  // namespace
