// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The few things the player reads from the style library, in one place.

#include <array>
#include <cstdint>
#include <string>

namespace ritmello::engine {

// What a load takes from a catalogue entry (constant after start-up).
struct EntryInfo {
  std::string fileName;  // as the catalogue writes it, with ".mid"
  std::string timeSig;
  int32_t family = 0;
  int32_t tempo = 120;
  int32_t ticksPerBeat = 480;
  bool isMetronome = false;
};

// Any thread (the catalogue is constant once loaded).
EntryInfo CatalogueEntry(int32_t family, int32_t index);

// The current user-bank slot as the selection state names it: bank 0..3 and
// slot, or bank -1 when the style was chosen from a family. GUI thread.
struct SlotInfo {
  int32_t bank = -1;
  int32_t slot = -1;
  int32_t tempo = 0;
  std::array<bool, 8> partMuted{};
};
SlotInfo CurrentUserSlot();

// Engine options of the settings record. Any thread (atomics).
int32_t EffectsMode();
uint32_t AccStepBpm();
uint32_t AccEveryBars();

}  // namespace ritmello::engine
