// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Our own Standard MIDI File reader (formats 0 and 1). The tracks are merged
// into one list ordered by tick; see MidiFile.cpp for the order at one tick.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/AudioLayer.h"

namespace ritmello::audio {

struct MidiEvent {
  uint32_t tick = 0;
  EventType type = EventType::None;
  uint8_t channel = 0;
  uint8_t data1 = 0;   // key, program, controller, pitch-bend LSB
  uint8_t data2 = 0;   // velocity, value, pitch-bend MSB
  uint32_t tempo = 0;  // microseconds per quarter, Tempo only

  // The parameter as StreamEvent takes it (and event syncs report it).
  uint32_t Param() const;
};

struct TimeSigMark {
  uint32_t tick;
  std::string text;  // "n/d clocks thirty-seconds"
};

struct MidiSong {
  uint16_t division = 0;  // ticks per quarter note
  uint32_t endTick = 0;   // the latest end of track (or last event)
  std::vector<MidiEvent> events;
  std::vector<TimeSigMark> timeSigs;
};

inline constexpr uint32_t kMaxMidiTracks = 4096;
// Events and time-signature marks together; reading stops there.
inline constexpr size_t kMaxMidiEvents = 4'000'000;

// Reads a whole file image. Ok, or Format when it holds no channel event (a
// file of metas only, or whose tracks are garbage from their start); a track
// damaged part-way keeps the events before the damage. Repeats of one key on
// one channel at one tick are kept once.
ErrorCode ParseMidiFile(const uint8_t* data, size_t size, MidiSong* song);

}  // namespace ritmello::audio
