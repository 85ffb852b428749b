// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts of the status display, built from player values.

#include <cstdint>
#include <string>
#include <string_view>

namespace ritmello::ui {

// "Invalid Device" whenever the output is not open (device 0 included);
// otherwise the stream state word, a blank and "STD" or "VAR".
std::string StatusText(bool outputOpen, int streamActivity, int mainSection);

// e.g. "4/4  Tempo:120".
std::string InfoText(std::string_view timeSig, uint32_t bpm);

// e.g. "3/8": beat within the pattern and beats in the pattern.
std::string PosText(int beatCount, uint32_t patternBeats);

// The whole number before the first "/" of a time signature; 0 when none.
int Numerator(std::string_view timeSig);

}  // namespace ritmello::ui
