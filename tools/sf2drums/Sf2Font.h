// SPDX-License-Identifier: GPL-3.0-or-later
// In-memory model of a SoundFont 2 file: enough to read a font, cut it down
// to some of its presets, add presets, and write it back.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ritmello::sf2 {

struct Generator {
    uint16_t oper = 0;
    uint16_t amount = 0;
};

struct Modulator {
    std::array<uint8_t, 10> raw{};
};

// One zone (bag) with its generators and modulators.
struct Zone {
    std::vector<Generator> gens;
    std::vector<Modulator> mods;
};

struct Preset {
    std::string name;
    uint16_t program = 0;
    uint16_t bank = 0;
    uint32_t library = 0, genre = 0, morphology = 0;
    std::vector<Zone> zones;
};

struct Instrument {
    std::string name;
    std::vector<Zone> zones;
};

struct Sample {
    std::string name;
    std::vector<int16_t> data;  // the sample frames only, no padding
    uint32_t loopStart = 0, loopEnd = 0;  // relative to the first frame
    uint32_t sampleRate = 44100;
    uint8_t originalPitch = 60;
    int8_t pitchCorrection = 0;
    uint16_t sampleLink = 0;
    uint16_t sampleType = 1;
};

struct InfoChunk {
    std::array<char, 4> id{};
    std::vector<uint8_t> data;
};

struct Font {
    std::vector<InfoChunk> info;
    std::vector<Preset> presets;
    std::vector<Instrument> instruments;
    std::vector<Sample> samples;
};

// Generator operators used here.
enum GenOper : uint16_t {
    kGenKeyRange = 43,
    kGenVelRange = 44,
    kGenInstrument = 41,
    kGenSampleId = 53,
};

constexpr uint16_t kDrumBank = 128;
constexpr int kPadFrames = 46;

// Reads a whole SF2 file. Throws std::runtime_error with a reason on failure.
Font ReadFont(const std::string& path);
Font ParseFont(const std::vector<uint8_t>& bytes);

// Writes a well-formed SF2: running-total indexes, terminal records, 46 zero
// frames after each sample, even-length zero-terminated INFO strings.
std::vector<uint8_t> SerializeFont(const Font& font);
void WriteFont(const Font& font, const std::string& path);

// Keeps only the presets of `bank` and the instruments and samples they use
// (stereo partners included), renumbering every reference.
Font KeepBank(const Font& font, uint16_t bank);

const Preset* FindPreset(const Font& font, uint16_t bank, uint16_t program);

// True when `key` at `velocity` reaches at least one sample in the preset.
bool KeySounds(const Font& font, const Preset& preset, int key, int velocity);

}  // namespace ritmello::sf2
