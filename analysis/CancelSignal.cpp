/*
 * Cancellation kept both as an atomic flag to poll and as an eventfd that Cancel() makes readable.
 */
#include "CancelSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

TCancelSignal::TCancelSignal() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TCancelSignal::~TCancelSignal() {
  if (fd_ >= 0) ::close(fd_);
}

void TCancelSignal::Cancel() {
  // Only the first call writes, so the counter is written once.
  if (cancelled_.exchange(true, std::memory_order_acq_rel)) return;
  if (fd_ >= 0) {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(fd_, &one, sizeof one);
  }
}
