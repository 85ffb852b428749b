// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A tiny SoundFont for fast tests: one 50 ms click (full level at its first
// frame, then a decaying 2 kHz tone) played at the same pitch on every key,
// as preset 0 of bank 0 and of the drum bank 128.

#include <string>

#include "tests/engine/support/SmfWriter.h"

namespace ritmello::testing {

inline constexpr int kClickFrames = 2205;

Bytes TinySoundFont();
// The same written once per process to a temp file; returns its path.
const std::string& TinySoundFontFile();

}  // namespace ritmello::testing
