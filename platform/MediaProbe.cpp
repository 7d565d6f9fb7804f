#include "MediaProbe.h"

#include "gstFormatGuard.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QByteArray>
#include <QByteArrayList>
#include <QSocketNotifier>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

using ms = std::chrono::milliseconds;

const char* const CrashedText =
    QT_TRANSLATE_NOOP("TMediaPlayer", "无法播放这个文件：解码器读取它时崩溃了（文件可能已损坏）。");
const char* const TooSlowText =
    QT_TRANSLATE_NOOP("TMediaPlayer", "无法播放这个文件：检查它用时过长。");
const char* const NoProbeText = QT_TRANSLATE_NOOP(
    "TMediaPlayer", "无法检查这个文件：找不到 chimora-probe 程序，请重新安装 Chimora。");
const char* const NoAnswerText = QT_TRANSLATE_NOOP("TMediaPlayer", "无法打开这个文件。");

bool IsExecutable(const std::string& path) {
  return !path.empty() && ::access(path.c_str(), X_OK) == 0;
}

std::string ProgramFolder() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof buffer)) return {};
  std::string exe(buffer, static_cast<std::size_t>(n));
  return exe.substr(0, exe.rfind('/'));
}

std::optional<long long> Number(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  long long value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

TMediaProbeResult Unsafe(const char* why) {
  TMediaProbeResult result;
  result.verdict = TMediaProbeResult::TVerdict::Unsafe;
  result.message = why;
  return result;
}

// The child's answer: "key=value" lines (rate, channels, duration in ms,
// error), the exit code 0 when it prerolled and 1 when GStreamer refused.
TMediaProbeResult Read(int exitCode, const std::string& printed) {
  const QByteArray output = QByteArray::fromStdString(printed);
  TMediaProbeResult result;
  std::optional<std::string> error;
  for (const QByteArray& line : output.split('\n')) {
    const qsizetype equals = line.indexOf('=');
    if (equals <= 0) continue;
    const std::string key = line.left(equals).toStdString();
    const std::string value = line.mid(equals + 1).toStdString();
    const std::optional<long long> number = Number(value);
    // Beyond int: out of range all the same, and kept so.
    const int clamped =
        number ? static_cast<int>(std::min<long long>(*number, std::numeric_limits<int>::max()))
               : -1;
    if (key == "rate") result.rate = clamped;
    if (key == "channels") result.channels = clamped;
    if (key == "duration" && number) result.duration = ms(*number);
    if (key == "error") error = value;
  }
  if (exitCode == 1) {
    result.verdict = TMediaProbeResult::TVerdict::Failed;
    result.message = error && !error->empty() ? *error : NoAnswerText;
    return result;
  }
  if (exitCode == 127) return Unsafe(NoProbeText);  // it could not be started
  if (exitCode != 0) return Unsafe(CrashedText);
  // No sound at all is the player's to report, as before; a format
  // half-told is not trusted.
  if ((result.rate || result.channels) &&
      !IsPlayableFormat(result.rate.value_or(0), result.channels.value_or(0)))
    return Unsafe(UnplayableFormatText);
  result.verdict = TMediaProbeResult::TVerdict::Playable;
  return result;
}

}  // namespace

std::string FindMediaProbe() {
  if (const char* set = std::getenv("CHIMORA_PROBE"); set && *set)
    return IsExecutable(set) ? set : std::string();
  const std::string folder = ProgramFolder();
  if (folder.empty()) return {};
  for (const std::string& candidate :
       {folder + "/chimora-probe", folder + "/../libexec/chimora/chimora-probe"})
    if (IsExecutable(candidate)) return candidate;
  return {};
}

// The child's standard input is a socket, so that writing to a child that has
// died raises no SIGPIPE here (MSG_NOSIGNAL); its standard error is ours.
// Not QProcess: the child must start with its limits set between fork and
// exec, and its path must go over as bytes on its standard input.
TMediaProbe::TMediaProbe(std::string program, ms prerollTimeout)
    : program_(std::move(program)), timeout_(prerollTimeout) {
  if (program_.empty()) return;
  int in[2], out[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0) return;
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return;
  }
  const std::string timeoutArg = "--timeout-ms=" + std::to_string(prerollTimeout.count());
  char* const argv[] = {program_.data(), const_cast<char*>(timeoutArg.c_str()),
                        const_cast<char*>("-"), nullptr};
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec. The child gets a
    // bounded address space and dies with the thread that made it, so
    // neither a runaway allocation nor a crash of ours leaves it running.
    if (ProbeLimitsAddressSpace) {
      const rlimit limit{ProbeAddressSpace, ProbeAddressSpace};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    if (::dup2(in[1], STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0) ::_exit(127);
    ::close_range(3, ~0u, 0);
    ::execv(argv[0], argv);
    ::_exit(127);
  }
  ::close(in[1]);
  ::close(out[1]);
  if (pid < 0) {
    ::close(in[0]);
    ::close(out[0]);
    return;
  }
  pid_ = pid;
  // By system call: glibc 2.36's wrapper is declared without C linkage.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  input_ = in[0];
  output_ = out[0];
}

