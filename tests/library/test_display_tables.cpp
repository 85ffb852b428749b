// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "library/DisplayTables.h"

namespace ritmello::library {
namespace {

// TempoName maps a bpm value to a tempo marking by bands. Each pair checks both ends of one band,
// so moving any bound by one fails a case. Zero, negative and 1000-or-more give an empty name, and
// 311 to 999 give "!!Aliens!!".
TEST(TempoNameTest, BoundariesOfEveryMarking) {
  const std::pair<int32_t, const char*> kCases[] = {
      {-120, ""}, {0, ""}, {1, "Larghissimo"}, {24, "Larghissimo"},
      {25, "Grave"}, {35, "Grave"}, {36, "Largo"}, {49, "Largo"},
      {50, "Lento"}, {59, "Lento"}, {60, "Larghetto"}, {65, "Larghetto"},
      {66, "Adagio"}, {70, "Adagio"}, {71, "Adagietto"}, {75, "Adagietto"},
      {76, "Andante"}, {85, "Andante"}, {86, "Andantino"}, {96, "Andantino"},
      {97, "Andante moderato"}, {109, "Andante moderato"}, {110, "Moderato"},
      {118, "Moderato"}, {119, "Allegro moderato"}, {125, "Allegro moderato"},
      {126, "Allegro"}, {167, "Allegro"}, {168, "Vivace"}, {171, "Vivace"},
      {172, "Vivacissimo"}, {176, "Vivacissimo"}, {177, "Presto"},
      {199, "Presto"}, {200, "Prestissimo"}, {310, "Prestissimo"},
      {311, "!!Aliens!!"}, {999, "!!Aliens!!"}, {1000, ""}, {INT32_MAX, ""},
      {INT32_MIN, ""}};
  // Streaming the bpm into the assertion names the failing case, since many rows share the same
  // expected name.
  for (auto [bpm, name] : kCases) EXPECT_EQ(TempoName(bpm), name) << "bpm " << bpm;
}

// PartGroupText joins a label for each set flag among the first seven, in index order, each
// followed by one space; index 7 has no label.
TEST(PartGroupTextTest, LabelsOfSetGroupsInOrder) {
  using Flags = std::array<uint8_t, 8>;
  EXPECT_EQ(PartGroupText(Flags{}), "");
  EXPECT_EQ(PartGroupText(Flags{0, 1, 0, 1, 0, 0, 0, 0}), "SN HAT ");
  const std::string all = PartGroupText(Flags{1, 1, 1, 1, 1, 1, 1, 0});
  EXPECT_EQ(all, "BD SN TOM HAT CRH PCS OTH ");
  // The seven labels have 2+2+3+3+3+3+3 = 19 characters, plus seven trailing spaces, giving 26.
  EXPECT_EQ(all.size(), 26u);
  EXPECT_EQ(PartGroupText(Flags{0, 0, 0, 0, 0, 0, 0, 1}), "");
  EXPECT_EQ(PartGroupText(Flags{1, 1, 1, 1, 1, 1, 1, 1}), all);
  // Any non-zero byte counts as set, as a byte read from a bank file may be.
  EXPECT_EQ(PartGroupText(Flags{200, 0, 0, 0, 0, 0, 7, 0}), "BD OTH ");

  // The same function also takes live atomic flags; live[7] adds nothing, so only index 2's label
  // appears.
  std::array<std::atomic<bool>, 8> live{};
  live[2] = true;
  live[7] = true;
  EXPECT_EQ(PartGroupText(live), "TOM ");
}

TEST(KitNamesTest, EmptyUntilFilledThenTabled) {
  // This is the first test of the program to touch the table.
  for (std::string_view name : KitNames) EXPECT_TRUE(name.empty());
  FillKitNames();
  const std::pair<int, const char*> kCases[] = {
      {0, "Kit Real Std 1"}, {9, "Kit Room GM"}, {10, "* UNKNOWN KIT"},
      {25, "Kit TR-808"}, {37, "Kit Fusion"}, {38, "* UNKNOWN KIT"},
      {48, "Kit Orchestra"}, {49, "* UNKNOWN KIT"}, {67, "Kit Power"},
      {68, "* UNKNOWN KIT"}, {95, "* UNKNOWN KIT"}, {96, "Rock Kit ICE"},
      {103, "El. Room Kit ICE"}, {104, "* UNKNOWN KIT"}, {127, "* UNKNOWN KIT"}};
  // Programs in the gaps between named ranges read as kUnknownKit, not as an empty name.
  for (auto [program, name] : kCases) EXPECT_EQ(KitNameOf(program), name) << program;
  int named = 0;
  // Each comparison adds 1 when true, so this counts the table entries FillKitNames named.
  for (std::string_view name : KitNames) named += name != kUnknownKit;
  EXPECT_EQ(named, 46);
  // Programs outside 0 to 127 give an empty string, which is not the unknown-kit text.
  EXPECT_EQ(KitNameOf(-1), "");
  EXPECT_EQ(KitNameOf(128), "");
}

}  // namespace
}  // namespace ritmello::library
