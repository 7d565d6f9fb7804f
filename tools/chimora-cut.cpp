// chimora-cut: the window's ringtone job for scripts and batches.
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>
#include <memory>
#include <utility>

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

// The request for one song into its target; false when it is refused.
bool Prepare(const TCutCommand& command, const QString& song, const QString& target,
             TCutMp3ThreadInfo& info) {
  const long long end = command.EndMs ? *command.EndMs : command.StartMs + *command.LengthMs;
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

  return true;
}

// What became of one song's job; false when its target was not written.
bool Report(const TConversionResult& result, const QString& song, const QString& target,
            bool terminal) {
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

// Cuts the songs one after another, each job started when the one before
// has finished, and ends the event loop with the exit code.
class TCutDriver final : public QObject {
public:
  TCutDriver(const TCutCommand& command, QString work, QString converter)
      : command_(command),
        targets_(command.Targets()),
        work_(std::move(work)),
        converter_(std::move(converter)) {}

  // From the event loop: the next song's job, or the end.
  void Next() {
    job_.reset();
    while (next_ < command_.Songs.size()) {
      const qsizetype i = next_++;
      const QString& song = command_.Songs[i];
      const QString& target = targets_[i];
      if (target != command_.TargetFor(song))
        Say(QStringLiteral("%1: %2 is an earlier song's; writing %3")
                .arg(song, command_.TargetFor(song), target));
      TCutMp3ThreadInfo info;
      if (!Prepare(command_, song, target, info)) {
        allWritten_ = false;
        continue;
      }
      job_ = std::make_unique<TCutMp3Thread>(info, work_, converter_);
      connect(
          job_.get(), &TCutMp3Thread::StatusChanged, this, [this, target](const QString& status) {
            if (terminal_ && status.endsWith('%'))
              std::fprintf(stderr, "\r%s %s", qPrintable(DisplayPath(QFileInfo(target).fileName())),
                           qPrintable(status.section(' ', -1)));
          });
      connect(job_.get(), &TCutMp3Thread::Finished, this,
              [this, song, target](const TConversionResult& result) {
                allWritten_ = Report(result, song, target, terminal_) && allWritten_;
                QMetaObject::invokeMethod(this, &TCutDriver::Next, Qt::QueuedConnection);
              });
      job_->start();
      return;
    }
    QCoreApplication::exit(allWritten_ ? 0 : 1);
  }

private:
  const TCutCommand& command_;
  const QStringList targets_;
  const QString work_;
  const QString converter_;
  const bool terminal_ = ::isatty(2);
  qsizetype next_ = 0;
  bool allWritten_ = true;
  std::unique_ptr<TCutMp3Thread> job_;
};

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
  TCutDriver driver(command, work, converter);
  QMetaObject::invokeMethod(&driver, &TCutDriver::Next, Qt::QueuedConnection);
  return app.exec();
}
