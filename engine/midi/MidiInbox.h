// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What one MIDI input hands to the GUI thread: its messages, parsed on the
// input's own thread, in a fixed single-producer queue, and a wake-up call
// that the GUI side turns into one drain however many messages arrive.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "engine/audio/SpscQueue.h"
#include "engine/midi/MidiParser.h"

namespace ritmello::midi {

// Monotonic nanoseconds, the clock of every arrival stamp.
uint64_t NowNanos();

inline constexpr uint64_t kNoFrame = ~uint64_t{0};

struct ReceivedMessage {
  MidiMessage message;
  uint64_t nanos = 0;  // arrival
  // Output frame of its arrival when it came in through the output's own
  // JACK client, exact to the frame; kNoFrame from RtMidi's ports.
  uint64_t frame = kNoFrame;
};

// Only what can press a control travels on to the GUI thread: note-ons,
// controllers, program changes. A flood of anything else (aftertouch, pitch
// bend, clock) costs it nothing.
inline bool CanPress(const MidiMessage& m) {
  const uint8_t type = m.Type();
  return type == 0x90 || type == 0xB0 || type == 0xC0;
}

// Shared by all inputs: tells the GUI thread that messages wait. It is an
// eventfd, so raising it is one write() with no lock or allocation, safe on
// the JACK process thread where RtMidi's JACK input calls us; the GUI side
// watches Fd() (a QSocketNotifier) and drains on each wake.
class MidiWake {
 public:
  MidiWake();
  ~MidiWake();
  MidiWake(const MidiWake&) = delete;
  MidiWake& operator=(const MidiWake&) = delete;

  // Readable while a wake is pending. GUI thread.
  int Fd() const { return fd_; }
  // Any input thread. Writes only when no wake is pending yet, so a flood
  // costs one write per drain.
  void Raise();
  // GUI thread, before draining: clears the pending wake; a message queued
  // from now on wakes again. Returns the number of writes cleared (0 or 1).
  uint64_t Rearm();
  // Tests and benchmarks without an event loop: waits up to timeoutMs for a
  // pending wake. GUI thread.
  bool Wait(int timeoutMs) const;

 private:
  int fd_ = -1;
  std::atomic<bool> pending_{false};
};

class MidiInbox {
 public:
  static constexpr size_t kCapacity = 512;

  explicit MidiInbox(MidiWake& wake) : wake_(wake), queue_(kCapacity) {}

  // The input's own thread (its only producer). Parses bytes and queues the
  // messages; when the queue is full they are dropped and counted.
  void OnBytes(const uint8_t* bytes, size_t count, uint64_t nanos);

  // GUI thread. Passes every queued message to sink(const ReceivedMessage&).
  template <typename Sink>
  size_t Drain(Sink&& sink) {
    size_t n = 0;
    ReceivedMessage m;
    while (queue_.Pop(&m)) {
      sink(m);
      ++n;
    }
    return n;
  }

  // Any thread: messages lost to a full queue so far.
  uint64_t Dropped() const { return dropped_.load(std::memory_order_relaxed); }

 private:
  MidiWake& wake_;
  MidiParser parser_;
  audio::SpscQueue<ReceivedMessage> queue_;
  std::atomic<uint64_t> dropped_{0};
};

}  // namespace ritmello::midi
