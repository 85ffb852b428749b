// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a compiled style as a Standard MIDI File.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tools/stylec/StyleSource.h"

namespace ritmello::content {

struct MidiOptions {
    // Write only this section, on the drum channel 9 and audible, for listening.
    std::optional<int> auditionSection;
    int loops = 1;  // pattern repeats (audition files only)
};

// The MIDI division: a beat is a quarter note, or an eighth in the x/8 meters.
int FileDivision(const CompiledStyle& style);

// The latest tick a MIDI file can hold (delta times are 28 bits).
inline constexpr int64_t kMaxMidiTicks = 0x0FFFFFFF;

// Throws std::runtime_error when the audition loops do not fit a file.
std::vector<uint8_t> WriteStyleMidi(const CompiledStyle& style, const MidiOptions& options = {});

}  // namespace ritmello::content
