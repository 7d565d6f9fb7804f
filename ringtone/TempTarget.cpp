#include "TempTarget.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "NativePath.h"
#include "WorkFolder.h"

namespace {

QString SystemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

QString Shown(const QByteArray& path) { return DisplayPath(PathFromNative(path)); }

QByteArray RandomHex() {
  return QByteArray::number(QRandomGenerator::global()->generate(), 16).rightJustified(8, '0');
}

QByteArray FolderOf(const QByteArray& path) {
  const qsizetype slash = path.lastIndexOf('/');
  return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray NameOf(const QByteArray& path) { return path.mid(path.lastIndexOf('/') + 1); }

// ".NAME.xxxxxxxx.part"; long Chinese titles come near the 255-byte limit of
// a name.
QByteArray HiddenName(const QByteArray& name) {
  const QByteArray random = RandomHex();
  QByteArray hidden = '.' + name + '.' + random + ".part";
  if (hidden.size() > 255) hidden = ".ringtone." + random + ".part";
  return hidden;
}

// Only a name of HiddenName's form is ever removed by a record.
bool IsHiddenName(QByteArrayView name) {
  constexpr qsizetype Tail = 14;  // ".xxxxxxxx.part"
  if (name.size() < 2 + Tail || name[0] != '.' || !name.endsWith(".part") ||
      name[name.size() - Tail] != '.')
    return false;
  for (char c : name.sliced(name.size() - Tail + 1, 8))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

QString UserName(uid_t uid) {
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::vector<char> buffer(4096);
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
    return QString::fromLocal8Bit(found->pw_name);
  return QString::number(uid);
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

TTempTarget::TTempTarget(QString target, bool replace, QString recordFolder)
    : target_(std::move(target)), replace_(replace), recordFolder_(std::move(recordFolder)) {}

TTempTarget::~TTempTarget() { Discard(); }

QString TTempTarget::RecordFolder() {
  QString state = PathFromNative(qgetenv("XDG_STATE_HOME"));
  // The base directory rules ignore a relative path.
  if (!state.startsWith('/')) state = PathFromNative(qgetenv("HOME")) + "/.local/state";
  return state + QStringLiteral("/chimora/");
}

bool TTempTarget::Fail(const QString& what, int error) {
  error_ = QCoreApplication::translate("Ringtone", "%1：%2").arg(what, SystemError(error));
  return false;
}

// The file a target name stands for. A symbolic link is followed (also one
// that points at a file not made yet), so the link itself stays; but, as the
// kernel's protected_symlinks does, not a stranger's link in a shared sticky
// folder such as /tmp, which would make us write into a file of their choice.
bool TTempTarget::Resolve() {
  QByteArray path = NativePath(AbsolutePath(target_));
  for (int hops = 0;; ++hops) {
    struct stat link {};
    if (::lstat(path.constData(), &link) != 0 || !S_ISLNK(link.st_mode)) break;
    if (hops == 40)
      return Fail(QCoreApplication::translate("Ringtone", "无法写入 %1").arg(DisplayPath(target_)),
                  ELOOP);
    const QByteArray folder = FolderOf(path);
    struct stat dir {};
    if (::stat(folder.constData(), &dir) != 0)
      return Fail(QCoreApplication::translate("Ringtone", "无法写入 %1").arg(Shown(folder)), errno);
    const bool shared = (dir.st_mode & S_ISVTX) && (dir.st_mode & S_IWOTH);
    if (shared && link.st_uid != ::geteuid() && link.st_uid != dir.st_uid) {
      error_ =
          QCoreApplication::translate(
              "Ringtone", "%1 是用户 %2 在共享文件夹中放的符号链接，为安全起见不通过它写入铃声。")
              .arg(Shown(path), UserName(link.st_uid));
      return false;
    }
    char buffer[4096];
    const ssize_t n = ::readlink(path.constData(), buffer, sizeof buffer);
    // Never the link itself: a rename over it would put a file in its place.
    if (n <= 0 || size_t(n) == sizeof buffer)
      return Fail(QCoreApplication::translate("Ringtone", "无法读取符号链接 %1").arg(Shown(path)),
                  n < 0 ? errno : ENAMETOOLONG);
    const QByteArray next(buffer, n);
    path =
        NativePath(AbsolutePath(PathFromNative(next.startsWith('/') ? next : folder + '/' + next)));
  }
  final_ = path;
  dir_ = FolderOf(path);
  return true;
}

bool TTempTarget::Create() {
  if (!Resolve()) return false;
  // 0666 and the umask: the file becomes the ringtone.
  const int fd = ::open(dir_.constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  if (fd >= 0) {
    fd_ = fd;
    size_ = 0;
    return true;
  }
  const int error = errno;
  // vfat, some FUSE file systems: no unnamed files there.
  if (error == EOPNOTSUPP || error == EISDIR || error == EINVAL) return OpenNamed();
  return Fail(QCoreApplication::translate("Ringtone", "无法在 %1 中写入").arg(Shown(dir_)), error);
}

bool TTempTarget::CreateNamed() { return Resolve() && OpenNamed(); }

bool TTempTarget::OpenNamed() {
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QByteArray path = dir_ + '/' + HiddenName(NameOf(final_));
    // The record comes first: a kill between the two leaves a record of a
    // file that does not exist, never a file without a record.
    if (!CreateRecord(path)) return false;
    const int fd =
        ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd >= 0) {
      fd_ = fd;
      path_ = path;
      size_ = 0;
      return true;
    }
    const int error = errno;
    DropRecord();
    if (error != EEXIST)
      return Fail(QCoreApplication::translate("Ringtone", "无法在 %1 中写入").arg(Shown(dir_)),
                  error);
  }
  error_ =
      QCoreApplication::translate("Ringtone", "在 %1 中找不到可用的临时文件名。").arg(Shown(dir_));
  return false;
}

bool TTempTarget::CreateRecord(const QByteArray& tempPath) {
  if (recordFolder_.isEmpty()) return true;
  if (MakeWorkFolder(recordFolder_)) {
    error_ =
        QCoreApplication::translate(
            "Ringtone", "无法使用记录文件夹 %1：它须是本用户自己的、其他用户不能写入的文件夹。")
            .arg(DisplayPath(recordFolder_));
    return false;
  }
  const QByteArray path = NativePath(recordFolder_) + '/' + RecordPrefix + RandomHex();
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  const QString where = QCoreApplication::translate("Ringtone", "无法在记录文件夹 %1 中写入")
                            .arg(DisplayPath(recordFolder_));
  if (fd < 0) return Fail(where, errno);
  // Held until the record is dropped; the kernel lets go of it when the
  // process dies, which is how the next start tells a killed run.
  ::flock(fd, LOCK_EX);
  // The path's bytes exactly, ended by a NUL: a name may hold any other byte.
  const QByteArray record = tempPath + '\0';
  if (!WriteAll(fd, record.constData(), size_t(record.size()))) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.constData());
    return Fail(where, error);
  }
  recordFd_ = fd;
  recordPath_ = path;
  return true;
}

void TTempTarget::DropRecord() {
  if (recordFd_ < 0) return;
  ::unlink(recordPath_.constData());
  ::close(recordFd_);
  recordFd_ = -1;
  recordPath_.clear();
}

QString TTempTarget::Path() const {
  if (Named()) return PathFromNative(path_);
  return fd_ < 0 ? QString() : QStringLiteral("/proc/self/fd/%1").arg(fd_);
}

long long TTempTarget::Size() const {
  struct stat st {};
  return fd_ >= 0 && ::fstat(fd_, &st) == 0 ? st.st_size : size_;
}

bool TTempTarget::Write(std::span<const char> bytes) {
  if (fd_ < 0) return false;
  if (!WriteAll(fd_, bytes.data(), bytes.size()))
    return Fail(QCoreApplication::translate("Ringtone", "无法写入 %1").arg(DisplayPath(target_)),
                errno);
  size_ += qint64(bytes.size());
  return true;
}

bool TTempTarget::Commit() {
  if (fd_ < 0) return false;
  targetExists_ = false;
  // Data on disk before the name: a crash after it must not leave an empty
  // ringtone where the old one was.
  if (::fsync(fd_) != 0)
    return Fail(QCoreApplication::translate("Ringtone", "无法写入 %1").arg(DisplayPath(target_)),
                errno);
  // Only now: a child that opens the file again to write it (the MP4 muxer
  // through /dev/fd/3) must not meet a read-only mode taken from the old file.
  struct stat old {};
  if (replace_ && ::lstat(final_.constData(), &old) == 0 && S_ISREG(old.st_mode)) {
    ::fchmod(fd_, old.st_mode & 07777);
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0) {
      // Not ours to give away; the group and permissions still follow.
    }
  }
  if (!(Named() ? RenameNamed() : LinkUnnamed())) return false;
  ::close(fd_);
  fd_ = -1;
  path_.clear();
  DropRecord();
  const int dir = ::open(dir_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// The name as one step: with replace a hidden name first, then a rename over
// the target; without it straight to the target's name, which fails when
// that exists.
bool TTempTarget::LinkUnnamed() {
  const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd_);
  const QString replacing =
      QCoreApplication::translate("Ringtone", "无法替换 %1").arg(DisplayPath(target_));
  if (!replace_) {
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, final_.constData(), AT_SYMLINK_FOLLOW) == 0)
      return true;
    const int error = errno;
    targetExists_ = error == EEXIST;
    if (targetExists_) {
      error_ = QCoreApplication::translate("Ringtone", "%1 已存在，没有替换它。")
                   .arg(DisplayPath(target_));
      return false;
    }
    return Fail(QCoreApplication::translate("Ringtone", "无法保存 %1").arg(DisplayPath(target_)),
                error);
  }
  for (int attempt = 0; attempt < 16; ++attempt) {
    const QByteArray hidden = dir_ + '/' + HiddenName(NameOf(final_));
    // The name lives only until the rename; a kill in between is recorded
    // where the record folder can be used.
    if (!CreateRecord(hidden)) error_.clear();
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, hidden.constData(), AT_SYMLINK_FOLLOW) ==
        0) {
      if (std::rename(hidden.constData(), final_.constData()) == 0) return true;
      const int error = errno;
      ::unlink(hidden.constData());
      DropRecord();
      return Fail(replacing, error);
    }
    const int error = errno;
    DropRecord();
    if (error != EEXIST) return Fail(replacing, error);
  }
  error_ =
      QCoreApplication::translate("Ringtone", "在 %1 中找不到可用的临时文件名。").arg(Shown(dir_));
  return false;
}

