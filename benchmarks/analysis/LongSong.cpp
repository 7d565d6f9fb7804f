// An hour of audio through the analysis: memory, time and progress, and how
// soon a cancel is answered while decoding and after it.
//   long-song FILE
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

#include "MusicAnalysis.h"

namespace {

using Clock = std::chrono::steady_clock;

// Analyses FILE once with a progress callback that records the count of reports, the last one and
// whether any went below the one before. Then it reads the peak resident memory of this process
// and of its waited-for children, and looks for 30 s candidates. Three more analyses each get a
// canceller thread. That thread waits for a progress level, sleeps a delay and cancels; the time
// from the cancel to AnalyseSong returning is printed.
double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Cancels once progress reaches percent, after delay; answers how long the
// analysis took to return after the cancel.
double CancelLatency(const char* path, int percent, std::chrono::milliseconds delay) {
  TCancelSignal cancel;
  std::mutex lock;
  std::condition_variable reached;
  bool due = false;
  TAnalysisOptions options;
  options.Cancel = &cancel;
  // Below percent it does nothing; from then on every report sets due and wakes the canceller.
  options.Progress = [&](int p) {
    if (p < percent) return;
    std::lock_guard guard(lock);
    due = true;
    reached.notify_one();
  };
  // Written by the canceller before Cancel and read only after join, so the join orders the two.
  Clock::time_point cancelledAt{};
  std::thread canceller([&] {
    std::unique_lock guard(lock);
    reached.wait(guard, [&] { return due; });
    guard.unlock();
    std::this_thread::sleep_for(delay);
    cancelledAt = Clock::now();
    cancel.Cancel();
  });
  const TFeaturesResult result = AnalyseSong(path, options);
  const Clock::time_point returned = Clock::now();
  {
    // An analysis that ended before the cancel came still lets the canceller go.
    std::lock_guard guard(lock);
    // Without this, an analysis that never reached percent would leave the canceller waiting and
    // join would not return.
    due = true;
    reached.notify_one();
  }
  canceller.join();
  // -1 when the analysis ended in any other way than a cancel; main prints that as ended.
  if (result.Error != TAnalysisError::Cancelled) return -1;
  return Ms(returned - cancelledAt);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: long-song FILE\n");
    return 2;
  }
  int reports = 0, last = -1;
  bool ordered = true;
  TAnalysisOptions options;
  options.Progress = [&](int p) {
    ordered = ordered && p >= last;
    last = p;
    ++reports;
  };
  const Clock::time_point start = Clock::now();
  const TFeaturesResult result = AnalyseSong(argv[1], options);
  const double took = Ms(Clock::now() - start);
  // ru_maxrss is in kilobytes on Linux, hence the division by 1024 for MB.
  rusage self{}, children{};
  ::getrusage(RUSAGE_SELF, &self);
  ::getrusage(RUSAGE_CHILDREN, &children);
  if (result.Error != TAnalysisError::None) {
    std::printf("analysis failed: %s\n", result.Reason.c_str());
    return 1;
  }
  const THookResult hooks = FindHooks(result.Features, 30);
  std::printf("song %.0f s, %zu beats, %zu candidates\n", result.Features.DurationS,
              result.Features.Beats.size(), hooks.Hooks.size());
  std::printf("analysis %.0f ms; progress reported %d times, %s, last %d%%\n", took, reports,
              ordered ? "never backwards" : "BACKWARDS", last);
  std::printf("peak memory: analysis %ld MB (goal: at most 200), decoder child %ld MB\n",
              self.ru_maxrss / 1024, children.ru_maxrss / 1024);
  using std::chrono::milliseconds;
  const struct {
    const char* when;
    int percent;
    milliseconds delay;
  } cancels[] = {{"while decoding (at 30%)", 30, milliseconds(0)},
                 {"while tracking beats (decoded, +100 ms)", 95, milliseconds(100)},
                 {"while tracking beats (decoded, +300 ms)", 95, milliseconds(300)}};
  for (const auto& c : cancels) {
    const double latency = CancelLatency(argv[1], c.percent, c.delay);
    if (latency < 0)
      std::printf("cancel %s: the analysis had ended\n", c.when);
    else
      std::printf("cancel %s: %.1f ms (goal: at most 100)\n", c.when, latency);
  }
  return 0;
}
