// A first look at a file in a process of its own: chimora-probe prerolls it
// with the player's own decoding and says what sound it holds. A decoder that
// a damaged or hostile file makes crash, hang or eat memory takes down that
// child, never the window.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

struct TMediaProbeResult {
  enum class TVerdict {
    Playable,  // prerolled, with a sound format in range (or no sound at all)
    Failed,    // refused the file cleanly; message is GStreamer's or the format guard's
    Unsafe,    // the child died, hung, could not run or found a format out of range
  };
  TVerdict verdict = TVerdict::Unsafe;
  std::string message;  // a translatable source text or GStreamer's; empty when playable
  std::optional<int> rate, channels;
  std::optional<std::chrono::milliseconds> duration;
};

// The probe beside the running program: $CHIMORA_PROBE when set (tests, a
// build tree), else chimora-probe in the program's folder, else in
// ../libexec/chimora from it (the installed layout). Empty when none is there.
std::string FindMediaProbe();

// One run of program. The child starts at once and gets GStreamer ready
// while it waits for its file, so a probe started ahead of an open costs the
// open only the preroll. Look hands it the file (bytes as on disk); the
// answer comes at most prerollTimeout and a little more from Look, and a
// child still running then is killed.
// The child dies with the thread that made this object (PR_SET_PDEATHSIG):
// make it on one that outlives it, the thread whose event loop runs Answer's
// notifiers. All calls come from that thread.
class TMediaProbe {
public:
  using TAnswered = std::function<void(TMediaProbeResult)>;

  TMediaProbe(std::string program, std::chrono::milliseconds prerollTimeout);
  ~TMediaProbe();  // kills a child that is still running
  TMediaProbe(const TMediaProbe&) = delete;
  TMediaProbe& operator=(const TMediaProbe&) = delete;

  const std::string& Program() const { return program_; }
  std::chrono::milliseconds Timeout() const { return timeout_; }
  // False when the child is gone already (it could not start, or died while
  // it waited): such a probe would refuse any file.
  bool Ready();
  void Look(const std::string& path);
  // Returns at once; answered runs once, later, through this thread's event
  // loop (the child's output, its end and the deadline each wake it), never
  // after this object is gone. It may end this object.
  void Answer(TAnswered answered);
  // The same answer, waited for on the caller's thread.
  TMediaProbeResult Finish();

private:
  struct TWatch;

  TMediaProbeResult Conclude();
  void ReadOutput();
  void Deliver(TMediaProbeResult result);

  std::string program_;
  std::chrono::milliseconds timeout_;
  std::chrono::steady_clock::time_point deadline_;
  int pid_ = -1;
  int pidfd_ = -1;  // readable once the child has ended
  int input_ = -1, output_ = -1;
  std::optional<int> status_;  // waitpid's, once reaped
  std::string answer_;         // what the child printed
  std::unique_ptr<TWatch> watch_;

  bool Reap(bool wait);
};

// Limits of the child: its address space, and the time it gets beyond its
// own preroll timeout to answer.
constexpr unsigned long long ProbeAddressSpace = 1ull << 30;
constexpr std::chrono::milliseconds ProbeGrace{2000};
// Not under a sanitizer, whose shadow memory alone is terabytes of address space.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool ProbeLimitsAddressSpace = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool ProbeLimitsAddressSpace = false;
#else
constexpr bool ProbeLimitsAddressSpace = true;
#endif
#else
constexpr bool ProbeLimitsAddressSpace = true;
#endif
