// The peak level of each short stretch of a file's sound, decoded on
// GStreamer's streaming threads (uridecodebin ! audioconvert ! appsink),
// reported in order from the start of the file while decoding goes on.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TEnvelopeDecoder {
public:
  // Peaks of the stretches [first, first + peaks.size()): the largest sample
  // magnitude of any channel, 0 (silence) to 1 (full scale).
  using TPeaks = std::function<void(std::int64_t first, std::vector<float> peaks)>;
  // The end: true when the whole file was decoded, false when it could not
  // be (the peaks reported so far stand). Not called after Cancel.
  using TDone = std::function<void(bool decoded)>;

  // Starts at once. path: bytes as on disk. Both callbacks run on one of
  // GStreamer's threads, a batch about every reportEvery of decoding, one at
  // a time; onDone(false) may run on the caller's thread before the
  // constructor returns, when decoding cannot start.
  TEnvelopeDecoder(std::string path, int stretchesPerSecond, TPeaks onPeaks, TDone onDone,
                   std::chrono::milliseconds reportEvery = std::chrono::milliseconds(100));
  // Cancels and waits for the streaming threads; no callback runs afterwards.
  ~TEnvelopeDecoder();
  TEnvelopeDecoder(const TEnvelopeDecoder&) = delete;
  TEnvelopeDecoder& operator=(const TEnvelopeDecoder&) = delete;

  void Cancel();

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};
