#include "gstFormatGuard.h"

#include "gstHandles.h"

#include <QtGlobal>
#include <memory>
#include <thread>

const char* const UnplayableFormatText =
    QT_TRANSLATE_NOOP("TMediaPlayer", "无法播放这个文件：它的声音格式无效（文件可能已损坏）。");

bool IsPlayableFormat(int rate, int channels) {
  return rate >= 1 && rate <= MaxSampleRate && channels >= 1 && channels <= MaxChannels;
}

namespace {

// Raw or compressed sound; fields a caps structure does not carry are not judged.
bool IsOutOfRange(const GstCaps* caps) {
  for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
    const GstStructure* s = gst_caps_get_structure(caps, i);
    if (!g_str_has_prefix(gst_structure_get_name(s), "audio/")) continue;
    int rate = 1, channels = 1;
    const GValue* value = gst_structure_get_value(s, "rate");
    if (value && G_VALUE_HOLDS_INT(value)) rate = g_value_get_int(value);
    value = gst_structure_get_value(s, "channels");
    if (value && G_VALUE_HOLDS_INT(value)) channels = g_value_get_int(value);
    if (!IsPlayableFormat(rate, channels)) return true;
  }
  return false;
}

}  // namespace

TFormatGuard::~TFormatGuard() {
  while (inside_.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

void TFormatGuard::Watch(GstBin* bin) {
  pipeline_.store(GST_ELEMENT(bin), std::memory_order_release);
  g_signal_connect(bin, "deep-element-added", G_CALLBACK(&TFormatGuard::ElementAdded), this);
}

void TFormatGuard::ElementAdded(GstBin*, GstBin*, GstElement* element, gpointer guard) {
  auto* self = static_cast<TFormatGuard*>(guard);
  // Sink pads made later (request pads, a demuxer's sometimes pads) too.
  g_signal_connect(element, "pad-added", G_CALLBACK(&TFormatGuard::PadAdded), self);
  GstIterator* pads = gst_element_iterate_sink_pads(element);
  GValue item = G_VALUE_INIT;
  for (bool done = false; !done;) {
    switch (gst_iterator_next(pads, &item)) {
      case GST_ITERATOR_OK:
        self->WatchPad(GST_PAD(g_value_get_object(&item)));
        g_value_reset(&item);
        break;
      case GST_ITERATOR_RESYNC:
        gst_iterator_resync(pads);  // a pad watched twice checks twice, no harm
        break;
      default:
        done = true;
    }
  }
  g_value_unset(&item);
  gst_iterator_free(pads);
}

void TFormatGuard::PadAdded(GstElement*, GstPad* pad, gpointer guard) {
  if (GST_PAD_IS_SINK(pad)) static_cast<TFormatGuard*>(guard)->WatchPad(pad);
}

void TFormatGuard::WatchPad(GstPad* pad) {
  const auto types =
      static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_BUFFER |
                                   GST_PAD_PROBE_TYPE_BUFFER_LIST);
  gst_pad_add_probe(pad, types, &TFormatGuard::Check, this, nullptr);
}

GstPadProbeReturn TFormatGuard::Check(GstPad* pad, GstPadProbeInfo* info, gpointer guard) {
  auto* self = static_cast<TFormatGuard*>(guard);
  // Ordered after Watch, and so after the guard was made.
  if (!self->pipeline_.load(std::memory_order_acquire)) return GST_PAD_PROBE_OK;
  self->inside_.fetch_add(1, std::memory_order_acq_rel);
  const GstPadProbeReturn result = self->Judge(pad, info);
  self->inside_.fetch_sub(1, std::memory_order_release);
  return result;
}

GstPadProbeReturn TFormatGuard::Judge(GstPad* pad, GstPadProbeInfo* info) {
  // Once refused, nothing more flows: the pipeline waits for its end.
  if (refused_) return GST_PAD_PROBE_DROP;
  if (!(info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)) return GST_PAD_PROBE_OK;
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  if (!caps || !IsOutOfRange(caps)) return GST_PAD_PROBE_OK;

  // Only the first refusal speaks. Straight to the pipeline's bus: a bin on
  // the way (decodebin while it plugs elements) would keep the error to itself.
  if (!refused_.exchange(true)) {
    TGstElementPtr element(gst_pad_get_parent_element(pad));
    TGCharPtr found(gst_caps_to_string(caps));
    TGErrorPtr error(
        g_error_new_literal(GST_STREAM_ERROR, GST_STREAM_ERROR_FORMAT, UnplayableFormatText));
    GstObject* source = element ? GST_OBJECT(element.get()) : GST_OBJECT(pad);
    TGstBusPtr bus(gst_element_get_bus(pipeline_.load(std::memory_order_acquire)));
    if (bus) gst_bus_post(bus.get(), gst_message_new_error(source, error.get(), found.get()));
  }
  return GST_PAD_PROBE_DROP;
}
