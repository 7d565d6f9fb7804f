// A cancel that also wakes a thread blocked on a child's pipe: its
// descriptor becomes readable when Cancel() is called, so a reader can wait
// on both with poll() instead of waking up to look.
#pragma once

#include <atomic>

class TCancelSignal {
public:
  TCancelSignal();
  ~TCancelSignal();
  TCancelSignal(const TCancelSignal&) = delete;
  TCancelSignal& operator=(const TCancelSignal&) = delete;

  void Cancel();
  bool Cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // Readable once cancelled; -1 if the system gave none (then only Cancelled()).
  int Fd() const { return fd_; }

private:
  std::atomic<bool> cancelled_{false};
  int fd_ = -1;
};
