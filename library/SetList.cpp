// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/SetList.h"

#include "library/Selection.h"
#include "library/StyleCatalogue.h"
#include "library/UserBanks.h"

namespace ritmello::library {

namespace {

// Set-list positions run through every slot of every user bank, bank by bank.
constexpr int kEntries = kUserBankCount * kSetListSlotsPerBank;

// The style browser shows a page of eight slots as two columns of four, the
// slots running down the columns; a musician reads the tiles across the rows.
// Positions count in that reading order.
constexpr int kTilesPerPage = 8;
constexpr int kTileRows = 4;

// Reading position 1, the second tile of the top row, gives k = 1 and so slot 4, the top of the
// second column; position 2 gives slot 1.
int SlotOfReading(int reading) {
  const int page = reading / kTilesPerPage;
  const int k = reading % kTilesPerPage;
  return page * kTilesPerPage + (k % 2) * kTileRows + k / 2;
}

// This is the inverse of SlotOfReading: slot 5 gives (5%4)*2 + 5/4 = 3, and SlotOfReading(3) gives
// slot 5 back.
int ReadingOfSlot(int slot) {
  const int page = slot / kTilesPerPage;
  const int tag = slot % kTilesPerPage;
  return page * kTilesPerPage + (tag % kTileRows) * 2 + tag / kTileRows;
}

int Position(const SetListEntry& e) { return e.bank * kSetListSlotsPerBank + ReadingOfSlot(e.slot); }

SetListEntry EntryAt(int position) {
  return {position / kSetListSlotsPerBank, SlotOfReading(position % kSetListSlotsPerBank)};
}

bool Filled(int position) {
  const SetListEntry e = EntryAt(position);
  return !IsSlotEmpty(UserBanks[e.bank].Slots[e.slot]);
}

}  // namespace

std::optional<SetListEntry> SetListStep(std::optional<SetListEntry> from, int direction) {
  const int step = direction < 0 ? -1 : 1;
  // Without a start entry, p begins one outside the range, so the first step lands on the first or
  // the last position.
  int p = from ? Position(*from) : (step > 0 ? -1 : kEntries);
  // The walk does not wrap around; past either end it gives nullopt.
  for (p += step; p >= 0 && p < kEntries; p += step) {
    if (Filled(p)) return EntryAt(p);
  }
  return std::nullopt;
}

std::optional<SetListEntry> CurrentSetListEntry() {
  const int bank = SelectedBank.load();
  const int slot = SelectedUserSlot.load();
  // A catalogue family or a slot outside the bank gives no set-list entry.
  if (!IsUserBankNumber(bank) || slot < 0 || slot >= kSetListSlotsPerBank) return std::nullopt;
  return SetListEntry{UserBankOfNumber(bank), slot};
}

UserBankSlot SelectSetListEntry(const SetListEntry& entry) {
  // The selection is stored before the slot is read, so readers of SelectedBank and
  // SelectedUserSlot see the new entry.
  SelectedBank = kFirstUserBankNumber + entry.bank;
  SelectedUserSlot = entry.slot;
  return ReadUserSlot(entry.bank, entry.slot);
}

std::optional<int> FamilyStep(int family, int index, int direction) {
  const int step = direction < 0 ? -1 : 1;
  // Only the family is checked; index may lie outside the family (index -1 with a forward step
  // finds the first entry in use).
  if (!IsCatalogueCell(family, 0)) return std::nullopt;
  for (int i = index + step; i >= 0 && i < kStylesPerFamily; i += step) {
    if (IsEntryInUse(CatalogueEntry(family, i))) return i;
  }
  return std::nullopt;
}

}  // namespace ritmello::library
