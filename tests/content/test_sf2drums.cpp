// SPDX-License-Identifier: GPL-3.0-or-later
// The drum SoundFont cutter: file layout, bank filtering, kit repairs, and the
// font the build makes from the real General MIDI font.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fluidsynth.h>

#include "tools/sf2drums/DrumKits.h"
#include "tools/sf2drums/Sf2Font.h"
#include "tools/sf2drums/VoiceCount.h"

#include <cstdio>
#include <fstream>

using namespace ritmello::sf2;

namespace {

Zone InstZone(int lo, int hi, uint16_t sample) {
    Zone z;
    // The key range packs the low key into the low byte and the high key into the high byte. For
    // example, 36..36 gives 36 | 36 << 8 = 9252.
    z.gens = {{kGenKeyRange, uint16_t(lo | (hi << 8))}, {kGenSampleId, sample}};
    return z;
}

Zone PresetZone(uint16_t instrument, int lo = 0, int hi = 127) {
    Zone z;
    z.gens = {{kGenKeyRange, uint16_t(lo | (hi << 8))}, {kGenInstrument, instrument}};
    return z;
}

// The frames form a ramp 1000, 1001, … so a test can tell where the data starts. The loop ends at
// the last frame. The type values follow the SoundFont sample types (1 mono, 2 right, 4 left).
Sample MakeSample(const char* name, size_t frames, uint16_t type = 1, uint16_t link = 0) {
    Sample s;
    s.name = name;
    for (size_t i = 0; i < frames; ++i) s.data.push_back(int16_t(1000 + i));
    s.loopEnd = uint32_t(frames);
    s.sampleType = type;
    s.sampleLink = link;
    return s;
}

// A piano in bank 0 and a kit in bank 128 whose kick is a stereo pair: the
// right half is reached only through the left half's sample link.
Font TwoBankFont() {
    Font f;
    f.info.push_back({{'i', 'f', 'i', 'l'}, {2, 0, 1, 0}});
    f.info.push_back({{'I', 'N', 'A', 'M'}, {'a', 'b', 'c'}});  // odd, unterminated
    // Sample indices: 0 piano, 1 kickL (linked to 2), 2 kickR (linked back to 1), 3 click.
    f.samples = {MakeSample("piano", 30), MakeSample("kickL", 20, 4, 2), MakeSample("kickR", 21, 2, 1),
                 MakeSample("click", 5)};
    // The kit instrument plays kickL on key 36 and the click on keys 33–34.
    f.instruments = {{"piano", {InstZone(0, 127, 0)}}, {"kit", {InstZone(36, 36, 1), InstZone(33, 34, 3)}}};
    Preset piano;
    piano.name = "Piano";
    piano.zones = {PresetZone(0)};
    Preset kit;
    kit.name = "Standard";
    kit.bank = kDrumBank;
    kit.zones = {PresetZone(1)};
    f.presets = {piano, kit};
    return f;
}

// Reads a little-endian 32-bit value. The top byte is widened first, so shifting it by 24 stays in
// unsigned arithmetic.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}

// Returns the first place the four bytes appear, or npos when they don't appear at all.
size_t FindId(const std::vector<uint8_t>& b, const char* id) {
    for (size_t i = 0; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], id, 4) == 0) return i;
    return std::string::npos;
}

}  // namespace

TEST(Sf2Font, RoundTripKeepsEverything) {
    Font back = ParseFont(SerializeFont(TwoBankFont()));
    ASSERT_EQ(back.presets.size(), 2u);
    ASSERT_EQ(back.instruments.size(), 2u);
    ASSERT_EQ(back.samples.size(), 4u);
    EXPECT_EQ(back.samples[2].data.size(), 21u);
    EXPECT_EQ(back.samples[2].data.front(), 1000);
    EXPECT_EQ(back.samples[1].sampleLink, 2);
    EXPECT_EQ(back.instruments[1].zones.size(), 2u);
    // Key 33 falls in the click zone (33–34). Key 35 lies in no zone of the kit instrument.
    EXPECT_TRUE(KeySounds(back, back.presets[1], 33, 127));
    EXPECT_FALSE(KeySounds(back, back.presets[1], 35, 127));
}

