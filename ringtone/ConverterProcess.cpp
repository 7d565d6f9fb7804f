#include "ConverterProcess.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "NativePath.h"

namespace {

// A child killed with SIGKILL is gone at once; this only bounds the reaping.
constexpr int KilledReapMilliseconds = 2000;

constexpr rlim_t MiB = rlim_t{1} << 20;
// Threads get stacks of the stack limit's size: a larger or no limit would
// spend the address space on stacks.
constexpr rlim_t ThreadStack = 8 * MiB;

// The limits a child starts with; never above the ones this process has.
struct TChildLimits {
  rlimit addressSpace;
  rlimit stack;
};

TChildLimits ChildLimits() {
  TChildLimits limits{};
  const auto lower = [](int resource, rlim_t most) {
    rlimit limit{RLIM_INFINITY, RLIM_INFINITY};
    ::getrlimit(resource, &limit);
    limit.rlim_cur = std::min(limit.rlim_cur, most);
    limit.rlim_max = std::min(limit.rlim_max, most);
    return limit;
  };
  limits.addressSpace = lower(RLIMIT_AS, TConverterProcess::ChildAddressSpace());
  limits.stack = lower(RLIMIT_STACK, ThreadStack);
  return limits;
}

// Runs in the child between fork and exec: async-signal-safe calls only.
void PrepareChild(pid_t parent, int fd3, const TChildLimits& limits) {
  // A header that lies (a WAV claiming half a gigahertz) makes ffmpeg
  // allocate for what it claims; it fails instead of taking our memory.
  ::setrlimit(RLIMIT_AS, &limits.addressSpace);
  ::setrlimit(RLIMIT_STACK, &limits.stack);
  // A killed program must not leave its converter running: the child gets
  // SIGKILL when the thread that started it ends (the owner's, which runs
  // the event loop until the program ends).
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(127);  // the parent died before prctl
  // Descriptors opened elsewhere in the program without O_CLOEXEC stay ours.
  ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
  if (fd3 == 3)
    ::fcntl(3, F_SETFD, 0);
  else if (fd3 >= 0 && ::dup2(fd3, 3) != 3)
    ::_exit(127);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// The first descriptor that carries a file named on the command line; 3 is
// the output's.
constexpr int FirstHandedDescriptor = 4;
// Opened files are moved at least this high, clear of the numbers they get
// in the child.
constexpr int HandedAbove = 64;

// Files named with bytes that are not UTF-8 (a GBK or Latin-1 name): QProcess
// passes arguments as UTF-8 and would turn those bytes into another name,
// maybe another file's. Such a file is opened here and the child reads it
// through a descriptor of its own.
class THandedFiles {
public:
  THandedFiles() = default;
  THandedFiles(const THandedFiles&) = delete;
  THandedFiles& operator=(const THandedFiles&) = delete;
  ~THandedFiles() { Close(); }
  // Once the child has its own copies.
  void Close() {
    for (const int fd : fds_) ::close(fd);
    fds_.clear();
  }

  // Replaces each such argument, an absolute path or "file:" and a path, by
  // "file:/dev/fd/N", N counting from FirstHandedDescriptor. Answers why not.
  std::optional<QString> Replace(QStringList& arguments) {
    for (QString& argument : arguments) {
      if (!HasForeignBytes(argument)) continue;
      const bool url = argument.startsWith(QLatin1String("file:"));
      if (!url && !argument.startsWith('/'))
        return QStringLiteral("%1: not UTF-8").arg(DisplayPath(argument));
      const QString path = url ? argument.mid(5) : argument;
      const int fd =
          ::open(NativePath(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
      const int high = fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, HandedAbove);
      const int error = errno;
      if (fd >= 0) ::close(fd);
      if (high < 0)
        return QStringLiteral("%1: %2").arg(DisplayPath(path),
                                            QString::fromLocal8Bit(std::strerror(error)));
      argument = QStringLiteral("file:/dev/fd/%1").arg(FirstHandedDescriptor + int(fds_.size()));
      fds_.push_back(high);
    }
    return std::nullopt;
  }
  const std::vector<int>& Descriptors() const { return fds_; }

private:
  std::vector<int> fds_;
};

// In the child after PrepareChild: async-signal-safe calls only. dup2 leaves
// the new descriptor open across exec.
void PlaceHandedFiles(const std::vector<int>& fds) {
  for (size_t i = 0; i < fds.size(); ++i)
    if (::dup2(fds[i], FirstHandedDescriptor + int(i)) < 0) ::_exit(127);
}

class TLineSplitter {
public:
  TLineSplitter(TConverterProcess::TLineSink sink, bool& outOfMemory)
      : sink_(std::move(sink)), outOfMemory_(outOfMemory) {}
  void Add(const QByteArray& bytes, bool final) {
    tail_ += bytes;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < tail_.size(); ++i) {
      if (tail_[i] != '\n' && tail_[i] != '\r') continue;
      Emit(QByteArrayView(tail_).sliced(begin, i - begin));
      begin = i + 1;
    }
    tail_.remove(0, begin);
    // A child that writes without line ends must not fill our memory.
    if (final || tail_.size() > 64 * 1024) {
      Emit(tail_);
      tail_.clear();
    }
  }

private:
  void Emit(QByteArrayView line) {
    // ffmpeg's words for ENOMEM; it runs without a locale of its own.
    if (line.contains("Cannot allocate memory")) outOfMemory_ = true;
    if (sink_ && !line.isEmpty()) sink_(line);
  }
  const TConverterProcess::TLineSink sink_;
  bool& outOfMemory_;
  QByteArray tail_;
};

}  // namespace

// ffmpeg maps about 450 MiB on two cores for any job (its libraries, a
// malloc arena per busy thread), a 3-hour MP3 cut with a loudness pass too;
// its filter threads, one per core and one more, add a stack each. A WAV
// claiming 536 892 962 Hz asks for some 700 MiB more than that at once.
std::uint64_t TConverterProcess::ChildAddressSpace() {
  const rlim_t cores = std::max(std::thread::hardware_concurrency(), 1u);
  return 768 * MiB + (cores + 1) * 2 * ThreadStack;
}

struct TConverterProcess::TRun {
  TRun(TEndSink onEnd, TOutputSink onOutput, TLineSink onErrorLine, bool& outOfMemory)
      : onEnd(std::move(onEnd)),
        onOutput(std::move(onOutput)),
        errorLines(std::move(onErrorLine), outOfMemory) {}
  QProcess child;
  THandedFiles handed;
  TEndSink onEnd;
  const TOutputSink onOutput;
  TLineSplitter errorLines;
  bool ended = false;
};

TConverterProcess::TConverterProcess(QObject* parent) : QObject(parent) {}

TConverterProcess::~TConverterProcess() {
  if (!run_) return;
  run_->child.disconnect(this);
  if (!Running()) return;
  run_->child.kill();
  run_->child.waitForFinished(KilledReapMilliseconds);
}

bool TConverterProcess::Running() const {
  return run_ && run_->child.state() != QProcess::NotRunning;
}

void TConverterProcess::Start(const QString& program, const QStringList& arguments,
                              const QString& workingDirectory, TEndSink onEnd, TOutputSink onOutput,
                              TLineSink onErrorLine, int fd3) {
  startError_.clear();
  programMissing_ = false;
  outputRefused_ = false;
  outOfMemory_ = false;
  if (stopped_) return;
  if (run_) run_->child.disconnect(this);
  run_ = std::make_unique<TRun>(std::move(onEnd), std::move(onOutput), std::move(onErrorLine),
                                outOfMemory_);
  // A dangling "av" (ffmpeg removed since the start) counts as missing too.
  if (!QFileInfo::exists(program)) {
    programMissing_ = true;
    startError_ = QStringLiteral("No such file or directory");
    return End(-1);
  }
  QStringList args = arguments;
  if (std::optional<QString> failure = run_->handed.Replace(args)) {
    startError_ = *failure;
    return End(-1);
  }

  QProcess& child = run_->child;
  child.setProgram(program);
  child.setArguments(args);
  child.setWorkingDirectory(workingDirectory);
  child.setStandardInputFile(QProcess::nullDevice());
  if (!run_->onOutput) child.setStandardOutputFile(QProcess::nullDevice());
  const pid_t parent = ::getpid();
  const TChildLimits limits = ChildLimits();
  child.setChildProcessModifier([parent, fd3, limits, &fds = run_->handed.Descriptors()] {
    PrepareChild(parent, fd3, limits);
    PlaceHandedFiles(fds);
  });
  connect(&child, &QProcess::readyReadStandardOutput, this, [this] { Relay(false); });
  connect(&child, &QProcess::readyReadStandardError, this, [this] { Relay(false); });
  connect(&child, &QProcess::started, this, [this] { run_->handed.Close(); });
  // The other errors end in finished too.
  connect(&child, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart) return;
    startError_ = run_->child.errorString();
    End(-1);
  });
  connect(&child, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
    Relay(true);
    End(status == QProcess::CrashExit ? 128 + exitCode : exitCode);
  });
  child.start(QIODevice::ReadOnly);
}

void TConverterProcess::Stop() {
  stopped_ = true;
  if (Running()) run_->child.kill();
}

void TConverterProcess::Relay(bool final) {
  TRun& run = *run_;
  if (run.onOutput) {
    const QByteArray out = run.child.readAllStandardOutput();
    if (!out.isEmpty() && !outputRefused_ && !stopped_ &&
        !run.onOutput(std::span<const char>(out.constData(), size_t(out.size())))) {
      outputRefused_ = true;
      run.child.kill();
    }
  }
  const QByteArray err = run.child.readAllStandardError();
  if (!stopped_) run.errorLines.Add(err, final);
}

void TConverterProcess::End(int exitCode) {
  if (run_->ended) return;
  run_->ended = true;
  // From the event loop: onEnd may start the next child, whose QProcess
  // takes the place of the one that is reporting now.
  QMetaObject::invokeMethod(
      this,
      [this, exitCode, run = run_.get()] {
        if (stopped_ || run_.get() != run) return;
        if (const TEndSink onEnd = std::exchange(run_->onEnd, {})) onEnd(exitCode);
      },
      Qt::QueuedConnection);
}
