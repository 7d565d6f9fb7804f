// One opened file in a GStreamer playbin: preroll, seeks, queries and the
// bus, in milliseconds. The pipeline is only ever PAUSED or PLAYING.
#pragma once

#include "gstFormatGuard.h"
#include "gstHandles.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class TGstPlaybin {
public:
  using ms = std::chrono::milliseconds;
  enum class TBusEvent {
    Prerolled,    // a preroll ended: the open's, or a flushing seek's while paused
    EndOfStream,  // at the end of the file or the stop position, after the last seek
    Error,        // with GStreamer's message, or the format guard's
  };
  using TBusHandler = std::function<void(TBusEvent event, const std::string& message)>;

  // Opens path (bytes as on disk) and prerolls it to PAUSED within timeout,
  // waiting on the caller's thread. Throws EMediaPlayerError with GStreamer's
  // own message, or the format guard's. measureDuration: run a file whose
  // container does not tell its length once through its parser (see Duration).
  TGstPlaybin(const std::string& path, TGstElementPtr audioSink, ms timeout,
              bool measureDuration = true);
  // Starts opening path and returns at once; the end of the preroll (the
  // first Prerolled, or an Error) comes through onBus as Watch says. Throws
  // EMediaPlayerError when the open fails at once.
  static std::unique_ptr<TGstPlaybin> Start(const std::string& path, TGstElementPtr audioSink,
                                            TBusHandler onBus);
  ~TGstPlaybin();
  TGstPlaybin(const TGstPlaybin&) = delete;
  TGstPlaybin& operator=(const TGstPlaybin&) = delete;

  // From now on the bus's messages go to onBus through the thread-default
  // GLib main context of the calling thread (the default one on the main
  // thread, where Qt's event loop turns it), until StopWatching or the end of
  // this object. onBus may destroy this object.
  void Watch(TBusHandler onBus);
  void StopWatching();
  // Waits, at most timeout, for a pending state change (a preroll) to finish.
  void Settle(ms timeout);
  // Flushing, accurate; no stop plays to the end of the file.
  bool Seek(ms from, std::optional<ms> stop);
  // Flushing, accurate, keeping the stop position in force.
  bool MoveTo(ms position);
  void SetPlaying(bool playing);

  std::optional<ms> Position() const;
  // From the container, or measured once at open where it does not tell, or
  // else the one given here.
  std::optional<ms> Duration() const;
  void SetUntoldDuration(std::optional<ms> duration) { measuredDuration_ = duration; }
  // What type detection found in the file's content, as caps text; empty
  // when it said nothing or before the preroll.
  const std::string& MediaType() const { return mediaType_; }

private:
  TGstPlaybin(const std::string& uri, TGstElementPtr audioSink);
  static gboolean OnBus(GstBus*, GstMessage* message, gpointer self);
  void MarkSeek();

  TFormatGuard guard_;  // outlives the pipeline's threads
  TGstPipelinePtr pipeline_;
  TGstBusPtr bus_;
  TBusHandler onBus_;
  bool watching_ = false;
  // Each seek puts a mark on the bus behind the messages of the stretch it
  // ends; an end of stream before the last mark belongs to an earlier one.
  unsigned seeks_ = 0, marksSeen_ = 0;
  bool prerolled_ = false;
  std::optional<ms> measuredDuration_;
  std::string mediaType_;
};

// The message of an open whose preroll took longer than timeout.
std::string OpenTookTooLongText(const std::string& path, std::chrono::milliseconds timeout);
