// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Drum part groups of the General MIDI percussion keys, and the metronome
// notes.

#include <array>
#include <cstdint>

namespace ritmello::engine {

inline constexpr uint32_t kDrumChannel = 9;
inline constexpr uint32_t kClickKey = 33;
inline constexpr uint32_t kAccentKey = 34;
inline constexpr uint32_t kMetronomeVelocity = 127;

// The file channel that holds each section; the player re-sends the chosen
// section's notes to the drum channel.
inline constexpr int32_t kStandardChannel = 0;
inline constexpr int32_t kVariationChannel = 1;
inline constexpr int32_t kIntroChannel = 4;
inline constexpr int32_t kEndChannel = 6;
inline constexpr int32_t kFillChannel = 8;
inline constexpr int32_t kPercChannel = 10;

inline constexpr int kGroupBass = 0;
inline constexpr int kGroupSnare = 1;
inline constexpr int kGroupToms = 2;
inline constexpr int kGroupHats = 3;
inline constexpr int kGroupCymbals = 4;
inline constexpr int kGroupPercussion = 5;
inline constexpr int kGroupOthers = 6;

// Group of each key 0..127 (PartMuted index 0..6).
inline constexpr std::array<uint8_t, 128> kKeyGroup = [] {
  std::array<uint8_t, 128> g{};
  for (int k = 0; k < 128; ++k) {
    if (k == 35 || k == 36) g[k] = kGroupBass;
    else if (k >= 37 && k <= 40) g[k] = kGroupSnare;
    else if (k == 41 || k == 43 || k == 45 || k == 47 || k == 48 || k == 50) g[k] = kGroupToms;
    else if (k == 42 || k == 44 || k == 46) g[k] = kGroupHats;
    else if (k == 49 || (k >= 51 && k <= 55)) g[k] = kGroupCymbals;
    else if (k >= 56 && k <= 81) g[k] = kGroupPercussion;
    else g[k] = kGroupOthers;
  }
  return g;
}();

}  // namespace ritmello::engine
