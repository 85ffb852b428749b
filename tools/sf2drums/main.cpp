// SPDX-License-Identifier: GPL-3.0-or-later
// sf2drums: writes a SoundFont holding only the drum kits of another one.
//   sf2drums IN.sf2 OUT.dat [COUNT.wav...]
//                               cut, add the missing kits, mend the metronome keys,
//                               and put the spoken counts on keys 96 and up of the vocal kit
//   sf2drums --list FONT        list the presets and whether keys 33 and 34 sound
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/sf2drums/DrumKits.h"
#include "tools/sf2drums/Sf2Font.h"
#include "tools/sf2drums/VoiceCount.h"

using namespace ritmello::sf2;

namespace {

int List(const char* path) {
    Font f = ReadFont(path);
    for (const auto& p : f.presets)
        std::printf("%3u:%3u %-20s zones %3zu  click %d accent %d\n", p.bank, p.program, p.name.c_str(), p.zones.size(),
                    KeySounds(f, p, kClickKey, 127), KeySounds(f, p, kAccentKey, 127));
    std::printf("%zu presets, %zu instruments, %zu samples\n", f.presets.size(), f.instruments.size(), f.samples.size());
    return 0;
}

int Cut(const char* in, const char* out, const std::vector<std::string>& counts) {
    Font drums = KeepBank(ReadFont(in), kDrumBank);
    auto added = AddMissingKits(drums);
    int click = EnsureKey(drums, kClickKey, 37);
    int accent = EnsureKey(drums, kAccentKey, 56);
    std::vector<Recording> voices;
    for (const auto& path : counts) {
        voices.push_back(ReadWav(path));
        TrimLeadingSilence(voices.back());
        Normalize(voices.back());
    }
    if (!voices.empty() && !AddCounts(drums, voices)) throw std::runtime_error("the font has no vocal kit for the counts");
    for (auto& c : drums.info)
        if (std::memcmp(c.id.data(), "INAM", 4) == 0) {
            const char name[] = "Ritmello drum kits";
            c.data.assign(name, name + sizeof name);
        }
    WriteFont(drums, out);
    std::printf("sf2drums: %zu kits (%zu added), %zu instruments, %zu samples; click mended in %d, accent in %d; %zu spoken counts\n",
                drums.presets.size(), added.size(), drums.instruments.size(), drums.samples.size(), click, accent, voices.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc == 3 && std::strcmp(argv[1], "--list") == 0) return List(argv[2]);
        if (argc >= 3 && argv[1][0] != '-') return Cut(argv[1], argv[2], std::vector<std::string>(argv + 3, argv + argc));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sf2drums: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: sf2drums IN.sf2 OUT.dat [COUNT.wav...] | sf2drums --list FONT\n");
    return 2;
}
