// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/sf2drums/DrumKits.h"

#include <algorithm>
#include <optional>

namespace ritmello::sf2 {
namespace {

// The first generator with that operator in the zone, or nullptr.
const Generator* Find(const Zone& z, uint16_t oper) {
    for (const auto& g : z.gens) if (g.oper == oper) return &g;
    return nullptr;
}

void SetKeyRange(Zone& z, int lo, int hi) {
    // Low byte lo, high byte hi: lo = hi = 36 packs to 36 | 36 << 8 = 9252.
    uint16_t amount = uint16_t(lo | (hi << 8));
    z.gens.erase(std::remove_if(z.gens.begin(), z.gens.end(), [](const Generator& g) { return g.oper == kGenKeyRange; }),
                 z.gens.end());
    z.gens.insert(z.gens.begin(), Generator{kGenKeyRange, amount});  // keyRange must come first
}

std::optional<std::pair<int, int>> KeyRange(const Zone& z) {
    // Unpacks the low byte as the lowest key and the high byte as the highest, the reverse of
    // SetKeyRange.
    if (auto g = Find(z, kGenKeyRange)) return std::pair<int, int>{g->amount & 0xff, g->amount >> 8};
    return std::nullopt;
}

// The preset zone of `p` whose instrument plays `key`, narrowed to that key.
std::optional<Zone> ZoneForKey(const Font& font, const Preset& p, int key) {
    // Zones without an instrument generator are skipped. A zone with no key range covers every
    // key.
    for (const auto& z : p.zones) {
        if (!Find(z, kGenInstrument)) continue;
        auto r = KeyRange(z);
        if (r && (key < r->first || key > r->second)) continue;
        Preset one;
        one.zones = {z};
        // Whether the zone really sounds the key is tested at velocity 127 on a one-zone preset,
        // so a zone that only covers the key in its range is not enough.
        if (!KeySounds(font, one, key, 127)) continue;
        Zone copy = z;
        SetKeyRange(copy, key, key);
        return copy;
    }
    return std::nullopt;
}

// A new instrument playing, at `key`, the sample that `fromKey` plays in `p`.
std::optional<Zone> TransplantZone(Font& font, const Preset& p, int key, int fromKey) {
    // Preset key ranges are not checked here; the first instrument zone that has a sample and
    // covers fromKey is used.
    for (const auto& pz : p.zones) {
        const Generator* ig = Find(pz, kGenInstrument);
        if (!ig) continue;
        const Instrument& in = font.instruments[ig->amount];
        for (const auto& iz : in.zones) {
            auto r = KeyRange(iz);
            if (!Find(iz, kGenSampleId) || (r && (fromKey < r->first || fromKey > r->second))) continue;
            Zone moved = iz;
            SetKeyRange(moved, key, key);
            // Keep the pitch of the source key: shift the root key by the distance.
            const int root = [&] {
                // Generator 58 holds the zone's own root key; without it, the sample's original
                // pitch counts as the root.
                for (const auto& g : iz.gens) if (g.oper == 58) return int(g.amount);
                return int(font.samples[Find(iz, kGenSampleId)->amount].originalPitch);
            }();
            moved.gens.erase(std::remove_if(moved.gens.begin(), moved.gens.end(), [](const Generator& g) { return g.oper == 58; }),
                             moved.gens.end());
            // Root 60, key 33, fromKey 37 gives 56, so key 33 sounds 23 semitones under the root,
            // exactly as 37 did. The insert goes before the last generator, so a sample generator
            // at the end stays last.
            moved.gens.insert(moved.gens.end() - 1, Generator{58, uint16_t(std::clamp(root + key - fromKey, 0, 127))});
            Instrument added;
            added.name = "Metronome " + std::to_string(key);
            added.zones = {moved};
            font.instruments.push_back(added);
            Zone z;
            // The key range comes first and the instrument, which is the new last instrument,
            // comes after it.
            z.gens = {{kGenKeyRange, uint16_t(key | (key << 8))}, {kGenInstrument, uint16_t(font.instruments.size() - 1)}};
            return z;
        }
    }
    return std::nullopt;
}

}  // namespace

const std::vector<KitSlot>& KitSlots() {
    // Donor lists are tried in order. Most end in 0, the standard kit, as the last resort.
    static const std::vector<KitSlot> slots = {
        {0, "Kit Real Std 1", {}}, {1, "Kit Pop Pro", {0}}, {2, "Kit Ambience", {8, 0}},
        {3, "Kit Acoustic", {0}}, {4, "Kit Standard GM", {0}}, {5, "Kit Multi Pro", {0}},
        {6, "Kit Multi Pro Dry", {0}}, {7, "Kit Real Std 2", {0}}, {8, "Kit Real Room", {0}},
        {9, "Kit Room GM", {8, 0}}, {16, "Kit Gate Power", {0}}, {17, "Kit Power GM", {16, 0}},
        {18, "Kit Rock", {16, 0}}, {19, "Kit 80s Rock", {16, 0}}, {20, "Kit Rock Ultimate", {16, 0}},
        {24, "Kit Electronic", {0}}, {25, "Kit TR-808", {24, 0}}, {26, "Kit House", {25, 24, 0}},
        {27, "Kit Dance", {24, 25, 0}}, {28, "Kit Analogue", {25, 24, 0}}, {32, "Kit Jazz Exp", {0}},
        {33, "Kit Live", {32, 8, 0}}, {34, "Kit Quartet", {32, 40, 0}}, {35, "Kit Jazz 1", {32, 0}},
        {36, "Kit Jazz 2", {32, 0}}, {37, "Kit Fusion", {32, 0}}, {40, "Kit Brush 1", {0}},
        {41, "Kit Brush 2", {40, 0}}, {48, "Kit Orchestra", {0}}, {50, "Kick And Snare 1", {0}},
        {51, "Kick And Snare 2", {0}}, {55, "Kit Vocal", {0}}, {56, "Kit SFX 1", {0}},
        {57, "Kit SFX 2", {56, 0}}, {64, "Kit Std Pro 1", {0}}, {65, "Kit Room", {8, 0}},
        {66, "Kit Std Pro 2", {0}}, {67, "Kit Power", {16, 0}}, {96, "Rock Kit ICE", {16, 0}},
        {97, "Pop Kit ICE", {0}}, {98, "Funky Kit ICE", {0}}, {99, "Reggae Kit ICE", {8, 0}},
        {100, "Trap Kit ICE", {25, 24, 0}}, {101, "HipHop Kit ICE", {25, 24, 0}},
        {102, "Elec. Kit ICE", {24, 0}}, {103, "El. Room Kit ICE", {24, 8, 0}},
    };
    return slots;
}

std::vector<uint16_t> AddMissingKits(Font& font) {
    std::vector<uint16_t> added;
    for (const auto& slot : KitSlots()) {
        // Programs the font already has in the drum bank are left untouched.
        if (FindPreset(font, kDrumBank, slot.program)) continue;
        const Preset* donor = nullptr;
        for (uint16_t d : slot.donors)
            if ((donor = FindPreset(font, kDrumBank, d))) break;
        // With no listed donor present, the nearest lower program down to 0 is used. If nothing is
        // found, the slot is skipped.
        for (int d = slot.program; !donor && d >= 0; --d) donor = FindPreset(font, kDrumBank, uint16_t(d));
        if (!donor) continue;
        // The copy keeps the donor's zones and bank; only its program and name change.
        Preset p = *donor;
        p.program = slot.program;
        p.name = slot.name;
        font.presets.push_back(std::move(p));
        added.push_back(slot.program);
    }
    // Stable, so presets with equal bank and program keep their relative order.
    std::stable_sort(font.presets.begin(), font.presets.end(), [](const Preset& a, const Preset& b) {
        return a.bank != b.bank ? a.bank < b.bank : a.program < b.program;
    });
    return added;
}

int EnsureKey(Font& font, int key, int fallbackKey) {
    // The donor: the standard kit if it plays the key, otherwise any kit that does.
    std::optional<Zone> donorZone;
    // The standard kit is tried first, then every drum preset in font order. Program 0 appears
    // twice, which only repeats one lookup.
    std::vector<uint16_t> order{0};
    for (const auto& p : font.presets) if (p.bank == kDrumBank) order.push_back(p.program);
    for (uint16_t prog : order) {
        const Preset* p = FindPreset(font, kDrumBank, prog);
        if (p && (donorZone = ZoneForKey(font, *p, key))) break;
    }
    const Preset* std0 = FindPreset(font, kDrumBank, 0);
    // The donor preset is copied, so the preset passed in stays unchanged while TransplantZone
    // adds an instrument to the font.
    if (!donorZone && std0) donorZone = TransplantZone(font, Preset(*std0), key, fallbackKey);
    // With neither a kit that plays the key nor a standard kit to build from, nothing is changed
    // and 0 is returned.
    if (!donorZone) return 0;
    int mended = 0;
    for (auto& p : font.presets) {
        // Only drum presets where the key is silent at velocity 127 get the borrowed zone, so
        // presets that already sound it are not counted.
        if (p.bank != kDrumBank || KeySounds(font, p, key, 127)) continue;
        p.zones.push_back(*donorZone);
        ++mended;
    }
    return mended;
}

}  // namespace ritmello::sf2