struct TMediaProbe::TWatch {
  TAnswered answered;
  std::unique_ptr<QSocketNotifier> output, exit;
  QTimer deadline;
};

TMediaProbe::~TMediaProbe() {
  watch_.reset();  // its notifiers go before their descriptors
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
  if (pid_ > 0 && !status_) {
    ::kill(pid_, SIGKILL);
    Reap(true);
  }
  if (pidfd_ >= 0) ::close(pidfd_);
}

bool TMediaProbe::Reap(bool wait) {
  if (status_) return true;
  int status = 0;
  pid_t done;
  do done = ::waitpid(pid_, &status, wait ? 0 : WNOHANG);
  while (done < 0 && errno == EINTR);
  if (done != pid_) return false;
  status_ = status;
  return true;
}

bool TMediaProbe::Ready() { return pid_ > 0 && !Reap(false); }

void TMediaProbe::Look(const std::string& path) {
  deadline_ = std::chrono::steady_clock::now() + timeout_ + ProbeGrace;
  if (input_ < 0) return;
  for (std::size_t sent = 0; sent < path.size();) {
    const ssize_t n = ::send(input_, path.data() + sent, path.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::close(input_);
  input_ = -1;
}

// Once the child has ended, or its time is up.
TMediaProbeResult TMediaProbe::Conclude() {
  if (pid_ <= 0) return Unsafe(NoProbeText);
  if (!status_) {
    ::kill(pid_, SIGKILL);
    Reap(true);
    return Unsafe(TooSlowText);
  }
  if (WIFSIGNALED(*status_)) return Unsafe(CrashedText);
  return Read(WIFEXITED(*status_) ? WEXITSTATUS(*status_) : -1, answer_);
}

// Our own program answers in a few lines; more is not kept.
void TMediaProbe::ReadOutput() {
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(output_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // more to come
    if (got <= 0) break;
    if (answer_.size() < 65536) answer_.append(buffer, static_cast<std::size_t>(got));
  }
  // Output closed: the child is ending; its end wakes us.
  watch_->output.reset();
  if (Reap(false)) return Deliver(Conclude());
  if (pidfd_ < 0) {
    Reap(true);
    return Deliver(Conclude());
  }
  watch_->exit = std::make_unique<QSocketNotifier>(pidfd_, QSocketNotifier::Read);
  QObject::connect(watch_->exit.get(), &QSocketNotifier::activated, [this] {
    if (Reap(false)) Deliver(Conclude());
  });
}

void TMediaProbe::Deliver(TMediaProbeResult result) {
  const TAnswered answered = std::move(watch_->answered);
  watch_.reset();
  answered(std::move(result));  // may end this object: nothing after it
}

void TMediaProbe::Answer(TAnswered answered) {
  watch_ = std::make_unique<TWatch>();
  watch_->answered = std::move(answered);
  watch_->deadline.setSingleShot(true);
  QObject::connect(&watch_->deadline, &QTimer::timeout, [this] { Deliver(Conclude()); });
  if (pid_ <= 0) {
    watch_->deadline.start(0);
    return;
  }
  if (input_ >= 0) Look({});
  ::fcntl(output_, F_SETFL, ::fcntl(output_, F_GETFL) | O_NONBLOCK);
  watch_->output = std::make_unique<QSocketNotifier>(output_, QSocketNotifier::Read);
  QObject::connect(watch_->output.get(), &QSocketNotifier::activated, [this] { ReadOutput(); });
  const auto left = std::chrono::ceil<ms>(deadline_ - std::chrono::steady_clock::now());
  watch_->deadline.start(std::max(left, ms(0)));
}

TMediaProbeResult TMediaProbe::Finish() {
  if (pid_ <= 0) return Unsafe(NoProbeText);
  if (input_ >= 0) Look({});
  const auto left = [this] {
    return static_cast<int>(std::max<long long>(
        0, std::chrono::ceil<ms>(deadline_ - std::chrono::steady_clock::now()).count()));
  };
  for (bool open = true; open;) {
    pollfd ready{output_, POLLIN, 0};
    const int n = ::poll(&ready, 1, left());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    char buffer[4096];
    const ssize_t got = ::read(output_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    open = got > 0;
    if (open && answer_.size() < 65536) answer_.append(buffer, static_cast<std::size_t>(got));
  }
  // Output closed: the child is ending; it gets what is left of its time.
  if (!Reap(false) && pidfd_ >= 0) {
    pollfd ended{pidfd_, POLLIN, 0};
    while (::poll(&ended, 1, left()) < 0 && errno == EINTR) {
    }
    Reap(false);
  } else if (!status_ && left() > 0) {
    Reap(true);
  }
  return Conclude();
}