TEST(Sf2Font, WrittenLayout) {
    auto bytes = SerializeFont(TwoBankFont());
    // The RIFF size counts everything after the 8-byte header.
    EXPECT_EQ(U32(bytes, 4), bytes.size() - 8);
    // INFO text: zero-terminated, even length.
    size_t inam = FindId(bytes, "INAM");
    ASSERT_NE(inam, std::string::npos);
    // "abc" is written with a terminating zero, which makes 4 bytes, so the byte at offset 3 of
    // the data is that zero.
    EXPECT_EQ(U32(bytes, inam + 4), 4u);
    EXPECT_EQ(bytes[inam + 8 + 3], 0);
    // Each sample is followed by 46 zero frames, and the headers point at them.
    size_t smpl = FindId(bytes, "smpl");
    // Each sample takes two bytes per frame: 30 + 20 + 21 + 5 frames, plus kPadFrames after each
    // of the four samples.
    EXPECT_EQ(U32(bytes, smpl + 4), 2u * (30 + 20 + 21 + 5 + 4 * kPadFrames));
    const uint8_t* frames = &bytes[smpl + 8];
    for (int i = 0; i < kPadFrames; ++i) EXPECT_EQ(frames[(30 + i) * 2] | frames[(30 + i) * 2 + 1], 0);
    size_t shdr = FindId(bytes, "shdr");
    EXPECT_EQ(U32(bytes, shdr + 4), 46u * 5);  // four samples and the terminal record
    // Records are 46 bytes long, and the start field sits 20 bytes in, after the name. The second
    // sample therefore starts after piano's 30 frames and its padding.
    EXPECT_EQ(U32(bytes, shdr + 8 + 46 + 20), 30u + kPadFrames);
    // Terminal preset record: "EOP" with the running total of bags.
    size_t phdr = FindId(bytes, "phdr");
    // Preset records are 38 bytes long, so the record at index 2 is the terminal one. Its bag
    // index lies 24 bytes in, after the name, program and bank fields.
    const uint8_t* eop = &bytes[phdr + 8 + 2 * 38];
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(eop)), "EOP");
    EXPECT_EQ(eop[24], 2);
    size_t pgen = FindId(bytes, "pgen");
    EXPECT_EQ(U32(bytes, pgen + 4), 4u * 5);  // two zones of two generators and the terminal
}

TEST(Sf2Font, ToleratesOddChunksWithAndWithoutPad) {
    for (bool pad : {false, true}) {
        auto bytes = SerializeFont(TwoBankFont());
        size_t info = FindId(bytes, "INFO");
        std::vector<uint8_t> extra = {'I', 'C', 'M', 'T', 3, 0, 0, 0, 'a', 'b', 'c'};
        if (pad) extra.push_back(0);
        // An ICMT sub-chunk with an odd size of 3 goes in right after the "INFO" list type. The
        // RIFF size at offset 4 and the LIST size just before "INFO" then both grow by its length.
        // The parser must find three info entries whether or not the pad byte is present.
        bytes.insert(bytes.begin() + long(info) + 4, extra.begin(), extra.end());
        auto bump = [&](size_t at) {
            uint32_t v = U32(bytes, at) + uint32_t(extra.size());
            for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
        };
        bump(4);
        bump(info - 4);
        Font f = ParseFont(bytes);
        EXPECT_EQ(f.presets.size(), 2u) << "pad " << pad;
        EXPECT_EQ(f.samples.size(), 4u) << "pad " << pad;
        EXPECT_EQ(f.info.size(), 3u) << "pad " << pad;
    }
}