bool TTempTarget::RenameNamed() {
  const QString target = DisplayPath(target_);
  if (replace_) {
    if (std::rename(path_.constData(), final_.constData()) == 0) return true;
    return Fail(QCoreApplication::translate("Ringtone", "无法替换 %1").arg(target), errno);
  }
  int error = 0;
  if (::renameat2(AT_FDCWD, path_.constData(), AT_FDCWD, final_.constData(), RENAME_NOREPLACE) == 0)
    return true;
  error = errno;
  if (error == EINVAL || error == ENOSYS) {
    // No RENAME_NOREPLACE on this file system: a second name, which also
    // fails when the target exists, then the temporary one goes.
    if (::link(path_.constData(), final_.constData()) == 0) {
      ::unlink(path_.constData());
      return true;
    }
    error = errno;
    // No hard links either (a FAT memory card, most FUSE mounts): the name
    // is taken only while nothing has it, which leaves a moment in which
    // another program's new file of that name would be replaced; refusing
    // instead would make every new ringtone on such a card fail.
    if (error == EPERM || error == EOPNOTSUPP || error == ENOSYS) {
      struct stat st {};
      if (::lstat(final_.constData(), &st) == 0) {
        error = EEXIST;
      } else if (errno != ENOENT) {
        error = errno;
      } else if (std::rename(path_.constData(), final_.constData()) == 0) {
        return true;
      } else {
        error = errno;
      }
    }
    if (error != EEXIST) {
      error_ = QCoreApplication::translate(
                   "Ringtone", "这里的文件系统无法在不覆盖的情况下给 %1 命名（%2），没有保存它。")
                   .arg(target, SystemError(error));
      return false;
    }
  }
  targetExists_ = error == EEXIST;
  if (targetExists_) {
    error_ = QCoreApplication::translate("Ringtone", "%1 已存在，没有替换它。").arg(target);
    return false;
  }
  return Fail(QCoreApplication::translate("Ringtone", "无法保存 %1").arg(target), error);
}

