#include "PcmDecoder.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CancelSignal.h"

namespace {

// Enough for any decoder on an honest file; a hostile one fails in the child.
constexpr rlim_t ChildAddressSpace = rlim_t{1} << 30;

double ParseDuration(const std::string& line) {
  const auto at = line.find("Duration: ");
  if (at == std::string::npos) return 0;
  int h = 0, m = 0;
  double s = 0;
  if (std::sscanf(line.c_str() + at + 10, "%d:%d:%lf", &h, &m, &s) != 3) return 0;
  return h * 3600.0 + m * 60.0 + s;
}

struct TFd {
  int fd = -1;
  ~TFd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

std::string FindOnPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  // Unset is the system default; empty names only the current folder, never used.
  std::string dirs = path ? path : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= dirs.size()) {
    auto end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    const std::string dir = dirs.substr(start, end - start);
    if (!dir.empty() && dir[0] == '/') {
      const std::string candidate = dir + "/" + program;
      struct stat st {};
      if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
          ::access(candidate.c_str(), X_OK) == 0)
        return candidate;
    }
    start = end + 1;
  }
  return {};
}

TDecodeOutcome DecodeMono(const TDecodeRequest& request) {
  TDecodeOutcome outcome;
  const std::string program = FindOnPath(request.Ffmpeg);
  if (program.empty()) {
    outcome.Reason = "ffmpeg was not found";
    return outcome;
  }
  // "name:rest" would be read as a protocol and "-x" as an option.
  const std::string input = request.Path.starts_with('/') ? request.Path : "file:" + request.Path;
  // The channels are averaged (rematrix_maxval 1): ffmpeg's own mix adds
  // them at -3 dB each, so a stereo song's peaks would read 3 dB too loud
  // in the waveform drawn from the same samples. A short resampling filter
  // costs a third of the default's time and is plenty below 5 kHz.
  const std::string resample = "aresample=osr=" + std::to_string(request.Rate) +
                               ":ochl=mono:rematrix_maxval=1:filter_size=8";
  std::vector<std::string> args = {program,
                                   "-nostdin",
                                   "-hide_banner",
                                   "-nostats",
                                   "-loglevel",
                                   "info",
                                   "-protocol_whitelist",
                                   "file",
                                   "-i",
                                   input,
                                   "-map",
                                   "0:a:0",
                                   "-vn",
                                   "-sn",
                                   "-dn",
                                   "-ac",
                                   "1",
                                   "-af",
                                   resample,
                                   "-f",
                                   "f32le",
                                   "pipe:1"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int out[2], err[2];
  if (::pipe2(out, O_CLOEXEC) != 0) {
    outcome.Reason = std::strerror(errno);
    return outcome;
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    outcome.Reason = std::strerror(errno);
    ::close(out[0]);
    ::close(out[1]);
    return outcome;
  }
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only calls that are safe between fork and exec.
    const rlimit limit{ChildAddressSpace, ChildAddressSpace};
    ::setrlimit(RLIMIT_AS, &limit);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    const int devnull = ::open("/dev/null", O_RDONLY);
    if (devnull < 0 || ::dup2(devnull, STDIN_FILENO) < 0 || ::dup2(out[1], STDOUT_FILENO) < 0 ||
        ::dup2(err[1], STDERR_FILENO) < 0)
      ::_exit(127);
    ::close_range(3, ~0u, 0);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  // A larger pipe lets the decoder run ahead instead of waiting on every
  // 64 KiB the reader has not taken yet.
  ::fcntl(out[0], F_SETPIPE_SZ, 1 << 20);
  TFd pcm{out[0]}, messages{err[0]};
  if (pid < 0) {
    outcome.Reason = std::strerror(errno);
    return outcome;
  }

  std::vector<char> block(1 << 20);
  std::vector<float> samples;
  std::size_t carry = 0;  // bytes of a sample split across reads
  std::string errText, lastError;
  bool cancelled = false;
  while (pcm.fd >= 0 || messages.fd >= 0) {
    pollfd fds[3];
    nfds_t n = 0;
    const int cancelFd = request.Cancel ? request.Cancel->Fd() : -1;
    if (pcm.fd >= 0) fds[n++] = {pcm.fd, POLLIN, 0};
    if (messages.fd >= 0) fds[n++] = {messages.fd, POLLIN, 0};
    if (cancelFd >= 0) fds[n++] = {cancelFd, POLLIN, 0};
    // Without a descriptor to wake on, look at the flag every 50 ms.
    const int timeout = request.Cancel && cancelFd < 0 ? 50 : -1;
    if (::poll(fds, n, timeout) < 0 && errno != EINTR) break;
    if (request.Cancel && request.Cancel->Cancelled()) {
      cancelled = true;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      if (fds[i].fd == pcm.fd) {
        const ssize_t got = ::read(pcm.fd, block.data() + carry, block.size() - carry);
        if (got <= 0) {
          if (got < 0 && errno == EINTR) continue;
          pcm.Close();
          continue;
        }
        const std::size_t bytes = carry + static_cast<std::size_t>(got);
        const std::size_t count = bytes / sizeof(float);
        if (count > 0 && request.OnSamples) {
          samples.resize(count);
          std::memcpy(samples.data(), block.data(), count * sizeof(float));
          request.OnSamples(samples.data(), count, outcome.DurationS);
        }
        outcome.Samples += count;
        carry = bytes - count * sizeof(float);
        std::memmove(block.data(), block.data() + count * sizeof(float), carry);
      } else if (fds[i].fd == messages.fd) {
        char text[4096];
        const ssize_t got = ::read(messages.fd, text, sizeof text);
        if (got <= 0) {
          if (got < 0 && errno == EINTR) continue;
          messages.Close();
          continue;
        }
        errText.append(text, static_cast<std::size_t>(got));
        std::size_t nl;
        while ((nl = errText.find('\n')) != std::string::npos) {
          std::string line = errText.substr(0, nl);
          errText.erase(0, nl + 1);
          if (outcome.DurationS == 0) outcome.DurationS = ParseDuration(line);
          if (line.find("rror") != std::string::npos || line.find("nvalid") != std::string::npos)
            lastError = line;
        }
        // A child that writes endless messages without a line break.
        if (errText.size() > 65536) errText.clear();
      }
    }
  }
  if (cancelled) ::kill(pid, SIGKILL);
  pcm.Close();
  messages.Close();
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.Cancelled = cancelled;
  if (cancelled) {
    outcome.Reason = "cancelled";
    return outcome;
  }
  const bool exitedWell = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  outcome.Ok = exitedWell && outcome.Samples > 0;
  if (!outcome.Ok) {
    if (WIFSIGNALED(status))
      outcome.Reason =
          std::string("the decoder died of signal ") + std::to_string(WTERMSIG(status));
    else if (!lastError.empty())
      outcome.Reason = lastError;
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 127)
      outcome.Reason = "the decoder could not be started";
    else
      outcome.Reason = "no audio was decoded";
  }
  return outcome;
}
