// SPDX-License-Identifier: GPL-3.0-or-later
// The set list over the user banks: stepping across empty slots and banks,
// the ends, and the selection a step leaves behind.

#include <gtest/gtest.h>

#include <vector>

#include "library/Selection.h"
#include "library/SetList.h"
#include "library/StyleCatalogue.h"
#include "library/UserBanks.h"

namespace ritmello::library {
namespace {

class SetListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int b = 0; b < kUserBankCount; ++b) EmptyUserBank(b);
    SelectedBank = 0;
    SelectedUserSlot = -1;
  }
  void TearDown() override { SetUp(); }
  static void Fill(int bank, int slot, int family = 1, int index = 0) {
    UserBanks[bank].Slots[slot].Family = static_cast<uint8_t>(family);
    UserBanks[bank].Slots[slot].Index = static_cast<uint8_t>(index);
  }
};

TEST_F(SetListTest, StepsSkipEmptySlotsAndCrossBanks) {
  Fill(0, 3);
  Fill(0, 63);
  Fill(2, 0);
  Fill(3, 63);
  Fill(1, 64);          // beyond the set list's 64 slots of a bank
  Fill(1, 10, 16, 0);   // names no catalogue cell: counts as empty
  using E = SetListEntry;
  struct Case {
    std::optional<E> from;
    int direction;
    std::optional<E> to;
  };
  const Case cases[] = {
      {std::nullopt, +1, E{0, 3}},   // from outside the set list: the first entry
      {std::nullopt, -1, E{3, 63}},  // ... or the last
      {E{0, 3}, +1, E{0, 63}},
      {E{0, 63}, +1, E{2, 0}},       // over the empty bank USER 2
      {E{2, 0}, -1, E{0, 63}},
      {E{3, 63}, +1, std::nullopt},  // the end stays where it is
      {E{0, 3}, -1, std::nullopt},
      {E{0, 60}, -1, E{0, 3}},       // from an emptied slot
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SetListStep(c.from, c.direction), c.to)
        << (c.from ? c.from->bank * 100 + c.from->slot : -1) << " dir " << c.direction;
  }
}

// A page shows its eight slots in two columns running down; the tiles read
// across the rows, and so does the set list.
TEST_F(SetListTest, StepsInTheOrderTheTilesRead) {
  for (int slot : {0, 1, 2, 4, 5, 7, 8, 12}) Fill(0, slot);
  std::vector<int> order;
  for (auto e = SetListStep(std::nullopt, +1); e; e = SetListStep(e, +1)) order.push_back(e->slot);
  EXPECT_EQ(order, (std::vector<int>{0, 4, 1, 5, 2, 7, 8, 12}));
  std::vector<int> back;
  for (auto e = SetListStep(std::nullopt, -1); e; e = SetListStep(e, -1)) back.push_back(e->slot);
  EXPECT_EQ(back, (std::vector<int>{12, 8, 7, 2, 5, 1, 4, 0}));
}

TEST_F(SetListTest, SelectionIsTheCurrentEntry) {
  EXPECT_FALSE(CurrentSetListEntry());
  Fill(1, 5, 2, 7);
  const UserBankSlot slot = SelectSetListEntry({1, 5});
  EXPECT_EQ(SelectedBank.load(), 256);
  EXPECT_EQ(SelectedUserSlot.load(), 5);
  EXPECT_EQ(slot.Family, 2);
  EXPECT_EQ(slot.Index, 7);
  EXPECT_EQ(CurrentSetListEntry(), (SetListEntry{1, 5}));
  // A family bank chosen afterwards leaves the set list.
  SelectedBank = 3;
  EXPECT_FALSE(CurrentSetListEntry());
}

TEST(FamilyStep, SkipsUnusedCellsAndStopsAtTheEnds) {
  LoadCatalogue();
  const int family = 1;  // Pop
  int last = 0;
  for (int i = 0; i < kStylesPerFamily; ++i) {
    if (IsEntryInUse(CatalogueEntry(family, i))) last = i;
  }
  EXPECT_EQ(FamilyStep(family, 0, +1), 1);
  EXPECT_EQ(FamilyStep(family, 1, -1), 0);
  EXPECT_FALSE(FamilyStep(family, 0, -1));
  EXPECT_FALSE(FamilyStep(family, last, +1));
  EXPECT_FALSE(FamilyStep(255, 0, +1));
}

}  // namespace
}  // namespace ritmello::library
