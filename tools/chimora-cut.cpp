// chimora-cut: the window's ringtone job for scripts and batches, several
// songs at once.
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "ConverterDeploy.h"
#include "CutCommand.h"
#include "NativePath.h"
#include "RingtoneFormats.h"
#include "SaveRequest.h"
#include "SongHooks.h"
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

QString ExistsText(const QString& target) {
  return QStringLiteral("%1: exists; --force replaces it").arg(target);
}

// What became of one song of the batch; said when it and every song before it
// are done, so that a song's lines stay together and in the order given.
struct TSongOutcome {
  QStringList Said;    // for stderr, without the program's name
  QByteArray Written;  // the target's own bytes, for stdout
  bool Done = false;
  bool Ok = false;
};

// The request for one song into its target; false when it is refused.
bool Prepare(const TCutCommand& command, const QString& song, const QString& target,
             long long startMs, long long endMs, TCutMp3ThreadInfo& info, QStringList& said) {
  if (std::optional<QString> refusal = PrepareCutInfoMs(song, target, startMs, endMs, info)) {
    said << QStringLiteral("%1: %2").arg(song, *refusal);
    return false;
  }
  // A FIFO or device would hold the converter up for good.
  if (const std::optional<struct stat> st = Stat(song); !st || !S_ISREG(st->st_mode)) {
    said << QStringLiteral("%1: %2").arg(song, st ? QStringLiteral("not a regular file")
                                                  : QStringLiteral("No such file or directory"));
    return false;
  }
  if (Stat(target) && !command.Force) {
    said << ExistsText(target);
    return false;
  }
  if (ClampToFormat(info)) {
    const TRingtoneFormat& format = FormatOf(info.Kind);
    const QString longest = QString::number(double(info.DurationMs) / 1000.0);
    said << QStringLiteral("%1: %2 ringtones are at most %3 s; taking the first %3 s")
                .arg(target, format.Name, longest);
  }
  info.Options = command.Options;
  info.Replace = command.Force;

  return true;
}

// What became of one song's job; false when its target was not written.
bool Report(const TConversionResult& result, const QString& song, const QString& target,
            TSongOutcome& outcome) {
  if (result.TargetExists) {
    outcome.Said << ExistsText(target);  // made meanwhile, e.g. by another run
    return false;
  }
  if (!result.Succeeded) {
    outcome.Said << QStringLiteral("%1: %2").arg(song, result.FailureReason);
    return false;
  }
  if (!result.Difference.isEmpty())
    outcome.Said << QStringLiteral("%1: %2").arg(target, result.Difference);
  // Scripts read the name back: its own bytes.
  outcome.Written = NativePath(target);
  return true;
}

// Cuts up to -j songs at once, with --hook, --snap or --loop each song's
// analysis first on a thread of its own, and ends the event loop with the
// exit code.
class TCutDriver final : public QObject {
public:
  TCutDriver(const TCutCommand& command, QString work, QString converter)
      : command_(command),
        targets_(command.Targets()),
        work_(std::move(work)),
        converter_(std::move(converter)),
        jobs_(command.Jobs > 0 ? command.Jobs : DefaultJobs()),
        analyser_(DefaultSongAnalyser(NativePath(converter_).toStdString())),
        outcomes_(command.Songs.size()),
        cuts_(command.Songs.size()),
        analyses_(command.Songs.size()) {}
  ~TCutDriver() override {
    for (std::thread& analysis : analyses_)
      if (analysis.joinable()) analysis.join();
  }

