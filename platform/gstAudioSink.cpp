/*
 * Makes the player's audio sinks. A description given by the caller is parsed anew for each sink.
 * Otherwise the desktop sink is tried once, by taking it to PAUSED and back to NULL. If that
 * fails, or the sink has hidden a fakesink inside itself, every later Make returns the silent
 * clock-driven sink. ParseBin turns GStreamer's parse errors into EMediaPlayerError.
 */
#include "gstAudioSink.h"

#include "MediaPlayer.h"

#include <atomic>
#include <cstdio>

namespace {

bool ContainsFakeSink(GstElement* element) {
  return GST_IS_BIN(element) &&
         AnyElementOf(GST_BIN(element), "fakesink", [](GstElement*) { return true; });
}

// autoaudiosink does not fail when nothing can be opened: it quietly puts a
// fakesink inside itself, so that counts as "cannot be opened" too.
bool CanOpen(GstElement* sink) {
  bool ok = gst_element_set_state(sink, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE &&
            !ContainsFakeSink(sink);
  // Taking the sink back to NULL closes the device the test opened, so the same element can go on
  // to a pipeline.
  gst_element_set_state(sink, GST_STATE_NULL);
  return ok;
}

void SayPlayingSilently() {
  // The flag is static and exchanged atomically, so the warning prints at most once per process.
  static std::atomic<bool> said{false};
  if (!said.exchange(true))
    std::fputs("Chimora: no audio output could be opened; playing silently.\n", stderr);
}

}  // namespace

TGstElementPtr ParseBin(const std::string& description) {
  GError* raw = nullptr;
  TGstElementPtr bin =
      AdoptElement(gst_parse_bin_from_description(description.c_str(), TRUE, &raw));
  TGErrorPtr error(raw);
  // A parse error is checked first and wins even when a bin came back; that bin is released as the
  // exception leaves.
  if (error) throw EMediaPlayerError(error->message);
  if (!bin) throw EMediaPlayerError("Cannot make the sink \"" + description + "\".");
  return bin;
}

TAudioSinkFactory::TAudioSinkFactory(std::string description, std::string desktopSink)
    : description_(std::move(description)), desktopSink_(std::move(desktopSink)) {}

TGstElementPtr TAudioSinkFactory::Make() {
  if (!description_.empty()) return ParseBin(description_);
  if (desktop_ == TDesktop::Unusable) return ParseBin(SilentSink);
  TGstElementPtr sink = ParseBin(desktopSink_);
  if (desktop_ == TDesktop::Untried) {
    // Only this first call tries the desktop sink; the verdict holds for the factory's life.
    desktop_ = CanOpen(sink.get()) ? TDesktop::Usable : TDesktop::Unusable;
    if (Silent()) {
      SayPlayingSilently();
      return ParseBin(SilentSink);
    }
  }
  return sink;
}