TEST(Sf2Font, RejectsWhatIsNotAFont) {
    // A RIFF file whose form type is WAVE, and an empty input, must both throw.
    EXPECT_THROW(ParseFont({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}), std::runtime_error);
    EXPECT_THROW(ParseFont({}), std::runtime_error);
}

TEST(Sf2Font, KeepBankDropsOtherBanksAndKeepsStereoPartners) {
    // Filtering drops the piano preset, its instrument and its sample. The three kit samples keep
    // their order, so the stereo links are renumbered from 2/1 to 1/0.
    Font drums = ParseFont(SerializeFont(KeepBank(TwoBankFont(), kDrumBank)));
    ASSERT_EQ(drums.presets.size(), 1u);
    EXPECT_EQ(drums.presets[0].bank, kDrumBank);
    ASSERT_EQ(drums.instruments.size(), 1u);
    ASSERT_EQ(drums.samples.size(), 3u);
    EXPECT_EQ(drums.samples[0].name, "kickL");
    EXPECT_EQ(drums.samples[1].name, "kickR");
    EXPECT_EQ(drums.samples[0].sampleLink, 1);
    EXPECT_EQ(drums.samples[1].sampleLink, 0);
    EXPECT_EQ(drums.samples[2].name, "click");
    EXPECT_TRUE(KeySounds(drums, drums.presets[0], 36, 100));
    // Key 34 comes only from the click zone, which shows that the click sample survived the
    // filtering.
    EXPECT_TRUE(KeySounds(drums, drums.presets[0], 34, 127));
}

TEST(DrumKits, MissingKitsBorrowTheirDonorsZones) {
    Font f = KeepBank(TwoBankFont(), kDrumBank);
    Preset tr808 = f.presets[0];
    // This adds a kit at program 25 that plays only key 36. The name check below skips programs 0
    // and 25, because those kits existed before.
    tr808.program = 25;
    tr808.name = "TR-808";
    tr808.zones = {PresetZone(0, 36, 36)};  // kick only
    f.presets.push_back(tr808);
    AddMissingKits(f);
    for (const auto& slot : KitSlots()) {
        const Preset* p = FindPreset(f, kDrumBank, slot.program);
        ASSERT_NE(p, nullptr) << slot.program;
        if (slot.program != 0 && slot.program != 25) {
            EXPECT_EQ(p->name, slot.name);
        }
    }
    // House (26) takes TR-808's single zone, so it has no click on 33. Room (65) copies Standard,
    // so its click sounds.
    EXPECT_EQ(FindPreset(f, kDrumBank, 26)->zones.size(), 1u);         // House from TR-808
    EXPECT_FALSE(KeySounds(f, *FindPreset(f, kDrumBank, 26), 33, 127));
    EXPECT_TRUE(KeySounds(f, *FindPreset(f, kDrumBank, 65), 33, 127));  // Room from Standard
}

TEST(DrumKits, EnsureKeyBorrowsFromAnotherKit) {
    Font f = KeepBank(TwoBankFont(), kDrumBank);
    Preset kick = f.presets[0];
    kick.program = 25;
    kick.zones = {PresetZone(0, 36, 36)};
    f.presets.push_back(kick);
    // The call returns 1 because only the program-25 kit lacked key 33 and took it from Standard.
    // Key 35 stays silent, so only the asked key was added. A second call returns 0 because every
    // kit now has the key.
    EXPECT_EQ(EnsureKey(f, 33, 37), 1);
    EXPECT_TRUE(KeySounds(f, f.presets[1], 33, 127));
    EXPECT_FALSE(KeySounds(f, f.presets[1], 35, 127));
    EXPECT_EQ(EnsureKey(f, 33, 37), 0);
}

