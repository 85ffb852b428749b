// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Number-to-text tables of the displays: kit names, drum part group labels
// and tempo markings. Texts are UTF-8 literals with static lifetime.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace ritmello::library {

inline constexpr int kKitCount = 128;
inline constexpr std::string_view kUnknownKit = "* UNKNOWN KIT";

// Indexed by MIDI program number; all empty until FillKitNames.
extern std::array<std::string_view, kKitCount> KitNames;

// GUI thread, once at start-up before any style plays.
void FillKitNames();

// Any thread. The kit name of a program number 0..127 after FillKitNames;
// empty for other numbers.
std::string_view KitNameOf(int program);

// Any thread. The Italian tempo marking of bpm 1..999; empty otherwise.
std::string_view TempoName(int32_t bpm);

// Any thread. Labels ("BD ", "SN ", "TOM ", "HAT ", "CRH ", "PCS ", "OTH ")
// of the groups whose flag is set, in group order; flag 7 adds nothing.
std::string PartGroupText(const std::array<uint8_t, 8>& flags);
std::string PartGroupText(const std::array<std::atomic<bool>, 8>& flags);

// The label of group 0..6; empty otherwise.
std::string_view PartGroupLabel(int group);

}  // namespace ritmello::library
