// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The built-in style catalogue: 16 families by 64 indexes of StyleEntry,
// filled once at start-up from the compiled-in rows and constant afterwards,
// so any thread may read it without a lock once LoadCatalogue has run.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "library/FixedText.h"

namespace ritmello::library {

inline constexpr int kFamilies = 16;
inline constexpr int kStylesPerFamily = 64;
inline constexpr int kCatalogueFamiliesWithButtons = 12;  // families 0..11

struct StyleEntry {
  Text256 Name;
  Text256 TimeSig;
  Text256 FileName;  // ends in ".mid"; empty when the entry is not in use
  uint8_t Family = 0;
  uint8_t Index = 0;
  int32_t Tempo = 120;
  int32_t TicksPerBeat = 480;
  bool IsMetronome = false;
};

using StyleCatalogueGrid =
    std::array<std::array<StyleEntry, kStylesPerFamily>, kFamilies>;

// Indexed [family][index]. Written only by LoadCatalogue.
extern StyleCatalogueGrid StyleCatalogue;

// The row texts before parsing: slot family * 64 + index holds the built-in
// row of that cell, every other slot is empty. Filled by LoadCatalogue.
extern std::array<std::string_view, kFamilies * kStylesPerFamily> CatalogueRows;

// GUI thread, start-up, before audio starts. Sets every cell to its defaults
// ("empty", no file, "4/4", 120, 480, not a metronome, Family/Index = its
// coordinates), then places the 268 built-in rows.
void LoadCatalogue();

// Any thread. True for family 0..15 and index 0..63.
constexpr bool IsCatalogueCell(int family, int index) {
  return family >= 0 && family < kFamilies && index >= 0 &&
         index < kStylesPerFamily;
}

// Any thread, after LoadCatalogue. The entry of a cell; outside the grid the
// answer is a constant entry not in use ("empty", no file, family and index
// 255), so a bad number never indexes the grid.
const StyleEntry& CatalogueEntry(int family, int index);

// An entry is in use when it names a file.
bool IsEntryInUse(const StyleEntry& entry);

// The meter shown to the musician: the one the style's name gives ("12/8
// Slow", "Jazz 5/4"), else its time signature. A name's meter wins because
// the time signature counts the beats the player lights, and "12/8 Slow" is
// written in four dotted-quarter beats, listed "4/4". Any thread.
std::u16string MeterText(const StyleEntry& entry);

// The caption of family 0..11 ("Metronome" ... "World"); empty otherwise.
std::string_view FamilyName(int family);

// The compiled-in row texts (UTF-8), in family and index order:
// "name,file,timesig,family,index,tempo,resolution,metronome".
std::span<const std::string_view> BuiltInRows();

// Places one row text into grid, by the row's own family and index fields.
// Returns false, leaving grid unchanged, for a row that is not eight fields
// of the right kinds or names a cell outside the grid.
bool ApplyCatalogueRow(StyleCatalogueGrid& grid, std::string_view row);

// Sets every cell of grid to its defaults.
void ResetCatalogue(StyleCatalogueGrid& grid);

}  // namespace ritmello::library