TEST(DrumKits, EnsureKeyBuildsTheKeyFromAnotherSoundWhenNoKitHasIt) {
    Font f = KeepBank(TwoBankFont(), kDrumBank);
    // Removing the last instrument zone (the click, keys 33–34) leaves the kick on key 36 as the
    // only sound in the font.
    f.instruments[0].zones.pop_back();  // no click anywhere
    ASSERT_FALSE(KeySounds(f, f.presets[0], 33, 127));
    EXPECT_EQ(EnsureKey(f, 33, 36), 1);
    // Serializing and parsing again checks that the built key is still there in the file the tool
    // writes.
    Font back = ParseFont(SerializeFont(f));
    EXPECT_TRUE(KeySounds(back, back.presets[0], 33, 127));
    EXPECT_FALSE(KeySounds(back, back.presets[0], 35, 127));
}

TEST(VoiceCount, WavIsReadTrimmedAndPutOnTheCountKeys) {
    // A stereo 16-bit WAV written by its bytes: 100 silent frames, then a voice.
    std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                                1, 0, 2, 0, 0x22, 0x56, 0, 0, 0x88, 0x58, 1, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a'};
    // The data size is 300 frames × 4 bytes (two 16-bit channels), appended in little-endian
    // order.
    const uint32_t frames = 300, bytes = frames * 4;
    for (int i = 0; i < 4; ++i) wav.push_back(uint8_t(bytes >> (8 * i)));
    for (uint32_t f = 0; f < frames; ++f) {
        // The left channel is silent for 100 frames and then ramps, so frame 150 reads 1500. The
        // right channel stays at -1 and must be ignored.
        int16_t left = f < 100 ? 0 : int16_t(f * 10), right = -1;
        for (int16_t v : {left, right}) { wav.push_back(uint8_t(v)); wav.push_back(uint8_t(uint16_t(v) >> 8)); }
    }
    const std::string path = ::testing::TempDir() + "count.wav";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
    Recording r = ReadWav(path);
    std::remove(path.c_str());
    EXPECT_EQ(r.rate, 22050u);
    ASSERT_EQ(r.frames.size(), frames);
    EXPECT_EQ(r.frames[150], 1500);  // the first channel only
    TrimLeadingSilence(r);
    // Trimming leaves 64 of the 100 silent frames, so 36 frames are removed.
    EXPECT_EQ(r.frames.size(), frames - (100 - 64));  // 64 frames of run-up kept before the voice
    Normalize(r, 30000);
    EXPECT_EQ(*std::max_element(r.frames.begin(), r.frames.end()), 30000);

    Font f = KeepBank(TwoBankFont(), kDrumBank);
    // With program 55 the call fails because this font has no kit there. With program 0, three
    // recordings land on keys 96–98, nothing lands on 99, and the kick on 36 is untouched.
    EXPECT_FALSE(AddCounts(f, {r, r}, 55));  // no vocal kit in this font
    EXPECT_TRUE(AddCounts(f, {r, r, r}, 0));
    Font back = ParseFont(SerializeFont(f));
    for (int key : {96, 97, 98}) EXPECT_TRUE(KeySounds(back, back.presets[0], key, 100)) << key;
    EXPECT_FALSE(KeySounds(back, back.presets[0], 99, 100));
    EXPECT_TRUE(KeySounds(back, back.presets[0], 36, 100));
    EXPECT_THROW(ReadWav(::testing::TempDir() + "missing.wav"), std::runtime_error);
}

#ifdef RITMELLO_DRUM_FONT
// The font the build made: drums only, every named kit, click and accent everywhere.
TEST(BuiltDrumFont, HoldsEveryKitWithClickAndAccent) {
    // Reads the font the build produced: every preset must be in the drum bank, and every kit slot
    // must sound on keys 33, 34 and 36.
    Font f = ReadFont(RITMELLO_DRUM_FONT);
    for (const auto& p : f.presets) EXPECT_EQ(p.bank, kDrumBank) << p.name;
    for (const auto& slot : KitSlots()) {
        const Preset* p = FindPreset(f, kDrumBank, slot.program);
        ASSERT_NE(p, nullptr) << slot.name;
        EXPECT_TRUE(KeySounds(f, *p, 33, 127)) << slot.name;
        EXPECT_TRUE(KeySounds(f, *p, 34, 127)) << slot.name;
        EXPECT_TRUE(KeySounds(f, *p, 36, 100)) << slot.name;
    }
#ifdef RITMELLO_SPOKEN_COUNTS
    // When spoken counts are built in, kit 55 must sound on each of the eight keys 96–103.
    for (int key = 96; key < 104; ++key) EXPECT_TRUE(KeySounds(f, *FindPreset(f, kDrumBank, 55), key, 100)) << key;
#endif
}

