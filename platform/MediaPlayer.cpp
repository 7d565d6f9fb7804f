#include "MediaPlayer.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include "MediaProbe.h"
#include "gstAudioSink.h"
#include "gstPlaybin.h"

#include <QObject>
#include <QSocketNotifier>
#include <QThreadPool>
#include <QTimer>
#include <QtGlobal>
#include <algorithm>
#include <cctype>
#include <deque>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace {

using ms = TGstPlaybin::ms;
using TBusEvent = TGstPlaybin::TBusEvent;

constexpr ms OpenTimeout{10'000};
constexpr ms SettleTimeout{2'000};

std::int32_t ToInt32(ms value) {
  using limits = std::numeric_limits<std::int32_t>;
  return static_cast<std::int32_t>(
      std::clamp<ms::rep>(value.count(), limits::min(), limits::max()));
}

// Brings what other threads finish back to the player's thread, through its
// event loop; nothing arrives once the player has gone. The replies wait in a
// queue under a lock of ours and an eventfd wakes the player's thread, so
// nothing made on another thread crosses through Qt's event queue, whose
// hand-over a race detector cannot see.
class TReplies {
public:
  TReplies() {
    mailbox_->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    notifier_ = new QSocketNotifier(mailbox_->wake, QSocketNotifier::Read);
    QObject::connect(notifier_, &QSocketNotifier::activated,
                     [mailbox = mailbox_] { Deliver(mailbox); });
  }
  ~TReplies() { Close(); }
  TReplies(const TReplies&) = delete;
  TReplies& operator=(const TReplies&) = delete;

  void Post(std::function<void()> reply) {
    std::lock_guard lock(mailbox_->mutex);
    if (mailbox_->closed) return;
    mailbox_->replies.push_back(std::move(reply));
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(mailbox_->wake, &one, sizeof one);
  }
  // On the player's thread: replies still queued are dropped.
  void Close() {
    {
      std::lock_guard lock(mailbox_->mutex);
      mailbox_->closed = true;
      mailbox_->replies.clear();
    }
    delete notifier_;
    notifier_ = nullptr;
  }

private:
  struct TMailbox {
    ~TMailbox() {
      if (wake >= 0) ::close(wake);
    }
    std::mutex mutex;
    std::deque<std::function<void()>> replies;
    bool closed = false;
    int wake = -1;
  };
  // One reply at a time: each may end the player, and this with it.
  static void Deliver(std::shared_ptr<TMailbox> mailbox) {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t read = ::read(mailbox->wake, &count, sizeof count);
    for (;;) {
      std::function<void()> reply;
      {
        std::lock_guard lock(mailbox->mutex);
        if (mailbox->closed || mailbox->replies.empty()) return;
        reply = std::move(mailbox->replies.front());
        mailbox->replies.pop_front();
      }
      reply();
    }
  }

  std::shared_ptr<TMailbox> mailbox_ = std::make_shared<TMailbox>();
  QSocketNotifier* notifier_ = nullptr;  // on the thread that made the player
};

}  // namespace

struct TMediaPlayer::Impl {
  explicit Impl(std::string audioSink) : sinks(std::move(audioSink)) {}

  ~Impl() {
    replies->Close();
    opening.reset();
    spareProbe.reset();
    file.reset();
    if (warmUp.joinable()) warmUp.join();
  }

  // An open under way: it waits for the probe's answer, GStreamer's start
  // and the old file's close, then for the preroll of the new one.
  struct TOpening {
    std::string path;
    TOpenDone done;
    std::unique_ptr<TMediaProbe> probe;
    std::optional<TMediaProbeResult> seen;
    bool oldClosed = true;
    std::unique_ptr<TGstPlaybin> file;
    QTimer timeout;
  };

  std::string fileName;
  TAudioSinkFactory sinks;
  std::unique_ptr<TGstPlaybin> file;
  ms openTimeout = OpenTimeout;
  std::unique_ptr<TOpening> opening;
  unsigned openings = 0;  // numbers the opens, so late replies find theirs
  std::shared_ptr<TReplies> replies = std::make_shared<TReplies>();
  std::thread warmUp;

  bool playing = false;
  bool stopInForce = false;  // the running Play has an end position
  bool ranToEnd = false;     // the last Play ended at the end of the file
  std::optional<ms> startPos, endPos;
  ms lastPosition{0};
  ms length{0};

  // A probe started ahead, on this (the player's) thread, so the next open
  // finds it ready and its child lives as long as this thread.
  std::unique_ptr<TMediaProbe> spareProbe;

  void MakeSpareProbe() {
    spareProbe = std::make_unique<TMediaProbe>(FindMediaProbe(), openTimeout);
  }

  // The spare, unless it died while it waited or another probe is to be used now.
  std::unique_ptr<TMediaProbe> TakeProbe() {
    std::unique_ptr<TMediaProbe> probe = std::move(spareProbe);
    const std::string program = FindMediaProbe();
    if (!probe || !probe->Ready() || probe->Program() != program || probe->Timeout() != openTimeout)
      probe = std::make_unique<TMediaProbe>(program, openTimeout);
    return probe;
  }

  // GStreamer's start loads its plugin registry: real work, off this thread.
  void StartGst() {
    if (GstInitDone() || warmUp.joinable()) return;
    warmUp = std::thread([this, replies = replies] {
      EnsureGstInit();
      replies->Post([this] { Advance(); });
    });
  }

  void Close() {
    file.reset();
    playing = stopInForce = ranToEnd = false;
    startPos.reset();
    endPos.reset();
    lastPosition = length = ms(0);
  }

  // Taking a pipeline down waits for its streaming threads, which a file
  // that hangs its decoder may never let go.
  static void CloseInBackground(std::unique_ptr<TGstPlaybin> old, std::function<void()> closed) {
    old->StopWatching();
    // The pipeline crosses to the pool's thread in a queue under a lock of
    // ours; the task carries nothing itself, as the pool's own hand-over is
    // out of a race detector's sight.
    {
      std::lock_guard lock(Closing().mutex);
      Closing().queue.push_back({std::move(old), std::move(closed)});
    }
    QThreadPool::globalInstance()->start([] {
      TClosing::TItem item;
      {
        std::lock_guard lock(Closing().mutex);
        if (Closing().queue.empty()) return;
        item = std::move(Closing().queue.front());
        Closing().queue.pop_front();
      }
      item.playbin.reset();
      if (item.closed) item.closed();
    });
  }
  struct TClosing {
    struct TItem {
      std::unique_ptr<TGstPlaybin> playbin;
      std::function<void()> closed;
    };
    std::mutex mutex;
    std::deque<TItem> queue;
  };
  static TClosing& Closing() {
    static TClosing closing;
    return closing;
  }

  void OnBus(TBusEvent event, const std::string& message) {
    if (opening) {
      if (event == TBusEvent::Prerolled) EndOpen(std::nullopt);
      if (event == TBusEvent::Error) EndOpen(message);
      return;
    }
    if (!file || event == TBusEvent::Prerolled || !playing) return;
    if (auto at = file->Position()) lastPosition = *at;
    file->SetPlaying(false);
    playing = false;
    ranToEnd = event == TBusEvent::EndOfStream && !stopInForce;
  }

  TGstPlaybin::TBusHandler BusHandler() {
    return [this](TBusEvent event, const std::string& message) { OnBus(event, message); };
  }

  // Its done is never called; a preroll under way may be stuck in a decoder.
  void CancelOpen() {
    if (opening && opening->file) CloseInBackground(std::move(opening->file), nullptr);
    opening.reset();
  }

  // The old file closes while the probe looks at the new one.
  void BeginOpen(TOpenDone done) {
    CancelOpen();
    auto next = std::make_unique<TOpening>();
    next->path = fileName;
    next->done = std::move(done);
    next->probe = TakeProbe();
    next->probe->Look(next->path);
    std::unique_ptr<TGstPlaybin> old = std::move(file);
    Close();
    const unsigned id = ++openings;
    if (old) {
      next->oldClosed = false;
      CloseInBackground(std::move(old), [this, id, replies = replies] {
        replies->Post([this, id] {
          if (!opening || id != openings) return;
          opening->oldClosed = true;
          Advance();
        });
      });
    }
    opening = std::move(next);
    StartGst();
    opening->probe->Answer([this](TMediaProbeResult seen) {
      opening->seen = std::move(seen);
      opening->probe.reset();
      Advance();
    });
  }

  // GStreamer in this process meets the file only after the probe has
  // prerolled it unharmed.
  void Advance() {
    if (!opening) return;
    TOpening& o = *opening;
    if (!o.seen || !o.oldClosed || o.file || !GstInitDone()) return;
    if (const std::optional<std::string> failure = EnsureGstInit()) return EndOpen(*failure);
    if (o.seen->verdict != TMediaProbeResult::TVerdict::Playable) return EndOpen(o.seen->message);
    try {
      o.file = TGstPlaybin::Start(o.path, sinks.Make(), BusHandler());
    } catch (const EMediaPlayerError& error) {
      return EndOpen(error.what());
    }
    o.file->SetUntoldDuration(o.seen->duration);
    o.timeout.setSingleShot(true);
    QObject::connect(&o.timeout, &QTimer::timeout,
                     [this] { EndOpen(OpenTookTooLongText(opening->path, openTimeout)); });
    o.timeout.start(openTimeout);
  }

  void EndOpen(std::optional<std::string> error) {
    std::unique_ptr<TOpening> ended = std::move(opening);
    if (!error) {
      file = std::move(ended->file);
      CurrentLength();
    } else if (ended->file) {
      CloseInBackground(std::move(ended->file), nullptr);
    }
    MakeSpareProbe();
    const TOpenDone done = std::move(ended->done);
    ended.reset();
    done(std::move(error));  // may end the player: nothing after it
  }

  // The synchronous open: every wait on this thread.
  void OpenHere() {
    CancelOpen();
    std::unique_ptr<TGstPlaybin> old = std::move(file);
    Close();
    std::unique_ptr<TMediaProbe> probe = TakeProbe();
    probe->Look(fileName);
    old.reset();
    struct TSpare {
      Impl* impl;
      ~TSpare() { impl->MakeSpareProbe(); }
    } spare{this};
    if (const std::optional<std::string> failure = EnsureGstInit())
      throw EMediaPlayerError(*failure);
    const TMediaProbeResult seen = probe->Finish();
    probe.reset();
    if (seen.verdict != TMediaProbeResult::TVerdict::Playable)
      throw EMediaPlayerError(seen.message);
    auto opened = std::make_unique<TGstPlaybin>(fileName, sinks.Make(), openTimeout, false);
    opened->SetUntoldDuration(seen.duration);
    opened->Watch(BusHandler());
    file = std::move(opened);
    CurrentLength();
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

void TMediaPlayer::SetOpenTimeout(std::chrono::milliseconds timeout) { d->openTimeout = timeout; }

void TMediaPlayer::StartInBackground() {
  d->StartGst();
  if (!d->spareProbe) d->MakeSpareProbe();
}

void TMediaPlayer::Open() { d->OpenHere(); }

void TMediaPlayer::OpenAsync(TOpenDone done) { d->BeginOpen(std::move(done)); }

void TMediaPlayer::SetTimeFormat(TMPTimeFormats) {}

void TMediaPlayer::SetStartPos(std::int32_t position) { d->startPos = ms(position); }

void TMediaPlayer::SetEndPos(std::int32_t position) { d->endPos = ms(position); }

void TMediaPlayer::Play() {
  const std::optional<ms> start = std::exchange(d->startPos, std::nullopt);
  const std::optional<ms> stop = std::exchange(d->endPos, std::nullopt);
  if (!d->file) return;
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
  if (!d->playing) return;
  d->file->SetPlaying(false);
  d->playing = false;
  d->CurrentPosition();
}

std::int32_t TMediaPlayer::Position() const {
  if (!d->file) return 0;
  return ToInt32(d->CurrentPosition());
}

void TMediaPlayer::SetPosition(std::int32_t position) {
  if (!d->file) return;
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
