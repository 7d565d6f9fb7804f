// The window's hidden media player: what the timeline commands need of it,
// and the real one over GStreamer playbin.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

// Modes as the player reports them; the numbers are part of the contract.
enum class TMPModes : int {
  mpNotReady = 0,
  mpStopped = 1,
  mpPlaying = 2,
  mpRecording = 3,
  mpSeeking = 4,
  mpPaused = 5,
  mpOpen = 6,
};

enum class TMPTimeFormats { tfMilliseconds };

// Raised by Open; what() is the media framework's own message.
class EMediaPlayerError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class IMediaPlayer {
public:
  virtual ~IMediaPlayer() = default;

  virtual void SetFileName(const std::string& path) = 0;
  virtual std::string FileName() const = 0;
  // Closes the open file (ending its playback), then opens FileName, stopped.
  // Throws EMediaPlayerError; the player then has no file open.
  virtual void Open() = 0;
  // Begins closing the open file and opening FileName; returns at once. done
  // is called once, later, on the calling thread through its event loop:
  // with no error when the file is open (stopped), else with the message
  // Open would have thrown. A later OpenAsync or Open, or the player's end,
  // cancels an open still under way (its done is never called). Until done
  // the player has no file open. done may end the player.
  using TOpenDone = std::function<void(std::optional<std::string> error)>;
  virtual void OpenAsync(TOpenDone done) = 0;
  virtual void SetTimeFormat(TMPTimeFormats format) = 0;
  // Both apply to the next Play only.
  virtual void SetStartPos(std::int32_t ms) = 0;
  virtual void SetEndPos(std::int32_t ms) = 0;
  // Returns at once; failures (positions outside the file) are silent.
  virtual void Play() = 0;
  virtual void Stop() = 0;
  virtual std::int32_t Position() const = 0;
  virtual void SetPosition(std::int32_t ms) = 0;
  virtual std::int32_t Length() const = 0;
  virtual TMPModes Mode() const = 0;
  // What the media framework found the open file to hold, by its content
  // rather than its name ("audio/x-wav", "audio/mpeg, mpegversion=(int)1,
  // ..."). Empty with no file open or when the framework did not say.
  virtual std::string MediaType() const = 0;
};

// Whether a media type is MPEG audio (Layer I, II or III) rather than another
// format, AAC (also "audio/mpeg") included.
bool IsMpegAudioType(const std::string& type);

// playbin-based player. With no file open: mode not ready, position 0.
// GStreamer starts with the first Open, or earlier with StartInBackground.
// Open lets GStreamer in this process read a file only after chimora-probe
// (see MediaProbe.h) has prerolled it in a child process unharmed and found
// its sound format in range; without the probe no file opens.
// Made and used on one thread, whose event loop brings it the pipeline's
// bus (the end of playback, errors), the probe's answer and the open's
// steps; on the main thread that is Qt's loop turning GLib's default
// context. A thread without a loop running can still Open and play, but
// notices the end of playback only when its loop turns.
class TMediaPlayer : public IMediaPlayer {
public:
  // audioSink: a gst-launch style sink description ("fakesink sync=true"
  // in tests); empty picks the desktop's output, falling back to a silent
  // clock-driven sink when none can be opened.
  explicit TMediaPlayer(std::string audioSink = {});
  ~TMediaPlayer() override;
  TMediaPlayer(const TMediaPlayer&) = delete;
  TMediaPlayer& operator=(const TMediaPlayer&) = delete;

  // Starts GStreamer on a thread of its own, so that the first open finds it
  // ready, and the probe of the first open; the destructor waits for them.
  // Each open starts the probe of the next one on this thread when it ends.
  void StartInBackground();
  // How long the probe's and the player's preroll each may take (10 s).
  void SetOpenTimeout(std::chrono::milliseconds timeout);

  void SetFileName(const std::string& path) override;
  std::string FileName() const override;
  void Open() override;
  void OpenAsync(TOpenDone done) override;
  void SetTimeFormat(TMPTimeFormats format) override;
  void SetStartPos(std::int32_t ms) override;
  void SetEndPos(std::int32_t ms) override;
  void Play() override;
  void Stop() override;
  std::int32_t Position() const override;
  void SetPosition(std::int32_t ms) override;
  std::int32_t Length() const override;
  TMPModes Mode() const override;
  std::string MediaType() const override;

private:
  struct Impl;
  std::unique_ptr<Impl> d;
};
