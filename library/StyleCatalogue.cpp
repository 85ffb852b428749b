// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/StyleCatalogue.h"

#include <charconv>
#include <vector>

namespace ritmello::library {

// Constructed before defaultsAtStart because it is defined earlier in this file, so that object's
// constructor can reset it during static initialization.
StyleCatalogueGrid StyleCatalogue{};
std::array<std::string_view, kFamilies * kStylesPerFamily> CatalogueRows{};

namespace {

// Only families 0..11 have captions; FamilyName gives an empty view for the rest.
constexpr std::array<std::string_view, kCatalogueFamiliesWithButtons>
    kFamilyNames = {"Metronome", "Pop",          "Rock",     "Jazz",
                    "Latin",     "Ballad",       "Rhytm and blues",
                    "Ballroom",  "Country",      "Traditional",
                    "Dance",     "World"};

// An empty FileName makes the cell read as not in use; Family and Index are the cell's own
// coordinates.
void SetDefaults(StyleEntry& entry, int family, int index) {
  SetText(entry.Name, std::u16string_view(u"empty"));
  SetText(entry.TimeSig, std::u16string_view(u"4/4"));
  SetText(entry.FileName, std::u16string_view());
  entry.Family = static_cast<uint8_t>(family);
  entry.Index = static_cast<uint8_t>(index);
  entry.Tempo = 120;
  entry.TicksPerBeat = 480;
  entry.IsMetronome = false;
}

StyleEntry MakeOutsideEntry() {
  StyleEntry entry;
  SetDefaults(entry, 255, 255);
  return entry;
}

// Built once during static initialization; family and index 255 lie outside the grid, and
// CatalogueEntry hands it out for any bad coordinates.
const StyleEntry kOutsideEntry = MakeOutsideEntry();

// Splits at every comma with no quoting, so a name holding a comma gives more than eight fields
// and the row is refused. Empty fields stay: "a,,b" gives three fields.
std::vector<std::string_view> SplitFields(std::string_view row) {
  std::vector<std::string_view> fields;
  size_t start = 0;
  for (;;) {
    const size_t comma = row.find(',', start);
    if (comma == std::string_view::npos) {
      fields.push_back(row.substr(start));
      return fields;
    }
    fields.push_back(row.substr(start, comma - start));
    start = comma + 1;
  }
}

// A decimal whole number filling the whole field.
bool ParseNumber(std::string_view field, int32_t& value) {
  // from_chars accepts a leading minus but no plus sign or spaces; ptr == end refuses trailing
  // text such as "120bpm".
  const char* end = field.data() + field.size();
  const auto [ptr, ec] = std::from_chars(field.data(), end, value);
  return ec == std::errc() && ptr == end && !field.empty();
}

}  // namespace

void ResetCatalogue(StyleCatalogueGrid& grid) {
  for (int f = 0; f < kFamilies; ++f)
    for (int i = 0; i < kStylesPerFamily; ++i) SetDefaults(grid[f][i], f, i);
}

bool ApplyCatalogueRow(StyleCatalogueGrid& grid, std::string_view row) {
  const auto fields = SplitFields(row);
  // Every check comes before the first write, so a refused row leaves grid as it was. Tempo and
  // resolution get no range check.
  if (fields.size() != 8) return false;
  int32_t family = 0, index = 0, tempo = 0, resolution = 0;
  if (!ParseNumber(fields[3], family) || !ParseNumber(fields[4], index) ||
      !ParseNumber(fields[5], tempo) || !ParseNumber(fields[6], resolution))
    return false;
  if (!IsCatalogueCell(family, index)) return false;
  if (fields[7] != "0" && fields[7] != "1") return false;

  StyleEntry& entry = grid[family][index];
  SetText(entry.Name, fields[0]);
  SetText(entry.FileName, fields[1]);
  SetText(entry.TimeSig, fields[2]);
  entry.Family = static_cast<uint8_t>(family);
  entry.Index = static_cast<uint8_t>(index);
  entry.Tempo = tempo;
  entry.TicksPerBeat = resolution;
  entry.IsMetronome = fields[7] == "1";
  return true;
}

// Two passes: each row that names a valid cell is first placed in that cell's slot of
// CatalogueRows, so a later row for the same cell replaces an earlier one; the rows are then
// applied in cell order. A row that names a valid cell but fails ApplyCatalogueRow stays in
// CatalogueRows while its cell keeps the defaults.
void LoadCatalogue() {
  ResetCatalogue(StyleCatalogue);
  CatalogueRows.fill({});
  for (std::string_view row : BuiltInRows()) {
    const auto fields = SplitFields(row);
    int32_t family = -1, index = -1;
    if (fields.size() == 8 && ParseNumber(fields[3], family) &&
        ParseNumber(fields[4], index) && IsCatalogueCell(family, index))
      CatalogueRows[family * kStylesPerFamily + index] = row;
  }
  for (std::string_view row : CatalogueRows)
    if (!row.empty()) ApplyCatalogueRow(StyleCatalogue, row);
}

const StyleEntry& CatalogueEntry(int family, int index) {
  if (!IsCatalogueCell(family, index)) return kOutsideEntry;
  return StyleCatalogue[family][index];
}

// Only FileName decides; the "empty" name of defaults plays no part.
bool IsEntryInUse(const StyleEntry& entry) { return !TextIsEmpty(entry.FileName); }

std::u16string MeterText(const StyleEntry& entry) {
  const std::u16string_view name = TextView(entry.Name);
  const auto digit = [](char16_t c) { return c >= u'0' && c <= u'9'; };
  // A word of digits, "/" and digits.
  size_t start = 0;
  // Words are split at single spaces, so a double space gives an empty word with no slash.
  // Examples: "Jazz 5/4" gives "5/4"; "Rock 4/" has no digit after the slash and "1/2/3" has a
  // second slash, so both fall back to TimeSig.
  while (start < name.size()) {
    size_t end = name.find(u' ', start);
    if (end == std::u16string_view::npos) end = name.size();
    const std::u16string_view word = name.substr(start, end - start);
    const size_t slash = word.find(u'/');
    if (slash != std::u16string_view::npos && slash > 0 && slash + 1 < word.size()) {
      bool meter = true;
      for (size_t i = 0; i < word.size(); ++i) meter = meter && (i == slash || digit(word[i]));
      if (meter) return std::u16string(word);
    }
    start = end + 1;
  }
  return std::u16string(TextView(entry.TimeSig));
}

std::string_view FamilyName(int family) {
  if (family < 0 || family >= kCatalogueFamiliesWithButtons) return {};
  return kFamilyNames[family];
}

}  // namespace ritmello::library

namespace ritmello::library {
namespace {
// Before LoadCatalogue every cell already reads as its defaults.
struct DefaultsAtStart {
  // Runs during static initialization, before anything calls LoadCatalogue.
  DefaultsAtStart() { ResetCatalogue(StyleCatalogue); }
} defaultsAtStart;
}  // namespace
}  // namespace ritmello::library
