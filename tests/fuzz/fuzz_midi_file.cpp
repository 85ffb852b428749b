// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the MIDI file reader on any bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/audio/MidiFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ritmello::audio;
  MidiSong song;
  if (ParseMidiFile(data, size, &song) != ErrorCode::Ok) return 0;
  // What the sequencer relies on: events in tick order, none past the end,
  // the limit kept.
  if (song.events.empty() || song.events.size() + song.timeSigs.size() > kMaxMidiEvents) std::abort();
  for (size_t i = 0; i < song.events.size(); ++i) {
    if (song.events[i].tick > song.endTick) std::abort();
    if (i > 0 && song.events[i - 1].tick > song.events[i].tick) std::abort();
  }
  return 0;
}
