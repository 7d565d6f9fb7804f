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
      : Interval_(interval), Work_(std::move(work)), Due_(TClock::now() + interval) {}

  void operator()() {
    if (++Calls_ % CallsPerClockRead != 0 || TClock::now() < Due_) return;
    Work_();
    Due_ = TClock::now() + Interval_;
  }

private:
  TClock::duration Interval_;
  std::function<void()> Work_;
  unsigned Calls_ = 0;
  TClock::time_point Due_;
};
