// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/stylecheck/StyleVariety.h"

#include <algorithm>
#include <cstdio>

namespace ritmello::content {

// Each note-on becomes a (place, key) pair, where the place is its tick as a rounded share of the
// pattern length scaled to kPlaces. For example, with 480 ticks per beat and 4 beats, the pattern
// is 1920 ticks, and tick 480 lands at kPlaces / 4.
StyleShapes ShapesOf(const std::string& name, const MidiFile& file, int ticksPerBeat) {
    // 1440 places per beat hold every step of the grids the styles use, and
    // 720720 (the least multiple of 1 to 16) spreads them over any pattern
    // of up to sixteen beats.
    constexpr int64_t kPlaces = int64_t{1440} * 720720;
    // The pattern length is endTick rounded to the nearest whole beat, and never below one beat.
    // For example, endTick 1900 at 480 gives (1900 + 240) / 480 = 4 beats.
    const int64_t beats = std::max<int64_t>(1, (int64_t{file.endTick} + ticksPerBeat / 2) / ticksPerBeat);
    const int64_t pattern = beats * ticksPerBeat;
    StyleShapes s;
    s.name = name;
    for (const auto& e : file.events) {
        // Only note-ons with a key and a non-zero velocity count, because a velocity of 0 is a
        // note-off.
        if (e.Kind() != 0x90 || e.status >= 0xf0 || e.data.size() < 2 || e.data[1] == 0) continue;
        // Notes on channels outside kVarietyChannels belong to no section and are dropped.
        for (size_t i = 0; i < kVarietyChannels.size(); ++i)
            if (e.Channel() == kVarietyChannels[i])
                s.sections[i].push_back({(int64_t{e.tick} * kPlaces + pattern / 2) / pattern, e.data[0]});
    }
    // Sorting and removing duplicates lets Lift use set_intersection and set_union, makes equal
    // shapes equal map keys, and counts a doubled stroke once.
    for (auto& sec : s.sections) {
        std::sort(sec.begin(), sec.end());
        sec.erase(std::unique(sec.begin(), sec.end()), sec.end());
    }
    return s;
}

// Both inputs must be sorted, as ShapesOf leaves them. For example, 4 strokes against 4 with 3 in
// common gives a union of 5, so 1 - 3/5 = 0.4. Two empty sections give 0.
double Lift(const SectionShape& a, const SectionShape& b) {
    SectionShape both, either;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    std::set_union(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(either));
    if (either.empty()) return 0;
    return 1.0 - double(both.size()) / double(either.size());
}

// Per section, styles with an identical shape fall into one group, and styles without the section
// are left out. On a tie for largest group, the first group in map order is kept, because the test
// is strict.
VarietyReport MeasureVariety(const std::vector<StyleShapes>& styles, double minLift) {
    VarietyReport r;
    r.styles = int(styles.size());
    for (size_t sec = 0; sec < kVarietySections.size(); ++sec) {
        std::map<SectionShape, std::vector<std::string>> groups;
        for (const auto& s : styles)
            if (!s.sections[sec].empty()) groups[s.sections[sec]].push_back(s.name);
        auto& v = r.sections[sec];
        v.distinct = int(groups.size());
        for (const auto& [shape, members] : groups) {
            if (members.size() > 1) v.shared.push_back(members);
            if (int(members.size()) > v.largestGroup) {
                v.largestGroup = int(members.size());
                v.largestMembers = members;
            }
        }
    }
    // Index 0 is STANDARD and 1 is VARIATION. A style with both empty scores 0, so it falls below
    // any positive minLift.
    for (const auto& s : styles) {
        const double lift = Lift(s.sections[0], s.sections[1]);
        if (lift < minLift) r.weakLifts.push_back({s.name, lift});
    }
    // Lowest lift first. std::sort is not stable, so equal lifts may come in any order.
    std::sort(r.weakLifts.begin(), r.weakLifts.end(), [](auto& a, auto& b) { return a.second < b.second; });
    return r;
}

std::string VarietyTable(const VarietyReport& r) {
    std::string out = "| Section | Distinct | Largest group sharing one |\n|---|---|---|\n";
    char line[128];
    for (size_t sec = 0; sec < kVarietySections.size(); ++sec) {
        std::snprintf(line, sizeof line, "| %s | %d | %d |\n", kVarietySections[sec], r.sections[sec].distinct,
                      r.sections[sec].largestGroup);
        out += line;
    }
    return out;
}

}  // namespace ritmello::content
