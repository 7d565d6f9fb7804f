// chimora-cut: the window's ringtone job for scripts and batches.
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

#include "ConverterDeploy.h"
#include "CutCommand.h"
#include "NativePath.h"
#include "RingtoneFormats.h"
#include "SaveRequest.h"
#include "TempTarget.h"
#include "WorkFolder.h"
#include "workThread.h"

namespace {

// A name's bytes that are not UTF-8 show as U+FFFD.
void Say(const QString& text) {
  std::fprintf(stderr, "chimora-cut: %s\n", qPrintable(DisplayPath(text)));
}

// stat() on the name's own bytes; Qt's file classes would ask about another name.
std::optional<struct stat> Stat(const QString& path) {
  struct stat st {};
  if (::stat(NativePath(path).constData(), &st) != 0) return std::nullopt;
  return st;
}

void SayExists(const QString& target) {
  Say(QStringLiteral("%1: exists; --force replaces it").arg(target));
}

// One song into its target; false when it was not written.
bool Cut(const TCutCommand& command, const QString& song, const QString& target,
         const QString& work, const QString& converter) {
  const long long end = command.EndMs ? *command.EndMs : command.StartMs + *command.LengthMs;
  TCutMp3ThreadInfo info;
  if (std::optional<QString> refusal = PrepareCutInfoMs(song, target, command.StartMs, end, info)) {
    Say(QStringLiteral("%1: %2").arg(song, *refusal));
    return false;
  }
  // A FIFO or device would hold the converter up for good.
  if (const std::optional<struct stat> st = Stat(song); !st || !S_ISREG(st->st_mode)) {
    Say(QStringLiteral("%1: %2").arg(song, st ? QStringLiteral("not a regular file")
                                              : QStringLiteral("No such file or directory")));
    return false;
  }
  if (Stat(target) && !command.Force) {
    SayExists(target);
    return false;
  }
  if (ClampToFormat(info)) {
    const TRingtoneFormat& format = FormatOf(info.Kind);
    const QString longest = QString::number(double(info.DurationMs) / 1000.0);
    Say(QStringLiteral("%1: %2 ringtones are at most %3 s; taking the first %3 s")
            .arg(target, format.Name, longest));
  }
  info.Options = command.Options;
  info.Replace = command.Force;

  const bool terminal = ::isatty(2);
  const TConversionResult result =
      RunConversionJob(info, work, converter, [&](const QString& status) {
        if (terminal && status.endsWith('%'))
          std::fprintf(stderr, "\r%s %s", qPrintable(DisplayPath(QFileInfo(target).fileName())),
                       qPrintable(status.section(' ', -1)));
      });
  if (terminal) std::fprintf(stderr, "\r\033[K");
  if (result.TargetExists) {
    SayExists(target);  // made meanwhile, e.g. by another run
    return false;
  }
  if (!result.Succeeded) {
    Say(QStringLiteral("%1: %2").arg(song, result.FailureReason));
    return false;
  }
  if (!result.Difference.isEmpty()) Say(QStringLiteral("%1: %2").arg(target, result.Difference));
  // Scripts read the name back: its own bytes.
  std::printf("%s\n", NativePath(target).constData());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // As bytes: QCoreApplication::arguments() would lose those that are not UTF-8.
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << PathFromNative(argv[i]);
  const auto parsed = ParseCutCommand(arguments);
  if (const QString* error = std::get_if<QString>(&parsed)) {
    Say(*error);
    std::fputs(qPrintable(CutUsage()), stderr);
    return 2;
  }
  const TCutCommand& command = std::get<TCutCommand>(parsed);
  if (command.Help) {
    std::fputs(qPrintable(CutUsage()), stdout);
    return 0;
  }
  if (const std::optional<struct stat> st = Stat(command.Folder);
      !command.Folder.isEmpty() && (!st || !S_ISDIR(st->st_mode))) {
    Say(QStringLiteral("%1: not a folder").arg(command.Folder));
    return 2;
  }

  // The same private work folder and checked converter as the window.
  const TWorkFolderChoice choice = ChooseWorkFolder();
  if (choice.Refusal) {
    Say(*choice.Refusal);
    return 1;
  }
  const QString& work = choice.Folder;
  QString converter;
  TTempTarget::RemoveInterrupted();
  if (std::optional<QString> unsafe = PrepareConverter(work, converter)) {
    Say(*unsafe);
    return 1;
  }
  bool allWritten = true;
  const QStringList targets = command.Targets();
  for (qsizetype i = 0; i < command.Songs.size(); ++i) {
    const QString& song = command.Songs[i];
    if (targets[i] != command.TargetFor(song))
      Say(QStringLiteral("%1: %2 is an earlier song's; writing %3")
              .arg(song, command.TargetFor(song), targets[i]));
    allWritten = Cut(command, song, targets[i], work, converter) && allWritten;
  }
  return allWritten ? 0 : 1;
}