  // From the event loop: more songs' jobs, what is done said, or the end.
  void Next() {
    for (std::size_t i = 0; i < next_; ++i)
      if (outcomes_[i].Done) cuts_[i].reset();
    while (running_ < jobs_ && next_ < outcomes_.size()) Begin(next_++);
    Flush();
    if (said_ == outcomes_.size()) QCoreApplication::exit(allWritten_ ? 0 : 1);
  }

private:
  void Begin(std::size_t i) {
    ++running_;
    const QString& song = command_.Songs[i];
    const QString& target = targets_[i];
    if (target != command_.TargetFor(song))
      outcomes_[i].Said << QStringLiteral("%1: %2 is an earlier song's; writing %3")
                               .arg(song, command_.TargetFor(song), target);
    const long long end = command_.Hook    ? 0
                          : command_.EndMs ? *command_.EndMs
                                           : command_.StartMs + *command_.LengthMs;
    if (!command_.NeedsAnalysis()) return Cut(i, command_.StartMs, end);
    if (Stat(target) && !command_.Force) {  // said before a needless analysis
      outcomes_[i].Said << ExistsText(target);
      return Finish(i, false);
    }
    // A phone's longest ringtone bounds the candidates and loops, so none is
    // cut short.
    double maxS = command_.Hook ? LongestHookS : std::numeric_limits<double>::infinity();
    if (const TRingtoneFormat* format = FormatForTarget(target); format && format->LongestMs)
      maxS = std::min(maxS, double(*format->LongestMs) / 1000.0);
    analyses_[i] = std::thread([this, i, maxS, end, path = NativePath(song).toStdString()] {
      // A hook starts on a downbeat and lasts whole bars already.
      std::variant<THook, std::string> chosen =
          command_.Hook ? ChooseHook(path, command_.HookLengthS(), maxS, command_.Rank, analyser_)
                        : ChooseBars(path, double(command_.StartMs) / 1000.0, double(end) / 1000.0,
                                     command_.Snap, command_.Loop, maxS, analyser_);
      QMetaObject::invokeMethod(
          this, [this, i, chosen = std::move(chosen)] { Analysed(i, chosen); },
          Qt::QueuedConnection);
    });
  }

  void Analysed(std::size_t i, const std::variant<THook, std::string>& chosen) {
    analyses_[i].join();
    if (const std::string* reason = std::get_if<std::string>(&chosen)) {
      outcomes_[i].Said << QStringLiteral("%1: %2").arg(command_.Songs[i],
                                                        QString::fromStdString(*reason));
      return Finish(i, false);
    }
    const THook& hook = std::get<THook>(chosen);
    Cut(i, std::llround(hook.StartS * 1000), std::llround(hook.EndS * 1000));
  }

  void Cut(std::size_t i, long long startMs, long long endMs) {
    const QString& song = command_.Songs[i];
    const QString& target = targets_[i];
    TCutMp3ThreadInfo info;
    if (!Prepare(command_, song, target, startMs, endMs, info, outcomes_[i].Said))
      return Finish(i, false);
    cuts_[i] = std::make_unique<TCutMp3Thread>(info, work_, converter_);
    connect(cuts_[i].get(), &TCutMp3Thread::StatusChanged, this,
            [this, i, name = DisplayPath(QFileInfo(target).fileName())](const QString& status) {
              if (!terminal_ || !status.endsWith('%')) return;
              progress_[i] = name + ' ' + status.section(' ', -1);
              ShowProgress();
            });
    connect(cuts_[i].get(), &TCutMp3Thread::Finished, this,
            [this, i, song, target](const TConversionResult& result) {
              Finish(i, Report(result, song, target, outcomes_[i]));
            });
    cuts_[i]->start();
  }

  // The job is deleted by the next Next(), outside its own signal.
  void Finish(std::size_t i, bool ok) {
    outcomes_[i].Done = true;
    outcomes_[i].Ok = ok;
    --running_;
    progress_.erase(i);
    QMetaObject::invokeMethod(this, &TCutDriver::Next, Qt::QueuedConnection);
  }

  // One line for the songs being converted: "a.mp3 45%  b.mp3 12%".
  void ShowProgress() {
    QStringList parts;
    for (const auto& [i, text] : progress_) parts << text;
    std::fprintf(stderr, "\r%s\033[K", qPrintable(parts.join(QLatin1String("  "))));
    progressShown_ = true;
  }

  void Flush() {
    while (said_ < outcomes_.size() && outcomes_[said_].Done) {
      const TSongOutcome& outcome = outcomes_[said_++];
      if (progressShown_) std::fprintf(stderr, "\r\033[K");
      progressShown_ = false;
      for (const QString& text : outcome.Said) Say(text);
      if (!outcome.Written.isEmpty()) std::printf("%s\n", outcome.Written.constData());
      std::fflush(stdout);
      allWritten_ = allWritten_ && outcome.Ok;
    }
    if (terminal_ && !progress_.empty() && !progressShown_) ShowProgress();
  }

  const TCutCommand& command_;
  const QStringList targets_;
  const QString work_;
  const QString converter_;
  const int jobs_;
  const TSongAnalyser analyser_;
  const bool terminal_ = ::isatty(2);
  std::vector<TSongOutcome> outcomes_;
  std::vector<std::unique_ptr<TCutMp3Thread>> cuts_;
  std::vector<std::thread> analyses_;
  std::map<std::size_t, QString> progress_;  // of the songs being converted, in order
  bool progressShown_ = false;
  std::size_t next_ = 0;  // the next song to begin
  std::size_t said_ = 0;  // the songs before it are said
  int running_ = 0;
  bool allWritten_ = true;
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
