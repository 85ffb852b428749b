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

struct ReceivedMessage {
  MidiMessage message;
  uint64_t nanos = 0;  // arrival
};

// Shared by all inputs. The wake function runs on an input's thread and must
// only post (Qt: a queued call); it is called once until the GUI thread has
// called Rearm.
class MidiWake {
 public:
  using Function = void (*)(void* user);
  // GUI thread, before any input opens.
  void Set(Function fn, void* user) {
    fn_ = fn;
    user_ = user;
  }
  // Any input thread.
  void Raise() {
    if (fn_ != nullptr && !pending_.exchange(true, std::memory_order_acq_rel)) fn_(user_);
  }
  // GUI thread, before draining: a message pushed from now on wakes again.
  void Rearm() { pending_.store(false, std::memory_order_release); }

 private:
  Function fn_ = nullptr;
  void* user_ = nullptr;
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
