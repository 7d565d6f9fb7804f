#include "gstPlaybin.h"

#include "MediaPlayer.h"
#include "gstDurationProbe.h"

#include <QtGlobal>
#include <algorithm>

namespace {

using ms = TGstPlaybin::ms;

GstClockTime ToClock(ms value) { return static_cast<GstClockTime>(value.count()) * GST_MSECOND; }

// Rounded: a stop at 3000 ms is often reported a few nanoseconds short.
ms FromClock(gint64 ns) { return ms((ns + GST_MSECOND / 2) / GST_MSECOND); }

std::string UriOf(const std::string& path) {
  GError* raw = nullptr;
  TGCharPtr uri(gst_filename_to_uri(path.c_str(), &raw));
  TGErrorPtr error(raw);
  if (!uri)
    throw EMediaPlayerError(error ? error->message
                                  : QT_TRANSLATE_NOOP("TMediaPlayer", "文件名无效。"));
  return uri.get();
}

std::string ErrorText(GstMessage* message, const char* fallback) {
  if (!message) return fallback;
  GError* raw = nullptr;
  gst_message_parse_error(message, &raw, nullptr);
  TGErrorPtr error(raw);
  return error ? error->message : fallback;
}

[[noreturn]] void ThrowError(GstMessage* message, const char* fallback) {
  throw EMediaPlayerError(ErrorText(message, fallback));
}

constexpr const char* SeekMark = "chimora-seek";

const char* const FailedText = QT_TRANSLATE_NOOP("TMediaPlayer", "无法打开这个文件。");

bool IsTagType(const std::string& type) {
  return type.rfind("application/x-id3", 0) == 0 || type.rfind("application/x-apetag", 0) == 0;
}

std::string CapsText(GstCaps* caps) {
  if (!caps) return {};
  TGCharPtr text(gst_caps_to_string(caps));
  gst_caps_unref(caps);
  return text ? text.get() : "";
}

// The caps of the first source pad of the element a tag demuxer feeds. The
// demuxer's own source pad carries none when the next element pulls.
std::string TypeBehindTag(GstElement* tagDemux) {
  TGstPadPtr pad(gst_element_get_static_pad(tagDemux, "src"));
  TGstPadPtr peer(pad ? gst_pad_get_peer(pad.get()) : nullptr);
  TGstElementPtr next(peer ? gst_pad_get_parent_element(peer.get()) : nullptr);
  if (!next) return {};
  std::string type;
  GST_OBJECT_LOCK(next.get());
  for (GList* item = next->srcpads; item && type.empty(); item = item->next)
    type = CapsText(gst_pad_get_current_caps(GST_PAD(item->data)));
  GST_OBJECT_UNLOCK(next.get());
  return type;
}

// The type decodebin's type detection found, read once the pipeline has
// prerolled. Behind an ID3v2 or APE tag at the start it finds only the tag:
// then what the stream after the tag turned out to be.
std::string DetectedType(GstElement* pipeline) {
  std::string found;
  AnyElementOf(GST_BIN(pipeline), "typefind", [&](GstElement* typefind) {
    GstCaps* caps = nullptr;
    g_object_get(typefind, "caps", &caps, nullptr);
    found = CapsText(caps);
    return !found.empty();
  });
  if (!IsTagType(found)) return found;
  std::string behindTag;
  for (const char* demuxer : {"id3demux", "apedemux"})
    if (AnyElementOf(GST_BIN(pipeline), demuxer, [&](GstElement* element) {
          const std::string type = TypeBehindTag(element);
          if (!IsTagType(type)) behindTag = type;
          return !behindTag.empty();
        }))
      break;
  return behindTag;
}

}  // namespace

TGstPlaybin::TGstPlaybin(const std::string& uri, TGstElementPtr audioSink) {
  TGstElementPtr playbin = AdoptElement(gst_element_factory_make("playbin", nullptr));
  if (!playbin) throw EMediaPlayerError("GStreamer has no playbin element.");
  pipeline_.reset(playbin.release());
  guard_.Watch(GST_BIN(pipeline_.get()));
  bus_.reset(gst_element_get_bus(pipeline_.get()));

  // Video, where a file has any, must never open a window.
  TGstElementPtr videoSink = AdoptElement(gst_element_factory_make("fakesink", nullptr));
  if (videoSink) g_object_set(videoSink.get(), "sync", TRUE, nullptr);
  g_object_set(pipeline_.get(), "uri", uri.c_str(), "audio-sink", audioSink.get(), "video-sink",
               videoSink.get(), nullptr);
}

TGstPlaybin::TGstPlaybin(const std::string& path, TGstElementPtr audioSink, ms timeout,
                         bool measureDuration)
    : TGstPlaybin(UriOf(path), std::move(audioSink)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const GstStateChangeReturn change = gst_element_set_state(pipeline_.get(), GST_STATE_PAUSED);
  if (change == GST_STATE_CHANGE_FAILURE) {
    // The element that failed has posted its error by now, or never will.
    const ms grace = std::min(timeout, ms(500));
    TGstMessagePtr error(gst_bus_timed_pop_filtered(bus_.get(), ToClock(grace), GST_MESSAGE_ERROR));
    ThrowError(error.get(), FailedText);
  }
  if (change == GST_STATE_CHANGE_ASYNC) {
    const auto types = static_cast<GstMessageType>(GST_MESSAGE_ERROR | GST_MESSAGE_ASYNC_DONE);
    TGstMessagePtr done(gst_bus_timed_pop_filtered(bus_.get(), ToClock(timeout), types));
    if (!done) throw EMediaPlayerError(OpenTookTooLongText(path, timeout));
    if (GST_MESSAGE_TYPE(done.get()) == GST_MESSAGE_ERROR) ThrowError(done.get(), FailedText);
  }
  prerolled_ = true;
  mediaType_ = DetectedType(pipeline_.get());
  if (measureDuration && !Duration()) {
    const auto left = std::chrono::duration_cast<ms>(deadline - std::chrono::steady_clock::now());
    measuredDuration_ = ProbeDuration(UriOf(path), std::max(left, ms(0)));
  }
}

