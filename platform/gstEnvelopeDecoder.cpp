#include "gstEnvelopeDecoder.h"

#include "ThreadHandOver.h"
#include "gstFormatGuard.h"
#include "gstHandles.h"

#include <gst/app/gstappsink.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <utility>

namespace {

using ms = std::chrono::milliseconds;

// Peaks held back for the next report at most, whatever the time: a sound of
// a few samples per second decodes millions of stretches between two reports.
constexpr std::size_t MaxPendingPeaks = std::size_t{1} << 16;

// A mapped buffer, unmapped when it goes.
class TMappedBuffer {
public:
  explicit TMappedBuffer(GstBuffer* buffer) : buffer_(buffer) {
    mapped_ = buffer_ && gst_buffer_map(buffer_, &info_, GST_MAP_READ);
  }
  ~TMappedBuffer() {
    if (mapped_) gst_buffer_unmap(buffer_, &info_);
  }
  TMappedBuffer(const TMappedBuffer&) = delete;
  TMappedBuffer& operator=(const TMappedBuffer&) = delete;
  bool Mapped() const { return mapped_; }
  const guint8* Data() const { return info_.data; }
  gsize Size() const { return info_.size; }

private:
  GstBuffer* buffer_;
  GstMapInfo info_{};
  bool mapped_ = false;
};

constexpr const char* PcmCaps =
    "audio/x-raw, format=(string){ S16LE, F32LE }, "
    "layout=(string)interleaved";

// Only the first audio stream is decoded; other pads stay unlinked.
void LinkAudio(GstElement*, GstPad* pad, gpointer convert) {
  TGstCapsPtr caps(gst_pad_get_current_caps(pad));
  if (!caps) caps.reset(gst_pad_query_caps(pad, nullptr));
  const GstStructure* s =
      caps && gst_caps_get_size(caps.get()) > 0 ? gst_caps_get_structure(caps.get(), 0) : nullptr;
  if (!s || !gst_structure_has_name(s, "audio/x-raw")) return;
  TGstPadPtr sinkPad(gst_element_get_static_pad(GST_ELEMENT(convert), "sink"));
  if (sinkPad && !gst_pad_is_linked(sinkPad.get())) gst_pad_link(pad, sinkPad.get());
}

// decodebin's answers to "autoplug-select" (its enum is not in a public header).
enum TAutoplugSelect : gint { AutoplugTry = 0, AutoplugSkip = 2 };

// libav's MP3 decoders, which decodebin picks among equals, take half as
// long again as mpg123 for the same peaks (planar output to interleave).
gint PreferFastDecoders(GstElement*, GstPad*, GstCaps*, GstElementFactory* factory, gpointer) {
  static const bool haveMpg123 = [] {
    GstElementFactory* mpg123 = gst_element_factory_find("mpg123audiodec");
    if (mpg123) gst_object_unref(mpg123);
    return mpg123 != nullptr;
  }();
  const char* name = GST_OBJECT_NAME(factory);
  const bool slow = std::strcmp(name, "avdec_mp3") == 0 || std::strcmp(name, "avdec_mp3float") == 0;
  return slow && haveMpg123 ? AutoplugSkip : AutoplugTry;
}

// Splits the decoded frames into stretches of 1/perSecond s, counted from
// the first frame, and keeps each stretch's peak.
class TPeakCounter {
public:
  explicit TPeakCounter(int perSecond) : perSecond_(perSecond) {}

  // False when the caps are no PCM this counter reads.
  bool SetFormat(const GstCaps* caps) {
    const GstStructure* s = gst_caps_get_structure(caps, 0);
    const gchar* format = gst_structure_get_string(s, "format");
    int rate = 0, channels = 0;
    if (!format || !gst_structure_get_int(s, "rate", &rate) ||
        !gst_structure_get_int(s, "channels", &channels) || rate <= 0 || channels <= 0)
      return false;
    isFloat_ = std::strcmp(format, "F32LE") == 0;
    if (!isFloat_ && std::strcmp(format, "S16LE") != 0) return false;
    rate_ = rate;
    channels_ = channels;
    // A new rate in the middle of a stretch ends it no later than the new
    // rate's stretch would end.
    const std::int64_t whole = FramesOf(stretch_);
    if (framesLeft_ <= 0 || framesLeft_ > whole) framesLeft_ = whole;
    return true;
  }

