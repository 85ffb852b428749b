// SPDX-License-Identifier: GPL-3.0-or-later
// How much the built styles differ from each other: which sections two or more
// styles share note for note, and how far each VARIATION lifts its STANDARD.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/stylecheck/StyleCheck.h"

namespace ritmello::content {

// The sections in the order of the report, with their channels.
constexpr std::array<const char*, 6> kVarietySections{"STANDARD", "VARIATION", "INTRO", "FILL", "END", "PERCS"};
constexpr std::array<int, 6> kVarietyChannels{0, 1, 4, 8, 6, 10};

// One section as a listener tells it apart: every stroke by its place in the
// pattern (as a share of the pattern's length, exact for every grid up to
// sixteenth sextuplets in patterns of up to sixteen beats) and its key.
// Velocities and the kit are left out on purpose, and so is how many beats
// the pattern is written over: a groove written over eight beats at half the
// tempo is the same groove.
using SectionShape = std::vector<std::pair<int64_t, int>>;

struct StyleShapes {
    std::string name;  // the style, as the report names it
    std::array<SectionShape, 6> sections;  // in kVarietySections order
};

// The shapes of one style file; `ticksPerBeat` is the catalogue's resolution.
StyleShapes ShapesOf(const std::string& name, const MidiFile& file, int ticksPerBeat);

// Share of the strokes of STANDARD and VARIATION together that only one of
// them plays: 0 for the same groove, 1 for nothing in common.
double Lift(const SectionShape& standard, const SectionShape& variation);

struct SectionVariety {
    int distinct = 0;       // different shapes among the styles that have the section
    int largestGroup = 0;   // most styles playing one shape
    std::vector<std::string> largestMembers;
    std::vector<std::vector<std::string>> shared;  // every group of two or more styles
};

struct VarietyReport {
    int styles = 0;
    std::array<SectionVariety, 6> sections;  // in kVarietySections order
    std::vector<std::pair<std::string, double>> weakLifts;  // below the asked lift, lowest first
};

VarietyReport MeasureVariety(const std::vector<StyleShapes>& styles, double minLift);

// The table of the report, one row per section, in Markdown.
std::string VarietyTable(const VarietyReport& report);

}  // namespace ritmello::content