std::unique_ptr<TGstPlaybin> TGstPlaybin::Start(const std::string& path, TGstElementPtr audioSink,
                                                TBusHandler onBus) {
  std::unique_ptr<TGstPlaybin> file(new TGstPlaybin(UriOf(path), std::move(audioSink)));
  file->Watch(std::move(onBus));
  const GstStateChangeReturn change =
      gst_element_set_state(file->pipeline_.get(), GST_STATE_PAUSED);
  if (change == GST_STATE_CHANGE_FAILURE) {
    TGstMessagePtr error(gst_bus_pop_filtered(file->bus_.get(), GST_MESSAGE_ERROR));
    ThrowError(error.get(), FailedText);
  }
  // Prerolled at once (nothing to preroll): said the same way as later.
  if (change != GST_STATE_CHANGE_ASYNC)
    gst_bus_post(file->bus_.get(), gst_message_new_async_done(GST_OBJECT(file->pipeline_.get()),
                                                              GST_CLOCK_TIME_NONE));
  return file;
}

TGstPlaybin::~TGstPlaybin() { StopWatching(); }

void TGstPlaybin::Watch(TBusHandler onBus) {
  StopWatching();
  onBus_ = std::move(onBus);
  gst_bus_add_watch_full(bus_.get(), G_PRIORITY_DEFAULT, &TGstPlaybin::OnBus, this, nullptr);
  watching_ = true;
}

void TGstPlaybin::StopWatching() {
  if (!watching_) return;
  gst_bus_remove_watch(bus_.get());
  watching_ = false;
  onBus_ = nullptr;
}

gboolean TGstPlaybin::OnBus(GstBus*, GstMessage* message, gpointer data) {
  auto* self = static_cast<TGstPlaybin*>(data);
  std::optional<TBusEvent> event;
  std::string text;
  switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
      if (!self->prerolled_) {
        self->prerolled_ = true;
        self->mediaType_ = DetectedType(self->pipeline_.get());
      }
      event = TBusEvent::Prerolled;
      break;
    case GST_MESSAGE_APPLICATION:
      if (gst_message_has_name(message, SeekMark)) ++self->marksSeen_;
      break;
    case GST_MESSAGE_EOS:
      if (self->marksSeen_ == self->seeks_) event = TBusEvent::EndOfStream;
      break;
    case GST_MESSAGE_ERROR:
      event = TBusEvent::Error;
      text = ErrorText(message, FailedText);
      break;
    default:
      break;
  }
  // A copy: the handler may end this object, and itself with it.
  if (event && self->onBus_) {
    const TBusHandler handler = self->onBus_;
    handler(*event, text);
  }
  return G_SOURCE_CONTINUE;
}

void TGstPlaybin::Settle(ms timeout) {
  gst_element_get_state(pipeline_.get(), nullptr, nullptr, ToClock(timeout));
}

// Behind the flush: the stretch before it has posted all it will. Seeks are
// made while paused or with time left to play, so the new stretch's end
// comes after the mark.
void TGstPlaybin::MarkSeek() {
  ++seeks_;
  gst_bus_post(bus_.get(), gst_message_new_application(GST_OBJECT(pipeline_.get()),
                                                       gst_structure_new_empty(SeekMark)));
}

bool TGstPlaybin::Seek(ms from, std::optional<ms> stop) {
  const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  // SET with "none" clears a stop left by an earlier seek; NONE would keep it.
  const GstClockTime end = stop ? ToClock(*stop) : GST_CLOCK_TIME_NONE;
  const bool done = gst_element_seek(pipeline_.get(), 1.0, GST_FORMAT_TIME, flags,
                                     GST_SEEK_TYPE_SET, ToClock(from), GST_SEEK_TYPE_SET, end);
  if (done) MarkSeek();
  return done;
}

bool TGstPlaybin::MoveTo(ms position) {
  const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
  const bool done =
      gst_element_seek(pipeline_.get(), 1.0, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET,
                       ToClock(position), GST_SEEK_TYPE_NONE, GST_CLOCK_TIME_NONE);
  if (done) MarkSeek();
  return done;
}

void TGstPlaybin::SetPlaying(bool playing) {
  gst_element_set_state(pipeline_.get(), playing ? GST_STATE_PLAYING : GST_STATE_PAUSED);
}

std::optional<ms> TGstPlaybin::Position() const {
  gint64 ns = 0;
  if (!gst_element_query_position(pipeline_.get(), GST_FORMAT_TIME, &ns) || ns < 0)
    return std::nullopt;
  return FromClock(ns);
}

std::optional<ms> TGstPlaybin::Duration() const {
  gint64 ns = 0;
  if (!gst_element_query_duration(pipeline_.get(), GST_FORMAT_TIME, &ns) || ns < 0)
    return measuredDuration_;
  return FromClock(ns);
}

std::string OpenTookTooLongText(const std::string& path, ms timeout) {
  return "Opening \"" + path + "\" took longer than " + std::to_string(timeout.count() / 1000) +
         " s.";
}
