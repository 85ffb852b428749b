// SPDX-License-Identifier: GPL-3.0-or-later
// The style notation: parsing a readable style source into the notes of each
// section. The notation is described in styles/NOTATION.md.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/stylec/StyleCatalogueInfo.h"

namespace ritmello::content {

struct DrumNote {
    int tick = 0;
    int key = 0;
    int velocity = 0;
};

enum class SectionId { Standard, Variation, Intro, End, Fill, Percs };
constexpr int kSectionCount = 6;

// MIDI channel of each section, numbered from 0.
constexpr std::array<int, kSectionCount> kSectionChannels{0, 1, 4, 6, 8, 10};
constexpr std::array<const char*, kSectionCount> kSectionNames{"STANDARD", "VARIATION", "INTRO", "END", "FILL", "PERCS"};

struct CompiledStyle {
    CatalogueStyle entry;   // the catalogue row the source builds
    int beats = 4;          // PatternBeats
    int kit = -1;           // program on channel 0, -1 for none
    std::array<std::vector<DrumNote>, kSectionCount> sections;
    int PatternTicks() const { return beats * entry.ticksPerBeat; }
};

// A fault in a source, with the file and line it was found on.
class SourceError : public std::runtime_error {
public:
    SourceError(const std::string& file, int line, const std::string& message);
    std::string file;
    int line;
};

struct SourceEnv {
    std::function<std::optional<CatalogueStyle>(const std::string& fileName)> lookup = FindByFile;
    // Reads an included file; the path is already resolved against the includer.
    std::function<std::string(const std::string& path)> readFile;
};

CompiledStyle ParseStyle(const std::string& text, const std::string& sourcePath, const SourceEnv& env);

// The drum key of an instrument name of the notation ("BD", "SN", "HH"...), or
// a plain key number "K38"; nullopt when unknown.
std::optional<int> DrumKey(const std::string& name);

// Reads a velocity letter of a grid; nullopt for a rest.
std::optional<int> StepVelocity(char c);

}  // namespace ritmello::content
