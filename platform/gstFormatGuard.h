// A wall inside the process against sound formats no real file has: a rate
// of 0 or 4294967295 Hz, no channels or hundreds of them. Some of GStreamer's
// decoders divide by such numbers (vorbisdec takes the rate of a damaged
// identification header as it is, and the process dies of SIGFPE), so they
// must never see them. The guard reads the format of every stream entering
// every element of a pipeline; the first one out of range is an error on the
// pipeline's bus, and from then on nothing more flows.
#pragma once

#include <gst/gst.h>

#include <atomic>

// The limits of a sound stream a ringtone can come from.
constexpr int MaxSampleRate = 768'000;
constexpr int MaxChannels = 64;
bool IsPlayableFormat(int rate, int channels);

// The message of the error the guard ends a pipeline with (a translatable source text).
extern const char* const UnplayableFormatText;

class TFormatGuard {
public:
  TFormatGuard() = default;
  // After the last streaming thread has let go of the bin (set_state(NULL)).
  ~TFormatGuard();
  TFormatGuard(const TFormatGuard&) = delete;
  TFormatGuard& operator=(const TFormatGuard&) = delete;

  // Watches the elements added to bin (at any depth) from now on. The guard
  // must outlive the bin's streaming threads: declare it before the pipeline.
  void Watch(GstBin* bin);
  bool Refused() const { return refused_; }

private:
  static void ElementAdded(GstBin*, GstBin*, GstElement* element, gpointer guard);
  static void PadAdded(GstElement*, GstPad* pad, gpointer guard);
  static GstPadProbeReturn Check(GstPad* pad, GstPadProbeInfo* info, gpointer guard);
  GstPadProbeReturn Judge(GstPad* pad, GstPadProbeInfo* info);
  void WatchPad(GstPad* pad);

  // Not owned: the guard lives no longer. Set before the streaming threads
  // start and read by them.
  std::atomic<GstElement*> pipeline_{nullptr};
  std::atomic<bool> refused_{false};
  // Probes running now; the end waits for none (set_state(NULL) has already
  // let them all go), and so is ordered after the last one.
  std::atomic<int> inside_{0};
};