// FluidSynth loads it and a click on the drum channel of each kit is heard.
TEST(BuiltDrumFont, FluidSynthPlaysTheClickInEveryKit) {
    fluid_settings_t* settings = new_fluid_settings();
    // Reverb and chorus are switched off, so the measured output is the dry voice alone.
    fluid_settings_setint(settings, "synth.reverb.active", 0);
    fluid_settings_setint(settings, "synth.chorus.active", 0);
    fluid_synth_t* synth = new_fluid_synth(settings);
    ASSERT_NE(fluid_synth_sfload(synth, RITMELLO_DRUM_FONT, 1), FLUID_FAILED);
    for (const auto& slot : KitSlots()) {
        for (int key : {33, 34}) {
            // The reset keeps an earlier note from ringing into the 4410 frames measured for this
            // key.
            fluid_synth_system_reset(synth);
            fluid_synth_program_change(synth, 9, slot.program);
            fluid_synth_noteon(synth, 9, key, 127);
            std::vector<float> l(4410), r(4410);
            // The left channel goes into l and the right into r, each with a stride of 1. Only the
            // left peak is checked.
            fluid_synth_write_float(synth, 4410, l.data(), 0, 1, r.data(), 0, 1);
            float peak = 0;
            for (float v : l) peak = std::max(peak, std::abs(v));
            EXPECT_GT(peak, 0.01f) << slot.name << " key " << key;
        }
    }
    delete_fluid_synth(synth);
    delete_fluid_settings(settings);
}

// The cut font sounds like the drum kits of the font it came from.
TEST(BuiltDrumFont, RendersLikeTheWholeFont) {
    // Plays seven drum keys one after another, 2205 frames each, and appends each left block and
    // then each right block. A font that fails to load yields an empty vector, which the check
    // below catches.
    auto render = [](const char* font, int program) {
        fluid_settings_t* settings = new_fluid_settings();
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
        fluid_synth_t* synth = new_fluid_synth(settings);
        std::vector<float> out;
        if (fluid_synth_sfload(synth, font, 1) != FLUID_FAILED) {
            fluid_synth_program_change(synth, 9, program);
            std::vector<float> l(2205), r(2205);
            for (int key : {36, 38, 42, 46, 49, 56, 75}) {
                fluid_synth_noteon(synth, 9, key, 100);
                fluid_synth_write_float(synth, 2205, l.data(), 0, 1, r.data(), 0, 1);
                out.insert(out.end(), l.begin(), l.end());
                out.insert(out.end(), r.begin(), r.end());
            }
        }
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        return out;
    };
    for (int program : {0, 8, 16, 25, 40}) {
        auto cut = render(RITMELLO_DRUM_FONT, program);
        auto whole = render(RITMELLO_SOURCE_FONT, program);
        ASSERT_EQ(cut.size(), whole.size());
        ASSERT_FALSE(cut.empty());
        double diff = 0, energy = 0;
        // The summed absolute difference must stay under 0.1% of the whole font's summed absolute
        // output.
        for (size_t i = 0; i < cut.size(); ++i) {
            diff += std::abs(cut[i] - whole[i]);
            energy += std::abs(whole[i]);
        }
        EXPECT_GT(energy, 1.0) << program;
        EXPECT_LT(diff, energy * 1e-3) << "program " << program;
    }
}
#endif
