#include "SaveRequest.h"

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFileInfo>

#include "ClockText.h"
#include "NativePath.h"
#include "RingtoneFormats.h"

std::optional<TRingtoneKind> RingtoneKindOf(const QString& targetFile) {
  if (const TRingtoneFormat* format = FormatForTarget(targetFile)) return format->Kind;
  return std::nullopt;
}

QString ConverterTimeText(long long milliseconds) {
  return QString::fromStdString(
      ClockText(milliseconds, TClockHours::TwoDigits, TClockMilliseconds::WhenNotWhole));
}

bool IsSameFile(const QString& a, const QString& b) {
  struct stat sa {
  }, sb{};
  if (::stat(NativePath(a).constData(), &sa) != 0) return false;
  if (::stat(NativePath(b).constData(), &sb) != 0) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

std::optional<QString> PrepareCutInfo(const QString& source, const QString& target, int startSecond,
                                      int endSecond, TCutMp3ThreadInfo& out) {
  return PrepareCutInfoMs(source, target, startSecond * 1000LL, endSecond * 1000LL, out);
}

std::optional<QString> PrepareCutInfoMs(const QString& source, const QString& target,
                                        long long startMs, long long endMs,
                                        TCutMp3ThreadInfo& out) {
  if (source.isEmpty())
    return QCoreApplication::translate("Ringtone", "还没有打开音乐文件，请先打开一首歌曲。");
  const std::optional<TRingtoneKind> kind = RingtoneKindOf(target);
  if (!kind)
    return QCoreApplication::translate(
               "Ringtone", "不支持的铃声格式：%1（请使用 .mp3、.amr、.m4r 或 .ogg 扩展名）。")
        .arg(DisplayPath(QFileInfo(target).fileName()));
  // The rename at the end would replace the song with its own ringtone.
  if (IsSameFile(source, target))
    return QCoreApplication::translate("Ringtone", "铃声不能保存到正在剪切的歌曲本身：%1")
        .arg(DisplayPath(target));

  // The timeline lets the start run left of 0; the converter cannot.
  const long long start = startMs < 0 ? 0 : startMs;
  const long long length = endMs - start;
  if (length <= 0)
    return QCoreApplication::translate("Ringtone", "选中的片段长度为零，请重新设置起点和终点。");
  // Shorter would be a ringtone of "0.0 s", which no phone plays.
  if (length < ShortestRingtoneMs)
    return QCoreApplication::translate(
               "Ringtone", "选中的片段只有 %1 毫秒，铃声至少要 0.1 秒，请重新设置起点和终点。")
        .arg(length);

  // The converter runs in the work folder, where a relative name means another
  // file. Made without Qt's file classes, which would lose bytes that are not UTF-8.
  out = {AbsolutePath(source), AbsolutePath(target), *kind, start, length, {}};
  return std::nullopt;
}