  void Add(const guint8* data, gsize bytes) {
    const gsize frameBytes = static_cast<gsize>(channels_) * (isFloat_ ? 4 : 2);
    std::int64_t frames = static_cast<std::int64_t>(bytes / frameBytes);
    while (frames > 0) {
      const std::int64_t take = std::min(frames, framesLeft_);
      const std::size_t samples = static_cast<std::size_t>(take) * channels_;
      peak_ = std::max(peak_, isFloat_ ? FloatPeak(data, samples) : IntPeak(data, samples));
      data += take * frameBytes;
      frames -= take;
      framesLeft_ -= take;
      any_ = true;
      if (framesLeft_ == 0) Close();
    }
  }

  // The stretch in progress, if it holds any frame, counts as a whole one.
  void Finish() {
    if (any_) Close();
  }

  // The peaks not yet taken, and the number of the first of them.
  std::int64_t PendingFirst() const {
    return stretch_ - static_cast<std::int64_t>(pending_.size());
  }
  std::vector<float> TakePending() { return std::exchange(pending_, {}); }
  bool HasPending() const { return !pending_.empty(); }
  std::size_t PendingCount() const { return pending_.size(); }

private:
  // Stretch n covers frames [n * rate / perSecond, (n + 1) * rate / perSecond).
  std::int64_t FramesOf(std::int64_t n) const {
    return std::max<std::int64_t>((n + 1) * rate_ / perSecond_ - n * rate_ / perSecond_, 1);
  }

  void Close() {
    pending_.push_back(std::min(peak_, 1.0f));
    ++stretch_;
    peak_ = 0;
    any_ = false;
    framesLeft_ = FramesOf(stretch_);
  }

  static float IntPeak(const guint8* data, std::size_t samples) {
    std::int16_t low = 0, high = 0;
    for (std::size_t i = 0; i < samples; ++i) {
      std::int16_t s;
      std::memcpy(&s, data + 2 * i, 2);
      low = std::min(low, s);
      high = std::max(high, s);
    }
    return std::max(-static_cast<int>(low), static_cast<int>(high)) / 32768.0f;
  }

  static float FloatPeak(const guint8* data, std::size_t samples) {
    float peak = 0;
    for (std::size_t i = 0; i < samples; ++i) {
      float s;
      std::memcpy(&s, data + 4 * i, 4);
      peak = std::max(peak, std::fabs(s));
    }
    return peak;
  }

  const int perSecond_;
  int rate_ = 0;
  int channels_ = 0;
  bool isFloat_ = false;
  std::int64_t stretch_ = 0;
  std::int64_t framesLeft_ = 0;
  float peak_ = 0;
  bool any_ = false;
  std::vector<float> pending_;
};

}  // namespace

struct TEnvelopeDecoder::Impl {
  int perSecond;
  TPeaks onPeaks;
  TDone onDone;
  ms reportEvery;
  std::atomic<bool> cancelled{false};
  std::atomic<bool> ended{false};  // the end has been told (or cannot be any more)
  std::mutex reporting;            // held while a callback runs, so Cancel waits for it

  // Runs on the pipeline's streaming threads: the buffers are read where they
  // are made, with no hand-over to another thread per buffer.
  struct TStreaming {
    TStreaming(Impl* owner, int perSecond) : impl(owner), counter(perSecond) {}
    // Only after the pipeline has stopped.
    ~TStreaming() { TakeOver(this); }
    Impl* impl;
    TPeakCounter counter;
    // The streaming thread fills the counter; the thread that posts the end
    // takes the last peaks, when an error may come while samples still do.
    std::mutex counting;
    const GstCaps* format = nullptr;
    bool badFormat = false;
    std::chrono::steady_clock::time_point lastReport = std::chrono::steady_clock::now();
  };

  // Declared before the pipeline, so that they outlive its streaming threads.
  std::unique_ptr<TStreaming> streaming;
  // The player's open has looked at the file out of process already; this
  // stops a decoder here on a format it would divide by.
  TFormatGuard guard;
  TGstPipelinePtr pipeline;

  void Report(TPeakCounter& counter) {
    if (!counter.HasPending()) return;
    const std::int64_t first = counter.PendingFirst();
    std::vector<float> peaks = counter.TakePending();
    std::lock_guard lock(reporting);
    if (!cancelled && onPeaks) onPeaks(first, std::move(peaks));
  }

  void End(bool decoded) {
    if (ended.exchange(true)) return;
    if (streaming) {
      TakeOver(streaming.get());
      std::lock_guard lock(streaming->counting);
      decoded = decoded && !streaming->badFormat;
      if (decoded) streaming->counter.Finish();
      Report(streaming->counter);
      HandOver(streaming.get());
    }
    std::lock_guard lock(reporting);
    if (!cancelled && onDone) onDone(decoded);
  }

  static GstFlowReturn NewSample(GstAppSink* sink, gpointer data) {
    auto& streaming = *static_cast<TStreaming*>(data);
    TakeOver(&streaming);
    const GstFlowReturn result = Count(sink, streaming);
    HandOver(&streaming);
    return result;
  }

