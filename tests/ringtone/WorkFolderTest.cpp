// The work folder must be the user's own before any converter runs from it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <functional>
#include <vector>

#include "ConverterDeploy.h"
#include "RunJob.h"
#include "TestFiles.h"
#include "WorkFolder.h"

namespace {

// A user id that is not ours; changing an owner to it needs root.
constexpr uid_t OtherUser = 4242;

// Uses lchown so that, when the path is a link, the link itself changes hands rather than what it
// points at. The user and the group both become `uid`. Returns false when the kernel refuses, for
// example without root.
bool Chown(const QString& path, uid_t uid) {
  return ::lchown(QFile::encodeName(path).constData(), uid, uid) == 0;
}

TEST(WorkFolder, OnlyAPrivateFolderOfOursPasses) {
  QTemporaryDir root;
  // `make` builds its folder only when called, so the case that needs root builds nothing when it
  // is skipped. `safe` is the verdict MakeWorkFolder must reach.
  struct Case {
    const char* what;
    std::function<QString()> make;
    bool safe;
    bool needsRoot;
  } cases[] = {
      {"made by us", [&] { return root.filePath("ok"); }, true, false},
      {"group-writable",
       [&] {
         QDir().mkdir(root.filePath("g"));
         ::chmod(QFile::encodeName(root.filePath("g")).constData(), 0770);
         return root.filePath("g");
       },
       false, false},
      {"world-writable with the sticky bit, like /tmp",
       [&] {
         QDir().mkdir(root.filePath("w"));
         ::chmod(QFile::encodeName(root.filePath("w")).constData(), 01777);
         return root.filePath("w");
       },
       false, false},
      {"a link to a folder of ours",
       [&] {
         QDir().mkdir(root.filePath("real"));
         QFile::link(root.filePath("real"), root.filePath("link"));
         return root.filePath("link");
       },
       false, false},
      {"a plain file",
       [&] {
         WriteAll(root.filePath("file"), "x");
         return root.filePath("file");
       },
       false, false},
      {"another user's",
       [&] {
         QDir().mkdir(root.filePath("theirs"));
         ::chmod(QFile::encodeName(root.filePath("theirs")).constData(), 0700);
         Chown(root.filePath("theirs"), OtherUser);
         return root.filePath("theirs");
       },
       false, true},
  };
  // The cases run in order in the same `root`. The "ok" case only names a path, which
  // MakeWorkFolder must create itself.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A case that has to give a folder to another user cannot be set up without root. It is
    // reported and passed over rather than failed.
    if (c.needsRoot && ::geteuid() != 0) {
      std::printf("[  NOTE    ] '%s' needs root to give a folder away; not checked\n", c.what);
      continue;
    }
    const QString folder = c.make();
    const std::optional<QString> reason = MakeWorkFolder(folder);
    // An empty optional means the folder was accepted. On a mismatch the refusal text is printed
    // to show why it was refused.
    EXPECT_EQ(!reason, c.safe) << (reason ? reason->toStdString() : "");
    if (reason) {
      EXPECT_TRUE(reason->contains(folder));
    }
  }
  // The folder MakeWorkFolder created for "ok" must come out with no group or other permission
  // bits, that is mode 0700.
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(root.filePath("ok")).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(WorkFolder, PrefersAPrivateRuntimeFolder) {
  QTemporaryDir root;
  const QString runtime = root.filePath("runtime");
  ASSERT_TRUE(QDir().mkdir(runtime));
  // The variable is saved and put back at the end, because PrivateTempDirectory reads it and later
  // tests run in the same process.
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
  ::chmod(QFile::encodeName(runtime).constData(), 0700);
  // The runtime folder is used only while nobody else may look into it. At 0755 the result falls
  // back to QDir::tempPath(), the same as when the variable is unset. Both results end in '/'.
  EXPECT_EQ(PrivateTempDirectory(), runtime + '/');
  ::chmod(QFile::encodeName(runtime).constData(), 0755);  // others may look in
  EXPECT_EQ(PrivateTempDirectory(), QDir::tempPath() + '/');
  qunsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(PrivateTempDirectory(), QDir::tempPath() + '/');
  qputenv("XDG_RUNTIME_DIR", saved);
}

// Without a private runtime folder the work folder goes into a temporary
// directory that every user shares: whoever makes "Korvexa" there first must
// neither lock the others out nor lend them a folder of theirs.
struct ChoiceCase {
  const char* what;
  // Gets the usual and the own path, each ending in '/', and places whatever the case needs there
  // before the choice is made.
  std::function<void(const QString& usual, const QString& own)> plant;
  bool ownChosen;       // else the usual folder
  const char* refusal;  // nullptr: one of them is used
};

// Each case gets a fresh numbered folder that is sticky and writable by all, as a shared temporary
// directory is. One case's leftovers therefore never meet the next case.
void CheckChoices(const std::vector<ChoiceCase>& cases) {
  QTemporaryDir root;
  int n = 0;
  for (const ChoiceCase& c : cases) {
    SCOPED_TRACE(c.what);
    const QString shared = root.filePath(QString::number(n++));
    ASSERT_TRUE(QDir().mkdir(shared));
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    const QString usual = shared + "/Korvexa/";
    const QString own = shared + QStringLiteral("/Korvexa-%1/").arg(::geteuid());
    // The candidates come in a fixed order: the usual "Korvexa/" first, then one named after our
    // effective user id. For example, user 1000 gets "<shared>/Korvexa-1000/".
    ASSERT_EQ(WorkFolderCandidates(shared), (QStringList{usual, own}));
    c.plant(usual, own);

    const TWorkFolderChoice choice = ChooseWorkFolder(shared);
    EXPECT_EQ(choice.Folder, c.ownChosen ? own : usual);
    // A refused choice must still name the folder it settled on and carry the expected reason.
    // Nothing was made in that case, so the ownership checks below are skipped.
    if (c.refusal) {
      ASSERT_TRUE(choice.Refusal.has_value());
      EXPECT_TRUE(choice.Refusal->contains(choice.Folder)) << choice.Refusal->toStdString();
      EXPECT_TRUE(choice.Refusal->contains(QString::fromUtf8(c.refusal)))
          << choice.Refusal->toStdString();
      continue;
    }
    EXPECT_FALSE(choice.Refusal) << choice.Refusal->toStdString();
    struct stat st {};
    // cleanPath drops the trailing '/'. Without it, lstat would resolve a link to its directory,
    // and a link could pass as a folder.
    ASSERT_EQ(::lstat(QFile::encodeName(QDir::cleanPath(choice.Folder)).constData(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The same folder the next time, as long as it stays ours.
    EXPECT_EQ(ChooseWorkFolder(shared).Folder, choice.Folder);
  }
}

// An ASSERT failure here returns only from this helper. The calling case goes on, and its own
// checks then fail.
void MakeDir(const QString& path, mode_t mode) {
  ASSERT_TRUE(QDir().mkdir(path));
  ::chmod(QFile::encodeName(path).constData(), mode);
}

TEST(WorkFolder, AnUnsafeUsualFolderGivesWayToOneOfOurOwn) {
  const std::vector<ChoiceCase> cases = {
      {"nothing there yet", [](const QString&, const QString&) {}, false, nullptr},
      {"ours, writable by all", [](const QString& usual, const QString&) { MakeDir(usual, 0777); },
       true, nullptr},
      {"a link to a folder of ours",
       [](const QString& usual, const QString& own) {
         MakeDir(own, 0700);
         // The link is made between the names without their trailing '/'.
         ASSERT_TRUE(QFile::link(QDir::cleanPath(own), QDir::cleanPath(usual)));
       },
       true, nullptr},
      {"writable by all, and a link where ours would go",
       [](const QString& usual, const QString& own) {
         MakeDir(usual, 0777);
         ASSERT_TRUE(QFile::link(QDir::cleanPath(usual), QDir::cleanPath(own)));
       },
       true, "它是一个符号链接"},
  };
  CheckChoices(cases);

  // A temporary directory where nothing can be made: the usual name, and why.
  QTemporaryDir root;
  const QString file = root.filePath("file");
  ASSERT_TRUE(WriteAll(file, "x"));
  // Nothing can be created under a plain file. The choice keeps the usual name and says why it
  // cannot use it.
  const TWorkFolderChoice blocked = ChooseWorkFolder(file);
  EXPECT_EQ(blocked.Folder, file + "/Korvexa/");
  ASSERT_TRUE(blocked.Refusal.has_value());
  EXPECT_TRUE(blocked.Refusal->contains(QStringLiteral("无法创建工作文件夹")));
}

TEST(WorkFolder, AnotherUsersFolderIsPassedOverButNeverUsed) {
  // Only root can give a folder to another user id.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder another user's";
  const auto theirs = [](const QString& path) {
    MakeDir(path, 0700);
    ASSERT_TRUE(Chown(path, OtherUser));
  };
  const std::vector<ChoiceCase> cases = {
      {"another user's", [&](const QString& usual, const QString&) { theirs(usual); }, true,
       nullptr},
      {"another user's, and theirs where ours would go",
       [&](const QString& usual, const QString& own) {
         theirs(usual);
         theirs(own);
       },
       true, "它属于另一个用户"},
      {"another user's, and their link where ours would go",
       [&](const QString& usual, const QString& own) {
         theirs(usual);
         ASSERT_TRUE(QFile::link(QDir::cleanPath(usual), QDir::cleanPath(own)));
         // The link itself is given to the other user, so it is their link and not just a link to
         // their folder.
         ASSERT_TRUE(Chown(QDir::cleanPath(own), OtherUser));
       },
       true, "它是一个符号链接"},
  };
  CheckChoices(cases);
}

// Another user gets to the shared temporary folder first and plants a
// program of theirs where the converter is looked for.
TEST(WorkFolder, APlantedConverterNeverRuns) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a folder another user's";
  QTemporaryDir root;
  ::chmod(QFile::encodeName(root.path()).constData(), 0755);
  const QString work = root.filePath("Korvexa/");
  const QString marker = root.filePath("ran");
  ASSERT_TRUE(QDir().mkdir(work));
  ASSERT_TRUE(WriteAll(work + "av", ("#!/bin/sh\ntouch '" + marker + "'\n").toUtf8(), true));
  // Both the program and the folder holding it belong to the other user, as if they had made the
  // folder first.
  ASSERT_TRUE(Chown(work + "av", OtherUser));
  ASSERT_TRUE(Chown(work, OtherUser));
  const QString ffmpeg = FindConverter();

  // The work folder, the deploy step and the converter check must each refuse it. The check's
  // refusal names the folder.
  EXPECT_TRUE(MakeWorkFolder(work).has_value());
  EXPECT_FALSE(DeployConverter(work, ffmpeg));
  const std::optional<QString> refusal = CheckConverter(work, ffmpeg);
  ASSERT_TRUE(refusal.has_value());
  EXPECT_TRUE(refusal->contains(work));

  // The job asks again right before it runs.
  const QString song = root.filePath("song.mp3");
  ASSERT_TRUE(MakeSong(song, 2));
  const TConversionResult result =
      RunJobToEnd({song, root.filePath("ring.mp3"), TRingtoneKind::Mp3, 0, 1000, {}}, work, ffmpeg);
  EXPECT_FALSE(result.Succeeded);
  EXPECT_TRUE(result.FailureReason.contains(work));
  EXPECT_FALSE(QFile::exists(marker));
  EXPECT_FALSE(QFile::exists(root.filePath("ring.mp3")));
}

}  // namespace
