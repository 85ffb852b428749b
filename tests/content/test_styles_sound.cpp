// SPDX-License-Identifier: GPL-3.0-or-later
// Every built style through FluidSynth with the drum font: played as it is,
// its section channels stay silent; with STANDARD re-sent to the drum channel
// (as the player does), the groove is heard and does not clip.
#include <gtest/gtest.h>

#include <fluidsynth.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "tools/stylec/StyleCatalogueInfo.h"
#include "tools/stylecheck/StyleCheck.h"

using namespace ritmello::content;

namespace {

struct Level {
    float peak = 0;
    double rms = 0;
};

// Plays the file's events once at its own tempo. With `drumChannelFrom` set,
// the notes of that channel are sent to the drum channel 9 instead, and only
// those (the player's re-send); otherwise every event goes where it says.
Level Play(fluid_synth_t* synth, const MidiFile& f, int drumChannelFrom) {
    // Nothing of the previous play may ring into this one.
    fluid_synth_all_sounds_off(synth, -1);
    fluid_synth_system_reset(synth);
    const double rate = 44100;
    double usPerQuarter = 500000, framePos = 0;
    int lastTick = 0;
    std::vector<float> l, r;
    auto renderTo = [&](double until) {
        const int n = int(until) - int(l.size());
        if (n <= 0) return;
        size_t at = l.size();
        l.resize(at + size_t(n));
        r.resize(at + size_t(n));
        fluid_synth_write_float(synth, n, l.data() + at, 0, 1, r.data() + at, 0, 1);
    };
    for (const auto& e : f.events) {
        framePos += double(e.tick - lastTick) * usPerQuarter / f.division * rate / 1e6;
        lastTick = e.tick;
        renderTo(framePos);
        if (e.status == 0xff && e.metaType == 0x51 && e.data.size() == 3)
            usPerQuarter = e.data[0] << 16 | e.data[1] << 8 | e.data[2];
        if (e.status >= 0xf0) continue;
        int ch = e.Channel();
        if (drumChannelFrom >= 0) {
            if (e.Kind() == 0xc0 && ch == 0) fluid_synth_program_change(synth, 9, e.data[0]);
            if (ch != drumChannelFrom || (e.Kind() != 0x90 && e.Kind() != 0x80)) continue;
            ch = 9;
        }
        switch (e.Kind()) {
            case 0x90: e.data[1] ? fluid_synth_noteon(synth, ch, e.data[0], e.data[1]) : fluid_synth_noteoff(synth, ch, e.data[0]); break;
            case 0x80: fluid_synth_noteoff(synth, ch, e.data[0]); break;
            case 0xb0: fluid_synth_cc(synth, ch, e.data[0], e.data[1]); break;
            case 0xc0: fluid_synth_program_change(synth, ch, e.data[0]); break;
            default: break;
        }
    }
    renderTo(framePos + rate);  // a second of ring-out
    Level level;
    for (size_t i = 0; i < l.size(); ++i) {
        level.peak = std::max({level.peak, std::abs(l[i]), std::abs(r[i])});
        level.rms += double(l[i]) * l[i];
    }
    level.rms = std::sqrt(level.rms / double(std::max<size_t>(1, l.size())));
    return level;
}

}  // namespace

TEST(StyleSound, SectionChannelsSilentAndStandardHeard) {
    fluid_settings_t* settings = new_fluid_settings();
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);  // "no preset on channel n" is the point here
    // Two synthesizers, so that no ring-out of a groove reaches the silent plays.
    fluid_synth_t* synth = new_fluid_synth(settings);
    fluid_synth_t* silent = new_fluid_synth(settings);
    ASSERT_NE(fluid_synth_sfload(synth, RITMELLO_DRUM_FONT, 1), FLUID_FAILED);
    ASSERT_NE(fluid_synth_sfload(silent, RITMELLO_DRUM_FONT, 1), FLUID_FAILED);
    std::set<std::string> seen;
    for (const auto& entry : CatalogueStyles()) {
        const std::string name = StyleFileName(entry.fileName);
        if (!seen.insert(name).second) continue;
        std::ifstream in(std::filesystem::path(RITMELLO_STYLE_DIR) / name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        MidiFile f = ReadMidi(bytes);
        EXPECT_EQ(Play(silent, f, -1).peak, 0.0f) << name << ": a section channel is heard";
        Level standard = Play(synth, f, 0);
        EXPECT_GT(standard.rms, 0.003) << name << ": STANDARD barely audible";
        EXPECT_LT(standard.peak, 0.99f) << name << ": STANDARD clips";
    }
    delete_fluid_synth(synth);
    delete_fluid_synth(silent);
    delete_fluid_settings(settings);
}