  static GstFlowReturn Count(GstAppSink* sink, TStreaming& streaming) {
    std::lock_guard lock(streaming.counting);
    if (streaming.impl->cancelled) return GST_FLOW_FLUSHING;
    TGstSamplePtr sample(gst_app_sink_pull_sample(sink));
    if (!sample) return GST_FLOW_EOS;
    const GstCaps* caps = gst_sample_get_caps(sample.get());
    if (caps != streaming.format) {
      if (!caps || !streaming.counter.SetFormat(caps)) {
        streaming.badFormat = true;
        return GST_FLOW_NOT_NEGOTIATED;
      }
      streaming.format = caps;
    }
    TMappedBuffer buffer(gst_sample_get_buffer(sample.get()));
    if (buffer.Mapped()) streaming.counter.Add(buffer.Data(), buffer.Size());
    const auto now = std::chrono::steady_clock::now();
    if (now - streaming.lastReport >= streaming.impl->reportEvery ||
        streaming.counter.PendingCount() >= MaxPendingPeaks) {
      streaming.impl->Report(streaming.counter);
      streaming.lastReport = now;
    }
    return GST_FLOW_OK;
  }

  // The end and errors are seen on the thread that posts them, as they are
  // posted: nothing waits for the bus. Nothing is kept on it either.
  static GstBusSyncReply OnMessage(GstBus*, GstMessage* message, gpointer data) {
    const GstMessageType type = GST_MESSAGE_TYPE(message);
    if (type == GST_MESSAGE_EOS || type == GST_MESSAGE_ERROR)
      static_cast<Impl*>(data)->End(type == GST_MESSAGE_EOS);
    return GST_BUS_DROP;
  }

  bool Start(const std::string& path) {
    if (EnsureGstInit()) return false;
    GError* raw = nullptr;
    TGCharPtr uri(gst_filename_to_uri(path.c_str(), &raw));
    TGErrorPtr error(raw);
    if (!uri) return false;

    streaming = std::make_unique<TStreaming>(this, perSecond);
    pipeline.reset(AdoptElement(gst_pipeline_new(nullptr)).release());
    if (!pipeline) return false;
    guard.Watch(GST_BIN(pipeline.get()));
    TGstElementPtr source = AdoptElement(gst_element_factory_make("uridecodebin", nullptr));
    TGstElementPtr convert = AdoptElement(gst_element_factory_make("audioconvert", nullptr));
    TGstElementPtr sink = AdoptElement(gst_element_factory_make("appsink", nullptr));
    if (!source || !convert || !sink) return false;
    gst_bin_add_many(GST_BIN(pipeline.get()), source.get(), convert.get(), sink.get(), nullptr);
    if (!gst_element_link(convert.get(), sink.get())) return false;

    // Streams other than sound are not decoded at all.
    TGstCapsPtr audioOnly(gst_caps_from_string("audio/x-raw"));
    TGstCapsPtr pcm(gst_caps_from_string(PcmCaps));
    g_object_set(source.get(), "uri", uri.get(), "caps", audioOnly.get(), nullptr);
    g_object_set(sink.get(), "caps", pcm.get(), "sync", FALSE, nullptr);
    g_signal_connect(source.get(), "pad-added", G_CALLBACK(LinkAudio), convert.get());
    g_signal_connect(source.get(), "autoplug-select", G_CALLBACK(PreferFastDecoders), nullptr);

    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = &Impl::NewSample;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink.get()), &callbacks, streaming.get(), nullptr);

    TGstBusPtr bus(gst_element_get_bus(pipeline.get()));
    gst_bus_set_sync_handler(bus.get(), &Impl::OnMessage, this, nullptr);
    HandOver(streaming.get());
    return gst_element_set_state(pipeline.get(), GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE;
  }
};

TEnvelopeDecoder::TEnvelopeDecoder(std::string path, int stretchesPerSecond, TPeaks onPeaks,
                                   TDone onDone, ms reportEvery)
    : d(std::make_unique<Impl>()) {
  d->perSecond = std::max(stretchesPerSecond, 1);
  d->onPeaks = std::move(onPeaks);
  d->onDone = std::move(onDone);
  d->reportEvery = reportEvery;
  if (!d->Start(path)) d->End(false);
}

TEnvelopeDecoder::~TEnvelopeDecoder() {
  Cancel();
  // Returns once the streaming threads are done with the callbacks.
  d->pipeline.reset();
}

void TEnvelopeDecoder::Cancel() {
  std::lock_guard lock(d->reporting);
  d->cancelled = true;
}
