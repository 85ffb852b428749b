#include "engine/midi/MidiInbox.h"

#include <chrono>

namespace ritmello::midi {

uint64_t NowNanos() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void MidiInbox::OnBytes(const uint8_t* bytes, size_t count, uint64_t nanos) {
  bool queued = false;
  parser_.Feed(bytes, count, [&](const MidiMessage& m) {
    // Only what can press a control travels on; a flood of anything else
    // (aftertouch, pitch bend, clock) costs the GUI nothing.
    const uint8_t type = m.Type();
    if (type != 0x90 && type != 0xB0 && type != 0xC0) return;
    if (queue_.Push({m, nanos})) {
      queued = true;
    } else {
      dropped_.fetch_add(1, std::memory_order_relaxed);
    }
  });
  if (queued) wake_.Raise();
}

}  // namespace ritmello::midi
