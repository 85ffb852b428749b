// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Turns the raw bytes of a MIDI input into channel voice messages. Running
// status is followed; SysEx, system common and real-time bytes (clock, active
// sensing, ...) are passed over without disturbing the message they interrupt;
// stray data bytes are dropped. Only the thread that feeds a parser uses it.

#include <cstddef>
#include <cstdint>

namespace ritmello::midi {

// One channel voice message; status carries the channel in its low nibble.
struct MidiMessage {
  uint8_t status = 0;
  uint8_t data1 = 0;
  uint8_t data2 = 0;
  uint8_t Type() const { return status & 0xF0; }
  uint8_t Channel() const { return status & 0x0F; }
};

class MidiParser {
 public:
  // Any one thread (the input's own). Calls sink(const MidiMessage&) for
  // every complete message in bytes; a message may span several calls.
  template <typename Sink>
  void Feed(const uint8_t* bytes, size_t count, Sink&& sink) {
    for (size_t i = 0; i < count; ++i) {
      MidiMessage m;
      if (Take(bytes[i], &m)) sink(m);
    }
  }

  // Forgets a half-read message and the running status (a port reopened).
  void Reset() { *this = MidiParser(); }

 private:
  bool Take(uint8_t byte, MidiMessage* out);

  uint8_t running_ = 0;   // status of the message being read; 0 none
  uint8_t data_[2] = {0, 0};
  uint8_t have_ = 0;      // data bytes read of the current message
  uint8_t skip_ = 0;      // data bytes of a system common message still to pass over
  bool inSysEx_ = false;
};

}  // namespace ritmello::midi
