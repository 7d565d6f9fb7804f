/*
 * Finds ffmpeg on PATH, exposes it as a symbolic link named "av" inside the work folder, and
 * decides whether that link may run. PrepareConverter ties the steps together: it makes the
 * folder, looks up ffmpeg only when no converter is given, deploys the link only when the check
 * fails, and then returns a second check's verdict. CheckConverter accepts "av" only when it is a
 * link whose target bytes equal the encoded program path.
 */
#include "ConverterDeploy.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <cerrno>
#include <cstdio>

#include "WorkFolder.h"

static QByteArray LinkPath(const QString& workFolder) {
  return QFile::encodeName(QDir(workFolder).filePath(QStringLiteral("av")));
}

QString FindConverter() {
  const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
  return ffmpeg.isEmpty() ? QString() : QFileInfo(ffmpeg).absoluteFilePath();
}

bool DeployConverter(const QString& workFolder, const QString& program) {
  // CheckWorkFolder answers a reason when the folder is unusable, so a non-empty result means
  // nothing is written.
  if (program.isEmpty() || CheckWorkFolder(workFolder)) return false;
  const QByteArray target = QFile::encodeName(program);
  const QByteArray link = LinkPath(workFolder);

  // Two copies of the program may deploy at the same moment: each takes a
  // name of its own, and the last rename wins with an equally good link.
  for (int attempt = 0; attempt < 8; ++attempt) {
    // The pid plus a random 32-bit hex number makes a name of this process's own; on EEXIST the
    // loop tries up to 8 fresh names.
    const QByteArray temp = link + ".new-" + QByteArray::number(::getpid()) + '-' +
                            QByteArray::number(QRandomGenerator::global()->generate(), 16);
    if (::symlink(target.constData(), temp.constData()) == 0) {
      // rename replaces an existing "av" in one step, so a reader finds either the old link or the
      // new one.
      if (std::rename(temp.constData(), link.constData()) != 0) {
        ::unlink(temp.constData());
        return false;
      }
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

std::optional<QString> PrepareConverter(const QString& workFolder, QString& converter) {
  if (std::optional<QString> unusable = MakeWorkFolder(workFolder)) return unusable;
  if (converter.isEmpty()) converter = FindConverter();
  // DeployConverter's result is not used: the second CheckConverter reports any failure.
  if (CheckConverter(workFolder, converter)) DeployConverter(workFolder, converter);
  return CheckConverter(workFolder, converter);
}

std::optional<QString> CheckConverter(const QString& workFolder, const QString& program) {
  if (std::optional<QString> unsafe = CheckWorkFolder(workFolder)) return unsafe;
  const QByteArray link = LinkPath(workFolder);
  if (program.isEmpty())
    return QCoreApplication::translate("Ringtone", "找不到转换程序 ffmpeg（是否已安装？）。");
  char buffer[4096];
  // readlink fails on a missing "av" or a plain file, and it adds no terminator, so only n bytes
  // are compared.
  const ssize_t n = ::readlink(link.constData(), buffer, sizeof buffer);
  if (n <= 0 || QByteArray(buffer, n) != QFile::encodeName(program))
    return QCoreApplication::translate(
               "Ringtone",
               "工作文件夹中的转换程序 %1 不是 Chimora 建立的链接，为安全起见不运行它。")
        .arg(QFile::decodeName(link));
  return std::nullopt;
}
