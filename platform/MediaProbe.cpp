#include "MediaProbe.h"

#include "gstFormatGuard.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <QProcess>
#include <QtGlobal>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <limits>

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
TMediaProbeResult Read(int exitCode, const QByteArray& output) {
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

struct TMediaProbe::Impl {
  QProcess process;
  ms timeout{0};
  bool started = false;
};

TMediaProbe::TMediaProbe(const std::string& program, const std::string& path, ms prerollTimeout)
    : d(std::make_unique<Impl>()) {
  d->timeout = prerollTimeout + ProbeGrace;
  if (program.empty()) return;
  // The child gets a bounded address space and dies with the thread that
  // waits for it (PR_SET_PDEATHSIG), so neither a runaway allocation nor a
  // crash of ours leaves it running.
  const pid_t parent = ::getpid();
  d->process.setChildProcessModifier([parent] {
    if (ProbeLimitsAddressSpace) {
      const rlimit limit{ProbeAddressSpace, ProbeAddressSpace};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
  });
  // GStreamer's warnings about the file reach our own standard error, as
  // they did when only the player read it.
  d->process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // The path travels on standard input: arguments are text to QProcess, and
  // a file name may hold bytes that are not UTF-8.
  d->process.start(
      QString::fromLocal8Bit(program.c_str()),
      {QStringLiteral("--timeout-ms=%1").arg(prerollTimeout.count()), QStringLiteral("-")});
  d->started = d->process.waitForStarted(static_cast<int>(d->timeout.count()));
  if (!d->started) return;
  d->process.write(path.data(), static_cast<qint64>(path.size()));
  d->process.closeWriteChannel();
}

TMediaProbe::~TMediaProbe() {
  if (d->process.state() != QProcess::NotRunning) {
    d->process.kill();
    d->process.waitForFinished(-1);
  }
}

TMediaProbeResult TMediaProbe::Finish() {
  if (!d->started) return Unsafe(NoProbeText);
  if (!d->process.waitForFinished(static_cast<int>(d->timeout.count()))) {
    d->process.kill();
    d->process.waitForFinished(-1);
    return Unsafe(TooSlowText);
  }
  if (d->process.exitStatus() == QProcess::CrashExit) return Unsafe(CrashedText);
  return Read(d->process.exitCode(), d->process.readAllStandardOutput());
}
