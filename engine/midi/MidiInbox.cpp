// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/midi/MidiInbox.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <chrono>

namespace ritmello::midi {

// Arrival stamps come from steady_clock, so they never go backwards when the wall clock is
// changed.
uint64_t NowNanos() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

MidiWake::MidiWake() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

MidiWake::~MidiWake() {
  if (fd_ >= 0) close(fd_);
}

void MidiWake::Raise() {
  if (pending_.exchange(true, std::memory_order_acq_rel)) return;
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(fd_, &one, sizeof one);
}

uint64_t MidiWake::Rearm() {
  pending_.store(false, std::memory_order_release);
  uint64_t count = 0;
  // The eventfd read returns its summed counter and resets it; when nothing was written, the
  // nonblocking read fails and 0 is returned.
  if (read(fd_, &count, sizeof count) != sizeof count) return 0;
  return count;
}

bool MidiWake::Wait(int timeoutMs) const {
  pollfd p{fd_, POLLIN, 0};
  return poll(&p, 1, timeoutMs) > 0;
}

// queued records whether anything from this chunk entered the queue, so a chunk of only filtered
// or dropped messages raises no wake, and a chunk of many messages raises at most one.
void MidiInbox::OnBytes(const uint8_t* bytes, size_t count, uint64_t nanos) {
  bool queued = false;
  parser_.Feed(bytes, count, [&](const MidiMessage& m) {
    if (!CanPress(m)) return;
    if (queue_.Push({m, nanos})) {
      queued = true;
    } else {
      // Relaxed order suffices: the count is only a statistic and guards no other data.
      dropped_.fetch_add(1, std::memory_order_relaxed);
    }
  });
  if (queued) wake_.Raise();
}

}  // namespace ritmello::midi
