/*
 * Chooses and checks the private folder the converter runs in. PrivateTempDirectory picks a base:
 * $XDG_RUNTIME_DIR when it passes IsPrivateDirectory, otherwise the system temporary directory
 * with fallbacks. ChooseWorkFolder tries the two names from WorkFolderCandidates in order, each
 * through MakeWorkFolder, which creates the folder with mode 0700 and then judges it with
 * CheckWorkFolder. A refusal comes back as a message string; nullopt means the folder may be used.
 */
#include "WorkFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>

// Names are built by appending to this result, so it must end in '/': "a" becomes "a/", while "a/"
// is left alone.
static QString WithTrailingSeparator(QString dir) {
  if (!dir.endsWith('/')) dir += '/';
  return dir;
}

static bool UsableTempDir(const QString& dir) {
  // Compared after cleanPath, so "//" and "/./" count as the root too.
  return !dir.isEmpty() && QDir::cleanPath(dir) != QStringLiteral("/");
}

static bool IsPrivateDirectory(const QString& dir) {
  // Unlike CheckWorkFolder, this uses stat, which follows links, and it forbids every group and
  // other bit (077), not just the write bits.
  struct stat st {};
  return !dir.isEmpty() && ::stat(QFile::encodeName(dir).constData(), &st) == 0 &&
         S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

QString PrivateTempDirectory() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (UsableTempDir(runtime) && IsPrivateDirectory(runtime))
    return WithTrailingSeparator(QDir::cleanPath(runtime));
  QString dir = QDir::tempPath();
  // QDir::tempPath() follows TMPDIR; an empty or root answer would put the
  // work folder somewhere nobody expects, so fall back to the user's cache.
  if (!UsableTempDir(dir)) dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (!UsableTempDir(dir)) dir = QDir::homePath() + QStringLiteral("/.cache");
  if (!UsableTempDir(dir)) dir = QStringLiteral("/tmp");
  return WithTrailingSeparator(QDir::fromNativeSeparators(dir));
}

std::optional<QString> MakeWorkFolder(const QString& folder) {
  const QString clean = QDir::cleanPath(folder);
  // The result is not checked: if the parents could not be made, mkdir below fails and reports the
  // error.
  QDir().mkpath(QFileInfo(clean).path());  // the parents, as usual for them
  const QByteArray path = QFile::encodeName(clean);
  // EEXIST is let through because CheckWorkFolder then judges whatever is there, even a file or a
  // link. The 0700 mode can only be narrowed by the umask, never widened.
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST)
    return QCoreApplication::translate("Ringtone", "无法创建工作文件夹 %1：%2")
        .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
  return CheckWorkFolder(folder);
}

std::optional<QString> CheckWorkFolder(const QString& folder) {
  struct stat st {};
  const QByteArray path = QFile::encodeName(QDir::cleanPath(folder));
  QString reason;
  // The checks run in order and only the first one that fails is named. A mode of 0755 passes,
  // because 022 forbids only group and other writing.
  if (folder.isEmpty())
    reason = QCoreApplication::translate("Ringtone", "没有设置工作文件夹");
  else if (::lstat(path.constData(), &st) != 0)
    reason = QString::fromLocal8Bit(std::strerror(errno));
  else if (S_ISLNK(st.st_mode))
    reason = QCoreApplication::translate("Ringtone", "它是一个符号链接");
  else if (!S_ISDIR(st.st_mode))
    reason = QCoreApplication::translate("Ringtone", "它不是文件夹");
  else if (st.st_uid != ::geteuid())
    reason = QCoreApplication::translate("Ringtone", "它属于另一个用户");
  else if (st.st_mode & 022)
    reason = QCoreApplication::translate("Ringtone", "其他用户可以写入它");
  else
    return std::nullopt;
  return QCoreApplication::translate("Ringtone",
                                     "工作文件夹 %1 不安全（%2），为安全起见不运行转换程序。")
      .arg(folder, reason);
}

QStringList WorkFolderCandidates(const QString& tempDir) {
  const QString dir = WithTrailingSeparator(tempDir);
  // The second name carries the effective uid in decimal, so uid 1000 gives "Korvexa-1000/".
  return {dir + QStringLiteral("Korvexa/"),
          dir + QStringLiteral("Korvexa-%1/").arg(static_cast<qulonglong>(::geteuid()))};
}

TWorkFolderChoice ChooseWorkFolder(const QString& tempDir) {
  const QStringList candidates = WorkFolderCandidates(tempDir);
  TWorkFolderChoice usual{candidates.first(), MakeWorkFolder(candidates.first())};
  // Only a folder that is there but unsafe has an alternative: where the
  // first could not be made, the second cannot be either.
  struct stat st {};
  const QByteArray path = QFile::encodeName(QDir::cleanPath(usual.Folder));
  // The second candidate is tried only when the first was refused and lstat still finds something
  // at that path. If nothing could be created there, the first refusal is returned.
  if (!usual.Refusal || ::lstat(path.constData(), &st) != 0) return usual;
  return {candidates[1], MakeWorkFolder(candidates[1])};
}
