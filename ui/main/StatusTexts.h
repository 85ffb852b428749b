// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The texts of the status display, built from player values.

#include <cstdint>
#include <string>
#include <string_view>

#include "ui/main/Backend.h"

namespace ritmello::ui {

// "Invalid Device" whenever the output is not open (device 0 included);
// otherwise the stream state word, a blank and the section: while playing
// the one heard ("INTRO", "STD", "VAR", "FILL", "END", "COUNT-IN"; none
// before the first beat), while stopped the main section START plays.
std::string StatusText(bool outputOpen, int streamActivity, const Heard& heard, int mainSection);

// e.g. "4/4  Tempo:120".
std::string InfoText(std::string_view timeSig, uint32_t bpm);

// e.g. "3/8": beat within the pattern and beats in the pattern.
std::string PosText(int beatCount, uint32_t patternBeats);

// The whole number before the first "/" of a time signature; 0 when none.
int Numerator(std::string_view timeSig);

}  // namespace ritmello::ui
