// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/DisplayTables.h"

#include <utility>

namespace ritmello::library {

std::array<std::string_view, kKitCount> KitNames{};

namespace {

// Program numbers not listed, such as 10..15, keep kUnknownKit after FillKitNames. All listed
// numbers are below kKitCount.
constexpr std::pair<int, std::string_view> kKits[] = {
    {0, "Kit Real Std 1"},     {1, "Kit Pop Pro"},        {2, "Kit Ambience"},
    {3, "Kit Acoustic"},       {4, "Kit Standard GM"},    {5, "Kit Multi Pro"},
    {6, "Kit Multi Pro Dry"},  {7, "Kit Real Std 2"},     {8, "Kit Real Room"},
    {9, "Kit Room GM"},        {16, "Kit Gate Power"},    {17, "Kit Power GM"},
    {18, "Kit Rock"},          {19, "Kit 80s Rock"},      {20, "Kit Rock Ultimate"},
    {24, "Kit Electronic"},    {25, "Kit TR-808"},        {26, "Kit House"},
    {27, "Kit Dance"},         {28, "Kit Analogue"},      {32, "Kit Jazz Exp"},
    {33, "Kit Live"},          {34, "Kit Quartet"},       {35, "Kit Jazz 1"},
    {36, "Kit Jazz 2"},        {37, "Kit Fusion"},        {40, "Kit Brush 1"},
    {41, "Kit Brush 2"},       {48, "Kit Orchestra"},     {50, "Kick And Snare 1"},
    {51, "Kick And Snare 2"},  {55, "Kit Vocal"},         {56, "Kit SFX 1"},
    {57, "Kit SFX 2"},         {64, "Kit Std Pro 1"},     {65, "Kit Room"},
    {66, "Kit Std Pro 2"},     {67, "Kit Power"},         {96, "Rock Kit ICE"},
    {97, "Pop Kit ICE"},       {98, "Funky Kit ICE"},     {99, "Reggae Kit ICE"},
    {100, "Trap Kit ICE"},     {101, "HipHop Kit ICE"},   {102, "Elec. Kit ICE"},
    {103, "El. Room Kit ICE"},
};

// Upper bound (inclusive) of each marking, in ascending order from 1.
constexpr std::pair<int32_t, std::string_view> kTempoNames[] = {
    {24, "Larghissimo"},       {35, "Grave"},
    {49, "Largo"},             {59, "Lento"},
    {65, "Larghetto"},         {70, "Adagio"},
    {75, "Adagietto"},         {85, "Andante"},
    {96, "Andantino"},         {109, "Andante moderato"},
    {118, "Moderato"},         {125, "Allegro moderato"},
    {167, "Allegro"},          {171, "Vivace"},
    {176, "Vivacissimo"},      {199, "Presto"},
    {310, "Prestissimo"},      {999, "!!Aliens!!"},
};

// The trailing spaces separate the labels when PartGroupText joins them.
constexpr std::array<std::string_view, 7> kGroupLabels = {
    "BD ", "SN ", "TOM ", "HAT ", "CRH ", "PCS ", "OTH "};

}  // namespace

void FillKitNames() {
  // Filling first gives the gaps their placeholder, and calling the function again gives the same
  // table.
  KitNames.fill(kUnknownKit);
  for (const auto& [program, name] : kKits) KitNames[program] = name;
}

std::string_view KitNameOf(int program) {
  // Before FillKitNames every valid index returns an empty view.
  if (program < 0 || program >= kKitCount) return {};
  return KitNames[program];
}

std::string_view TempoName(int32_t bpm) {
  if (bpm < 1) return {};
  // Returns the first marking whose upper bound is at least bpm. Example: 120 passes 118 and stops
  // at 125, giving "Allegro moderato". A bpm above 999 returns empty.
  for (const auto& [upper, name] : kTempoNames)
    if (bpm <= upper) return name;
  return {};
}

std::string_view PartGroupLabel(int group) {
  if (group < 0 || group >= static_cast<int>(kGroupLabels.size())) return {};
  return kGroupLabels[group];
}

std::string PartGroupText(const std::array<uint8_t, 8>& flags) {
  std::string text;
  // Only the seven labelled groups are read; flags[7] is ignored. Example: flags 1,0,1,0… give "BD
  // TOM ".
  for (size_t g = 0; g < kGroupLabels.size(); ++g)
    if (flags[g] != 0) text += kGroupLabels[g];
  return text;
}

std::string PartGroupText(const std::array<std::atomic<bool>, 8>& flags) {
  // Each flag is loaded on its own, then the byte version formats the copy.
  std::array<uint8_t, 8> copy{};
  for (size_t g = 0; g < copy.size(); ++g)
    copy[g] = flags[g].load(std::memory_order_relaxed) ? 1 : 0;
  return PartGroupText(copy);
}

}  // namespace ritmello::library
