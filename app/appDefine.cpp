#include "appDefine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <optional>

#include "WorkPlaces.h"

QString WorkFolder;
std::atomic<bool> IsConverting{false};
TApplicationInfo AppInfo;

const QString DefaultHomepage = QStringLiteral("https://chimora.example.org/");

static QString WithTrailingSeparator(QString dir) {
  if (!dir.endsWith('/')) dir += '/';
  return dir;
}

QString GetTempDirectory() { return UserTempDirectory(); }

QString WorkFolderFor(const QString& tempDir) { return FirstWorkFolder(tempDir); }

// The whole file, when it is a regular file of at most 1 MiB. Opened without
// blocking and checked on the open descriptor: a FIFO or a link to a device
// put in its place must not hold up the start.
static std::optional<QByteArray> ReadSmallRegularFile(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  QFile file;
  struct stat st {};
  std::optional<QByteArray> bytes;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= (1 << 20) &&
      file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
    bytes = file.read(1 << 20);
  else
    ::close(fd);
  return bytes;
}

// INI lookups behave like the Windows profile API: section and key names are
// matched without regard to case, blanks around them are ignored, and a
// value wrapped in matching quotes loses them. Commas are plain text here.
TApplicationInfo ReadApplicationInfo(const QString& iniPath) {
  TApplicationInfo info{DefaultHomepage};
  const std::optional<QByteArray> bytes = ReadSmallRegularFile(iniPath);
  if (!bytes) return info;
  const QString text = QString::fromUtf8(*bytes).remove('\r');
  bool inSection = false;
  for (QString line : text.split('\n')) {
    line = line.trimmed();
    if (line.isEmpty() || line.startsWith(';') || line.startsWith('#')) continue;
    if (line.startsWith('[')) {
      const qsizetype close = line.indexOf(']');
      inSection =
          close > 0 && line.mid(1, close - 1)
                               .trimmed()
                               .compare(QLatin1String("ApplicationInfo"), Qt::CaseInsensitive) == 0;
      continue;
    }
    if (!inSection) continue;
    const qsizetype eq = line.indexOf('=');
    if (eq <= 0) continue;
    if (line.left(eq).trimmed().compare(QLatin1String("Homepage"), Qt::CaseInsensitive) != 0)
      continue;
    QString value = line.mid(eq + 1).trimmed();
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
      value = value.mid(1, value.size() - 2);
    info.Homepage = value;
    return info;
  }
  return info;
}

QString ConfigIniPath() {
  return WithTrailingSeparator(QCoreApplication::applicationDirPath()) +
         QStringLiteral("config.ini");
}
