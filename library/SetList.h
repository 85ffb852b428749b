// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bank set list, for when no set list of songs is chosen: the first 64
// slots of USER 1 to USER 4, in the order the style browser's tiles read
// (across the rows of each page of eight: slots 1, 5, 2, 6, 3, 7, 4, 8).
// Stepping passes over empty slots and goes on into the next (or previous)
// bank; at either end it stays where it is.
//
// GUI thread (it reads the user banks, which only the GUI thread writes).

#include <optional>

#include "library/UserBanks.h"

namespace ritmello::library {

inline constexpr int kSetListSlotsPerBank = 64;

struct SetListEntry {
  int bank = 0;  // user bank 0..3
  int slot = 0;  // 0..63
  bool operator==(const SetListEntry&) const = default;
};

// The entry after (direction +1) or before (-1) `from`, skipping empty slots;
// none when there is no such entry. Without `from` (the current style came
// from no user bank) +1 gives the first entry and -1 the last.
std::optional<SetListEntry> SetListStep(std::optional<SetListEntry> from, int direction);

// The set-list entry the current selection stands on: the user-bank slot the
// current style came from (SelectedBank, SelectedUserSlot), if it lies in
// the set list.
std::optional<SetListEntry> CurrentSetListEntry();

// Makes entry the selection (SelectedBank, SelectedUserSlot), as a pick in
// the style browser does, and returns its slot, whose Family and Index are
// the style to apply.
UserBankSlot SelectSetListEntry(const SetListEntry& entry);

// The catalogue style after (+1) or before (-1) index in family, skipping
// unused cells; none at either end of the family.
std::optional<int> FamilyStep(int family, int index, int direction);

}  // namespace ritmello::library
