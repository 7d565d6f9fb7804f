/*
 * Runs a program with posix_spawnp, without a shell. Its stderr goes to a pipe, and its stdout
 * goes to a pipe or a file. Both pipes are read with poll until both close or the deadline passes;
 * WaitFor then reaps the child within the same deadline and kills it if it is still running. TFd
 * owns every descriptor, so early returns close them.
 */
#include "Processes.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>

extern char** environ;

namespace {

// Closes a descriptor once, on every way out.
struct TFd {
  // -1 means no descriptor is held; Close is safe to call twice.
  int fd = -1;
  TFd() = default;
  explicit TFd(int f) : fd(f) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

bool MakePipe(TFd& read, TFd& write) {
  int fds[2];
  // O_CLOEXEC keeps these ends out of the child; it gets only the copies dup2 puts on 1 and 2.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  read.fd = fds[0];
  write.fd = fds[1];
  return true;
}

// The exit code, or -1 after killing a child still running at the deadline
// (one can close its output and go on).
int WaitFor(pid_t pid, std::chrono::steady_clock::time_point deadline) {
  int status = 0;
  for (;;) {
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    // A child ended by a signal also gives -1.
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // An interrupted waitpid is retried; any other failure gives up with -1.
    if (done < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= deadline) break;
    ::usleep(5000);
  }
  ::kill(pid, SIGKILL);
  // After SIGKILL a blocking wait reaps the child, so no zombie is left.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return -1;
}

}  // namespace

TRun RunProgram(const std::vector<std::string>& argv, int timeoutMs, const std::string& stdoutFile,
                const std::string& workingDir) {
  TRun run;
  // An empty argv returns exit code -1 with no output and starts nothing.
  if (argv.empty()) return run;

  TFd outRead, outWrite, errRead, errWrite;
  if (!MakePipe(errRead, errWrite)) return run;
  if (stdoutFile.empty()) {
    if (!MakePipe(outRead, outWrite)) return run;
  } else {
    // An existing file is truncated; a new one is created with mode 0644.
    outWrite.fd = ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (outWrite.fd < 0) return run;
  }

  posix_spawn_file_actions_t actions;
  ::posix_spawn_file_actions_init(&actions);
  ::posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  ::posix_spawn_file_actions_adddup2(&actions, outWrite.fd, STDOUT_FILENO);
  ::posix_spawn_file_actions_adddup2(&actions, errWrite.fd, STDERR_FILENO);
  if (!workingDir.empty()) ::posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());

  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  ::posix_spawn_file_actions_destroy(&actions);
  // The parent must drop its write ends, or the read ends would never see end of file when the
  // child exits.
  outWrite.Close();
  errWrite.Close();
  if (spawned != 0) return run;

  // Both pipes are drained together so a child that fills one never blocks.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  // With stdout in a file, outRead stays -1, so only stderr is read.
  while (outRead.fd >= 0 || errRead.fd >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    // poll ignores an entry whose descriptor is negative, so an end already closed is skipped.
    pollfd fds[2] = {{outRead.fd, POLLIN, 0}, {errRead.fd, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) break;
    TFd* ends[2] = {&outRead, &errRead};
    std::string* texts[2] = {&run.out, &run.err};
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char chunk[65536];
      const ssize_t got = ::read(fds[i].fd, chunk, sizeof chunk);
      // End of file, or any read error other than EINTR, closes that end for good.
      if (got > 0)
        texts[i]->append(chunk, static_cast<std::size_t>(got));
      else if (got == 0 || errno != EINTR)
        ends[i]->Close();
    }
  }
  // The deadline is shared with the reading loop: if reading used it all, WaitFor kills the child
  // at once and returns -1.
  run.exitCode = WaitFor(pid, deadline);
  return run;
}
