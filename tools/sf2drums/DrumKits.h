// SPDX-License-Identifier: GPL-3.0-or-later
// The drum kits the styles may select, and the repairs that make a font hold
// all of them with a sounding metronome click and accent.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/sf2drums/Sf2Font.h"

namespace ritmello::sf2 {

struct KitSlot {
    uint16_t program;
    const char* name;
    // Kits to borrow the zones from, best first, when the font lacks this one.
    std::vector<uint16_t> donors;
};

// Every program number that has a kit name in the player's kit table.
const std::vector<KitSlot>& KitSlots();

constexpr int kClickKey = 33;
constexpr int kAccentKey = 34;

// Adds a bank-128 preset for each kit slot the font lacks, reusing the zones
// of the first donor it has (or of the nearest lower program). Returns the
// programs added.
std::vector<uint16_t> AddMissingKits(Font& font);

// Makes `key` sound in every bank-128 preset by borrowing the zone that plays
// it from another kit; where no kit has it, builds it from `fallbackKey`.
// Returns how many presets were mended.
int EnsureKey(Font& font, int key, int fallbackKey);

}  // namespace ritmello::sf2
