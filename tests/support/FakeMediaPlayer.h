// A media player that plays nothing and writes down what it was told:
// "FileName=...", "Open" (either kind), "TimeFormat=ms", "StartPos=20000", "EndPos=30000",
// "Play", "Stop", "Position=4000". Reads (Mode, Position, Length) are not
// logged. Mode, position, length and media type are plain fields a test sets.
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "MediaPlayer.h"

class TFakeMediaPlayer : public IMediaPlayer {
public:
  TMPModes mode = TMPModes::mpNotReady;
  std::int32_t position = 0;
  std::int32_t length = 0;
  std::string fileName;
  // What Open found the file to hold; empty: the framework did not say.
  std::string mediaType;
  // When set, Open throws EMediaPlayerError with this text and leaves the
  // player with no file open (mode not ready, position 0).
  std::optional<std::string> openError;
  // Runs inside Open, as the window's events do while a real open waits,
  // and inside OpenAsync.
  std::function<void()> duringOpen;
  // OpenAsync calls done before it returns when set; else through the event
  // loop, as the real player does.
  bool openAsyncAtOnce = false;
  std::vector<std::string> log;

  void SetFileName(const std::string& path) override {
    fileName = path;
    log.push_back("FileName=" + path);
  }
  std::string FileName() const override { return fileName; }
  // A fresh file is stopped at its beginning.
  void Open() override {
    log.push_back("Open");
    ++openings_;
    if (duringOpen) duringOpen();
    if (openError) {
      mode = TMPModes::mpNotReady;
      position = 0;
      throw EMediaPlayerError(*openError);
    }
    mode = TMPModes::mpStopped;
    position = 0;
  }
  // Like the real one: the file before is closed at once; a later open
  // cancels this one.
  void OpenAsync(TOpenDone done) override {
    log.push_back("Open");
    mode = TMPModes::mpNotReady;
    position = 0;
    if (duringOpen) duringOpen();
    auto finish = [this, done = std::move(done), open = ++openings_] {
      if (open != openings_) return;
      mode = openError ? TMPModes::mpNotReady : TMPModes::mpStopped;
      position = 0;
      done(openError);
    };
    if (openAsyncAtOnce)
      finish();
    else
      QTimer::singleShot(0, &context_, std::move(finish));
  }
  void SetTimeFormat(TMPTimeFormats) override { log.push_back("TimeFormat=ms"); }
  void SetStartPos(std::int32_t ms) override { log.push_back("StartPos=" + std::to_string(ms)); }
  void SetEndPos(std::int32_t ms) override { log.push_back("EndPos=" + std::to_string(ms)); }
  void Play() override {
    log.push_back("Play");
    mode = TMPModes::mpPlaying;
  }
  void Stop() override {
    log.push_back("Stop");
    mode = TMPModes::mpStopped;
  }
  std::int32_t Position() const override { return position; }
  void SetPosition(std::int32_t ms) override {
    log.push_back("Position=" + std::to_string(ms));
    position = ms;
  }
  std::int32_t Length() const override { return length; }
  TMPModes Mode() const override { return mode; }
  std::string MediaType() const override { return mediaType; }

private:
  QObject context_;  // no late done after the fake has gone
  unsigned openings_ = 0;
};