void TTempTarget::Discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!path_.isEmpty()) ::unlink(path_.constData());
  path_.clear();
  DropRecord();
}

void TTempTarget::RemoveInterrupted(const QString& recordFolder) {
  if (CheckWorkFolder(recordFolder)) return;
  const int folder =
      ::open(NativePath(recordFolder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (folder < 0) return;
  DIR* listing = ::fdopendir(::dup(folder));
  std::vector<QByteArray> names;
  while (const dirent* entry = listing ? ::readdir(listing) : nullptr)
    if (QByteArrayView(entry->d_name).startsWith(RecordPrefix)) names.emplace_back(entry->d_name);
  if (listing) ::closedir(listing);

  for (const QByteArray& name : names) {
    const int fd =
        ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    // A running copy still holds its lock.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
        ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      ::close(fd);
      continue;
    }
    QByteArray record;
    char buffer[4096];
    ssize_t n;
    while (record.size() <= 8192 && (n = ::read(fd, buffer, sizeof buffer)) > 0)
      record.append(buffer, n);
    // One path, NUL-ended, nothing else; anything else is no record of ours.
    if (record.size() > 1 && record.indexOf('\0') == record.size() - 1) {
      const QByteArray temp = record.chopped(1);
      const QByteArray tempName = NameOf(temp);
      const int dir = temp.startsWith('/') && IsHiddenName(tempName)
                          ? ::open(FolderOf(temp).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                          : -1;
      struct stat file {};
      // Only a file of ours, never what a link there points to.
      if (dir >= 0 && ::fstatat(dir, tempName.constData(), &file, AT_SYMLINK_NOFOLLOW) == 0 &&
          S_ISREG(file.st_mode) && file.st_uid == ::geteuid())
        ::unlinkat(dir, tempName.constData(), 0);
      if (dir >= 0) ::close(dir);
    }
    ::unlinkat(folder, name.constData(), 0);
    ::close(fd);
  }
  ::close(folder);
}
