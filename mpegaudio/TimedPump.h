// A pump for the analyser's OnPump that does its work about once per interval
// however often it is offered. The analyser offers it every 300 bytes, so the
// clock is read only on every CallsPerClockRead-th offer: a read costs more
// than searching a few hundred bytes.
#pragma once

#include <chrono>
#include <functional>
#include <utility>

class TTimedPump {
public:
  using TClock = std::chrono::steady_clock;
  static constexpr unsigned CallsPerClockRead = 16;

  // The first work is due one interval after creation; each next one an
  // interval after the previous work ended, so slow work still leaves the
  // loop most of the time.
  TTimedPump(TClock::duration interval, std::function<void()> work)
      : interval_(interval), work_(std::move(work)), due_(TClock::now() + interval) {}

  void operator()() {
    if (++calls_ % CallsPerClockRead != 0 || TClock::now() < due_) return;
    work_();
    due_ = TClock::now() + interval_;
  }

private:
  TClock::duration interval_;
  std::function<void()> work_;
  unsigned calls_ = 0;
  TClock::time_point due_;
};
