#include "TempTarget.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "WorkFolder.h"

namespace {

QByteArray Native(const QString& path) { return QFile::encodeName(path); }

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString RandomHex() {
  return QStringLiteral("%1").arg(QRandomGenerator::global()->generate(), 8, 16, QChar('0'));
}

// The file a target name stands for: a symbolic link is followed (also one
// that points at a file not made yet), so the link itself stays.
QString FinalTarget(const QString& target) {
  QString path = QFileInfo(target).absoluteFilePath();
  for (int hops = 0; hops < 40; ++hops) {
    const QFileInfo info(path);
    if (!info.isSymLink()) break;
    const QByteArray native = Native(path);
    char buffer[4096];
    const ssize_t n = ::readlink(native.constData(), buffer, sizeof buffer - 1);
    if (n <= 0) break;
    const QString next = QFile::decodeName(QByteArray(buffer, n));
    path = QDir::cleanPath(QDir::isAbsolutePath(next) ? next : info.absolutePath() + '/' + next);
  }
  return path;
}

bool IsTemporaryName(const QString& path) {
  const QString name = QFileInfo(path).fileName();
  return name.startsWith('.') && name.endsWith(QLatin1String(".part"));
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= size_t(n);
  }
  return true;
}

constexpr char RecordPrefix[] = "inflight-";

}  // namespace

TTempTarget::TTempTarget(QString target, QString workFolder)
    : target_(std::move(target)), workFolder_(std::move(workFolder)) {}

TTempTarget::~TTempTarget() { Discard(); }

bool TTempTarget::Fail(const QString& what, int error) {
  error_ = QCoreApplication::translate("Ringtone", "%1：%2").arg(what, SystemError(error));
  return false;
}

bool TTempTarget::Create() {
  const QFileInfo final(FinalTarget(target_));
  struct stat old {};
  const bool replacing = ::stat(Native(final.filePath()).constData(), &old) == 0;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QString random = RandomHex();
    QString name = QStringLiteral(".%1.%2.part").arg(final.fileName(), random);
    // Long Chinese titles come near the 255-byte limit of a name.
    if (Native(name).size() > 255) name = QStringLiteral(".ringtone.%1.part").arg(random);
    const QString path = final.dir().filePath(name);
    // The record comes first: a kill between the two leaves a record of a
    // file that does not exist, never a file without a record.
    if (!CreateRecord(path)) return false;
    // 0666 and the umask rather than QTemporaryFile's 0600: the file becomes
    // the ringtone.
    const int fd = ::open(Native(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      path_ = path;
      size_ = 0;
      if (replacing) {
        ::fchmod(fd, old.st_mode & 07777);
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) {
          // Not ours to give away; the group and permissions still follow.
        }
      }
      return true;
    }
    const int error = errno;
    DropRecord();
    if (error != EEXIST)
      return Fail(
          QCoreApplication::translate("Ringtone", "无法在 %1 中写入").arg(final.absolutePath()),
          error);
  }
  error_ = QCoreApplication::translate("Ringtone", "在 %1 中找不到可用的临时文件名。")
               .arg(final.absolutePath());
  return false;
}

bool TTempTarget::CreateRecord(const QString& tempPath) {
  if (workFolder_.isEmpty()) return true;
  const QString path = QDir(workFolder_).filePath(RecordPrefix + RandomHex());
  const int fd =
      ::open(Native(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0)
    return Fail(
        QCoreApplication::translate("Ringtone", "无法在工作文件夹 %1 中写入").arg(workFolder_),
        errno);
  // Held until the record is dropped; the kernel lets go of it when the
  // process dies, which is how the next start tells a killed run.
  ::flock(fd, LOCK_EX);
  const QByteArray line = Native(tempPath) + '\n';
  if (!WriteAll(fd, line.constData(), size_t(line.size()))) {
    const int error = errno;
    ::close(fd);
    ::unlink(Native(path).constData());
    return Fail(
        QCoreApplication::translate("Ringtone", "无法在工作文件夹 %1 中写入").arg(workFolder_),
        error);
  }
  recordFd_ = fd;
  recordPath_ = path;
  return true;
}

void TTempTarget::DropRecord() {
  if (recordFd_ < 0) return;
  ::unlink(Native(recordPath_).constData());
  ::close(recordFd_);
  recordFd_ = -1;
  recordPath_.clear();
}

bool TTempTarget::Write(std::span<const char> bytes) {
  if (fd_ < 0) return false;
  if (!WriteAll(fd_, bytes.data(), bytes.size()))
    return Fail(QCoreApplication::translate("Ringtone", "无法写入 %1").arg(target_), errno);
  size_ += qint64(bytes.size());
  return true;
}

bool TTempTarget::Commit() {
  if (fd_ < 0) return false;
  // Data on disk before the name: a crash after the rename must not leave
  // an empty ringtone where the old one was.
  if (::fsync(fd_) != 0)
    return Fail(QCoreApplication::translate("Ringtone", "无法写入 %1").arg(target_), errno);
  ::close(fd_);
  fd_ = -1;
  const QString final = FinalTarget(target_);
  if (std::rename(Native(path_).constData(), Native(final).constData()) != 0)
    return Fail(QCoreApplication::translate("Ringtone", "无法替换 %1").arg(target_), errno);
  path_.clear();
  DropRecord();
  const int dir = ::open(Native(QFileInfo(final).absolutePath()).constData(),
                         O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

void TTempTarget::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.isEmpty()) ::unlink(Native(path_).constData());
  path_.clear();
  DropRecord();
}

void TTempTarget::RemoveInterrupted(const QString& workFolder) {
  if (CheckWorkFolder(workFolder)) return;
  const QDir dir(workFolder);
  for (const QString& name :
       dir.entryList({QString::fromLatin1(RecordPrefix) + '*'}, QDir::Files | QDir::Hidden)) {
    const QByteArray record = Native(dir.filePath(name));
    const int fd = ::open(record.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A running copy still holds its lock.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    char buffer[4096];
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    const QString temp =
        n > 0 ? QFile::decodeName(QByteArray(buffer, n).split('\n').first()) : QString();
    struct stat file {};
    // Only a file of ours that has the temporary files' form is removed.
    if (!temp.isEmpty() && IsTemporaryName(temp) && ::lstat(Native(temp).constData(), &file) == 0 &&
        S_ISREG(file.st_mode) && file.st_uid == ::geteuid())
      ::unlink(Native(temp).constData());
    ::unlink(record.constData());
    ::close(fd);
  }
}
