// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The count-in before the first pattern on START: off, one or two bars, as
// clicks or as the spoken counts of the vocal kit. Kept in the program
// settings ("countin.bars" 0..2, "countin.sound" "clicks" or "spoken").
//
// GUI thread only.

namespace ritmello::library {

class ProgramSettings;

struct CountInSettings {
  int bars = 0;         // 0 off, 1 or 2
  bool spoken = false;  // spoken counts instead of clicks
  bool operator==(const CountInSettings&) const = default;
};

// Values out of range read as their defaults.
CountInSettings LoadCountIn(const ProgramSettings& settings);
void StoreCountIn(ProgramSettings& settings, const CountInSettings& countIn);

}  // namespace ritmello::library
