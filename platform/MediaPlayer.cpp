#include "MediaPlayer.h"

#include "MediaProbe.h"
#include "gstAudioSink.h"
#include "gstPlaybin.h"

#include <QtGlobal>
#include <algorithm>
#include <cctype>
#include <future>
#include <limits>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>

namespace {

using ms = TGstPlaybin::ms;

constexpr ms OpenTimeout{10'000};
constexpr ms SettleTimeout{2'000};

std::int32_t ToInt32(ms value) {
  using limits = std::numeric_limits<std::int32_t>;
  return static_cast<std::int32_t>(
      std::clamp<ms::rep>(value.count(), limits::min(), limits::max()));
}

// Runs work on a thread of its own and calls pump until it is done; its
// result or exception comes back here.
template <class Work>
auto WhilePumping(Work work, const std::function<void()>& pump) {
  std::packaged_task<std::invoke_result_t<Work&>()> task(std::move(work));
  auto done = task.get_future();
  std::thread worker(std::move(task));
  struct TJoin {
    std::thread& thread;
    ~TJoin() { thread.join(); }
  } join{worker};
  while (done.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready) pump();
  return done.get();
}

}  // namespace

// Nothing pushes bus messages to us (there may be no GLib main loop), so
// every call that reads or changes the state polls the bus first.
struct TMediaPlayer::Impl {
  explicit Impl(std::string audioSink) : sinks(std::move(audioSink)) {}

  ~Impl() {
    spareProbe.reset();
    file.reset();
    if (warmUp.joinable()) warmUp.join();
  }

  std::string fileName;
  TAudioSinkFactory sinks;
  std::unique_ptr<TGstPlaybin> file;
  std::function<void()> pump;
  std::thread warmUp;
  bool opening = false;

  bool playing = false;
  bool stopInForce = false;  // the running Play has an end position
  bool ranToEnd = false;     // the last Play ended at the end of the file
  std::optional<ms> startPos, endPos;
  ms lastPosition{0};
  ms length{0};

  // A probe started ahead, on this (the caller's) thread, so the next open
  // finds it ready and its child lives as long as this thread.
  std::unique_ptr<TMediaProbe> spareProbe;

  void MakeSpareProbe() {
    spareProbe = std::make_unique<TMediaProbe>(FindMediaProbe(), OpenTimeout);
  }

  // The spare, unless it died while it waited or another probe is to be used now.
  std::unique_ptr<TMediaProbe> TakeProbe() {
    std::unique_ptr<TMediaProbe> probe = std::move(spareProbe);
    const std::string program = FindMediaProbe();
    if (!probe || !probe->Ready() || probe->Program() != program)
      probe = std::make_unique<TMediaProbe>(program, OpenTimeout);
    return probe;
  }

  void Close() {
    file.reset();
    playing = stopInForce = ranToEnd = false;
    startPos.reset();
    endPos.reset();
    lastPosition = length = ms(0);
  }

  void PollBus() {
    while (auto event = file->NextEvent()) {
      if (!playing) continue;
      if (auto at = file->Position()) lastPosition = *at;
      file->SetPlaying(false);
      playing = false;
      ranToEnd = *event == TGstPlaybin::TBusEvent::EndOfStream && !stopInForce;
    }
  }

  ms CurrentPosition() {
    if (auto at = file->Position()) lastPosition = *at;
    return lastPosition;
  }

  // Fixed once known: playbin refines estimates while playing, and a length
  // that moves would move the end of the timeline under the window.
  ms CurrentLength() {
    if (length == ms(0))
      if (auto duration = file->Duration()) length = *duration;
    return length;
  }

  // Positions the file does not hold make the call fail without a word.
  bool Outside(ms at) { return at < ms(0) || (CurrentLength() > ms(0) && at > length); }
};

TMediaPlayer::TMediaPlayer(std::string audioSink)
    : d(std::make_unique<Impl>(std::move(audioSink))) {}

TMediaPlayer::~TMediaPlayer() = default;

void TMediaPlayer::SetFileName(const std::string& path) { d->fileName = path; }

std::string TMediaPlayer::FileName() const { return d->fileName; }

void TMediaPlayer::SetEventPump(std::function<void()> pump) { d->pump = std::move(pump); }

void TMediaPlayer::StartInBackground() {
  if (!d->warmUp.joinable()) d->warmUp = std::thread([] { EnsureGstInit(); });
  if (!d->spareProbe) d->MakeSpareProbe();
}

void TMediaPlayer::Open() {
  if (d->opening)
    throw EMediaPlayerError(QT_TRANSLATE_NOOP("TMediaPlayer", "另一个文件仍在打开中。"));
  std::unique_ptr<TGstPlaybin> old = std::move(d->file);
  d->Close();
  // Taking the old pipeline down waits for its threads: part of the open.
  // GStreamer in this process meets the file only after chimora-probe has
  // prerolled it unharmed; the probe runs while the old file closes.
  auto open = [impl = d.get(), path = d->fileName, old = std::move(old),
               probe = d->TakeProbe()]() mutable {
    probe->Look(path);
    old.reset();
    if (const std::optional<std::string> failure = EnsureGstInit())
      throw EMediaPlayerError(*failure);
    const TMediaProbeResult seen = probe->Finish();
    probe.reset();
    if (seen.verdict != TMediaProbeResult::TVerdict::Playable)
      throw EMediaPlayerError(seen.message);
    return std::make_unique<TGstPlaybin>(path, impl->sinks.Make(), OpenTimeout);
  };
  d->opening = true;
  try {
    d->file = d->pump ? WhilePumping(std::move(open), d->pump) : open();
  } catch (...) {
    d->opening = false;
    d->MakeSpareProbe();
    throw;
  }
  d->opening = false;
  d->MakeSpareProbe();
  d->CurrentLength();
}

void TMediaPlayer::SetTimeFormat(TMPTimeFormats) {}

void TMediaPlayer::SetStartPos(std::int32_t position) { d->startPos = ms(position); }

void TMediaPlayer::SetEndPos(std::int32_t position) { d->endPos = ms(position); }

void TMediaPlayer::Play() {
  const std::optional<ms> start = std::exchange(d->startPos, std::nullopt);
  const std::optional<ms> stop = std::exchange(d->endPos, std::nullopt);
  if (!d->file) return;
  d->PollBus();
  if ((start && d->Outside(*start)) || (stop && d->Outside(*stop))) return;
  ms from = start ? *start : d->CurrentPosition();
  if (!start && !stop && (d->ranToEnd || (d->CurrentLength() > ms(0) && from >= d->length)))
    from = ms(0);
  if (stop && *stop < from) return;

  // One seek carries start and stop, issued once the pipeline has prerolled;
  // it also clears a stop left by an earlier Play.
  d->file->Settle(SettleTimeout);
  if (!d->file->Seek(from, stop)) return;
  d->file->SetPlaying(true);
  d->playing = true;
  d->stopInForce = stop.has_value();
  d->ranToEnd = false;
  d->lastPosition = from;
}

void TMediaPlayer::Stop() {
  if (!d->file) return;
  d->PollBus();
  if (!d->playing) return;
  d->file->SetPlaying(false);
  d->playing = false;
  d->CurrentPosition();
}

std::int32_t TMediaPlayer::Position() const {
  if (!d->file) return 0;
  d->PollBus();
  return ToInt32(d->CurrentPosition());
}

void TMediaPlayer::SetPosition(std::int32_t position) {
  if (!d->file) return;
  d->PollBus();
  const ms at(position);
  if (d->Outside(at)) return;
  d->file->Settle(SettleTimeout);
  if (!d->file->MoveTo(at)) return;
  // A flushing seek in PAUSED prerolls again; until then no position reads back.
  if (!d->playing) d->file->Settle(SettleTimeout);
  d->lastPosition = at;
  d->ranToEnd = false;
}

std::int32_t TMediaPlayer::Length() const {
  if (!d->file) return 0;
  return ToInt32(d->CurrentLength());
}

TMPModes TMediaPlayer::Mode() const {
  if (!d->file) return TMPModes::mpNotReady;
  d->PollBus();
  return d->playing ? TMPModes::mpPlaying : TMPModes::mpStopped;
}

std::string TMediaPlayer::MediaType() const { return d->file ? d->file->MediaType() : ""; }

bool IsMpegAudioType(const std::string& type) {
  const std::string name = type.substr(0, type.find(','));
  if (name != "audio/mpeg") return false;
  const std::string field = "mpegversion=(int)";
  const std::size_t at = type.find(field);
  if (at == std::string::npos) return false;
  const std::size_t digits = at + field.size();
  return type.compare(digits, 1, "1") == 0 &&
         (digits + 1 == type.size() || !std::isdigit(static_cast<unsigned char>(type[digits + 1])));
}
