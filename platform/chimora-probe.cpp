// chimora-probe: prerolls one file the way Chimora's player does and prints
// the sound it holds, so that the window's process never meets a decoder
// that a damaged or hostile file makes crash.
//   chimora-probe [--timeout-ms=N] FILE
// FILE "-": it gets ready first, then reads the path's bytes from stdin to its end.
// Prints "rate=", "channels=" and "duration=" (ms; measured through the
// file's parser where its container does not tell it) lines, each only when
// known, and exits 0; or prints "error=" with GStreamer's message and exits 1;
// 2 for a wrong command line.
#include "MediaPlayer.h"
#include "gstHandles.h"
#include "gstPlaybin.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

namespace {

// The answer goes out at once and the process ends without taking the
// pipeline down: a streaming thread stuck in a decoder must not hold it.
[[noreturn]] void Answer(const std::string& text, int code) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
  ::_exit(code);
}

[[noreturn]] void Refused(std::string message) {
  for (char& c : message)
    if (c == '\n' || c == '\r') c = ' ';
  Answer("error=" + message.substr(0, 1000) + "\n", 1);
}

std::string CapsInt(const GstStructure* s, const char* field, const char* key) {
  int value = 0;
  if (!gst_structure_get_int(s, field, &value)) return {};
  return std::string(key) + "=" + std::to_string(value) + "\n";
}

// What opening an MP3, WAV, WMA, M4A, Ogg or FLAC file loads; libav alone
// takes a tenth of a second. Plugins this system lacks are passed over.
void LoadCommonPlugins() {
  for (const char* name : {"coreelements", "playback", "typefindfunctions", "id3demux", "apetag",
                           "audioparsers", "mpg123", "libav", "wavparse", "asf", "isomp4", "ogg",
                           "vorbis", "opus", "flac", "audioconvert", "audioresample", "volume"})
    if (GstPlugin* plugin = gst_plugin_load_by_name(name)) gst_object_unref(plugin);
}

int Usage() {
  std::fprintf(stderr, "usage: chimora-probe [--timeout-ms=N] FILE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long long timeoutMs = 10'000;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const std::string timeoutOption = "--timeout-ms=";
    if (arg.rfind(timeoutOption, 0) == 0) {
      char* end = nullptr;
      timeoutMs = std::strtoll(arg.c_str() + timeoutOption.size(), &end, 10);
      if (*end || timeoutMs <= 0) return Usage();
    } else if (path.empty() && !arg.empty()) {
      path = arg;
    } else {
      return Usage();
    }
  }
  if (path.empty()) return Usage();
  // Started ahead of an open, it gets ready while the file is still being chosen.
  const std::optional<std::string> failure = EnsureGstInit();
  if (path == "-") {
    if (!failure) LoadCommonPlugins();
    path.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  }
  if (failure) Refused(*failure);
  TGstElementPtr sink = AdoptElement(gst_element_factory_make("fakesink", nullptr));
  if (!sink) Refused("GStreamer has no fakesink element.");
  // Kept to read the format that reached it; the pipeline holds its own reference.
  TGstElementPtr seen(GST_ELEMENT(gst_object_ref(sink.get())));
  try {
    TGstPlaybin file(path, std::move(sink), std::chrono::milliseconds(timeoutMs));
    std::string out;
    TGstPadPtr pad(gst_element_get_static_pad(seen.get(), "sink"));
    if (GstCaps* caps = pad ? gst_pad_get_current_caps(pad.get()) : nullptr) {
      if (gst_caps_get_size(caps) > 0) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        out += CapsInt(s, "rate", "rate") + CapsInt(s, "channels", "channels");
      }
      gst_caps_unref(caps);
    }
    if (const auto duration = file.Duration())
      out += "duration=" + std::to_string(duration->count()) + "\n";
    Answer(out, 0);
  } catch (const EMediaPlayerError& error) {
    Refused(error.what());
  }
}
