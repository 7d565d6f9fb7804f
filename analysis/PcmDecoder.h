// A song decoded by an ffmpeg child to mono 32-bit float at a low rate,
// handed over in blocks as it arrives: the decoder's crash stays in the
// child, and a long song never has to fit in memory at once.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

class TCancelSignal;

struct TDecodeOutcome {
  bool Ok = false;
  bool Cancelled = false;
  double DurationS = 0;  // as the container claims it, 0 if it did not say
  std::size_t Samples = 0;
  std::string Reason;  // the decoder's last error line, or why it did not run
};

struct TDecodeRequest {
  std::string Ffmpeg = "ffmpeg";
  std::string Path;  // bytes, as the file system names it
  int Rate = 22050;
  const TCancelSignal* Cancel = nullptr;
  // Called with every block; durationS is 0 until the container told it.
  std::function<void(const float* samples, std::size_t count, double durationS)> OnSamples;
};

// Blocks until the child has ended, been cancelled, or failed.
TDecodeOutcome DecodeMono(const TDecodeRequest& request);

// Where a program named without a slash is found on PATH; empty if nowhere.
std::string FindOnPath(const std::string& program);
