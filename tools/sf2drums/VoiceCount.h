// SPDX-License-Identifier: GPL-3.0-or-later
// Spoken counts ("one" to "eight") added to a kit, for the counting metronomes.
#pragma once

#include <string>
#include <vector>

#include "tools/sf2drums/Sf2Font.h"

namespace ritmello::sf2 {

constexpr int kFirstCountKey = 96;  // "one" on key 96, "two" on 97 ...
constexpr uint16_t kVoiceKit = 55;  // "Kit Vocal"

struct Recording {
    std::vector<int16_t> frames;
    uint32_t rate = 22050;
};

// Reads a 16-bit PCM WAV file (the first channel). Throws std::runtime_error.
Recording ReadWav(const std::string& path);

// Drops the silence before the voice starts, so the count lands on the beat.
void TrimLeadingSilence(Recording& r, int threshold = 300);

// Scales the recording so its loudest frame reaches `peak`.
void Normalize(Recording& r, int peak = 30000);

// Adds one sample per recording and a zone for it on key kFirstCountKey + i
// of the bank-128 preset `program`. Returns false when that preset is missing.
bool AddCounts(Font& font, const std::vector<Recording>& counts, uint16_t program = kVoiceKit);

}  // namespace ritmello::sf2
