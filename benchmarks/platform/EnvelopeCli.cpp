// Decodes a file's envelope as the window does in the background and prints
// the number of stretches and the time the whole envelope took.
//   bench_envelope FILE
#include "gstEnvelopeDecoder.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE\n", argv[0]);
    return 2;
  }
  std::mutex mutex;
  std::condition_variable ended;
  std::optional<bool> done;
  long long stretches = 0;
  const auto start = std::chrono::steady_clock::now();
  TEnvelopeDecoder decoder(
      argv[1], 5,
      [&](std::int64_t, std::vector<float> peaks) {
        std::lock_guard lock(mutex);
        stretches += static_cast<long long>(peaks.size());
      },
      [&](bool decoded) {
        std::lock_guard lock(mutex);
        done = decoded;
        ended.notify_all();
      });
  std::unique_lock lock(mutex);
  ended.wait(lock, [&] { return done.has_value(); });
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%s %lld stretches in %.3f s\n", *done ? "decoded" : "failed", stretches, seconds);
  return *done ? 0 : 1;
}
