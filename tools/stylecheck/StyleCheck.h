// SPDX-License-Identifier: GPL-3.0-or-later
// Validation of a built style file against the rules the player relies on.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/stylec/StyleCatalogueInfo.h"

namespace ritmello::content {

struct MidiEvent {
    int tick = 0;
    uint8_t status = 0;  // 0xff for meta events
    uint8_t metaType = 0;
    std::vector<uint8_t> data;
    int Channel() const { return status & 0x0f; }
    int Kind() const { return status & 0xf0; }
};

struct MidiFile {
    int format = 0;
    int division = 0;
    int endTick = 0;  // the latest end of track
    std::vector<MidiEvent> events;  // all tracks, in tick order
};

// Throws std::runtime_error when the bytes are not a Standard MIDI File.
MidiFile ReadMidi(const std::vector<uint8_t>& bytes);

// Every rule the file breaks, one text each; empty when the file is sound.
std::vector<std::string> CheckStyle(const std::vector<uint8_t>& bytes, const CatalogueStyle& entry);

}  // namespace ritmello::content
