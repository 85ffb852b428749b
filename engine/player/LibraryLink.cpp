// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/LibraryLink.h"

#include "engine/player/Player.h"
#include "library/AppSettings.h"
#include "library/DisplayTables.h"
#include "library/Selection.h"
#include "library/StyleCatalogue.h"
#include "library/UserBanks.h"

namespace ritmello::engine {

EntryInfo CatalogueEntry(int32_t family, int32_t index) {
  const library::StyleEntry& e = library::CatalogueEntry(family, index);
  EntryInfo info;
  info.fileName = library::ToUtf8(e.FileName);
  info.timeSig = library::ToUtf8(e.TimeSig);
  info.family = e.Family;
  info.tempo = e.Tempo;
  info.ticksPerBeat = e.TicksPerBeat;
  info.isMetronome = e.IsMetronome;
  return info;
}

SlotInfo CurrentUserSlot() {
  SlotInfo info;
  const int32_t bankNumber = library::SelectedBank.load(std::memory_order_relaxed);
  const int32_t slot = library::SelectedUserSlot.load(std::memory_order_relaxed);
  // With no slot selected, or a selected bank that is not a user bank, the defaults come back:
  // bank -1, slot -1, tempo 0, no part muted.
  if (slot == -1 || !library::IsUserBankNumber(bankNumber)) return info;
  const library::UserBankSlot s = library::ReadUserSlot(library::UserBankOfNumber(bankNumber), slot);
  info.bank = library::UserBankOfNumber(bankNumber);
  info.slot = slot;
  info.tempo = library::SlotTempoUsed(s);
  // All eight stored part switches are copied, including group 7, which is stored only.
  for (int i = 0; i < 8; ++i) info.partMuted[i] = s.PartMuted[i] != 0;
  return info;
}

int32_t EffectsMode() { return library::EffectsModeUsed(); }
uint32_t AccStepBpm() { return library::AccStepBpmUsed(); }
uint32_t AccEveryBars() { return library::AccEveryBarsUsed(); }

std::string LoadedStyleName() {
  // The cell packs family × 64 + index; for example, cell 130 reads family 2, index 2.
  const int32_t cell = PlayerState.LoadedCell.load(std::memory_order_relaxed);
  // Before the first load the cell is -1 and the name is empty.
  if (cell < 0) return {};
  return library::ToUtf8(library::CatalogueEntry(cell / 64, cell % 64).Name);
}

std::string LoadedStyleTimeSig() {
  const int32_t cell = PlayerState.LoadedCell.load(std::memory_order_relaxed);
  // Before the first load the meter is "4/4", which gives MakeCountIn four beats per bar.
  if (cell < 0) return "4/4";
  return library::ToUtf8(library::CatalogueEntry(cell / 64, cell % 64).TimeSig);
}

std::string CurrentKitName() {
  const int32_t program = PlayerState.KitProgram.load(std::memory_order_relaxed);
  // A program below 0 means the style has chosen no kit yet, shown as "-".
  if (program < 0) return "-";
  return std::string(library::KitNameOf(program));
}

}  // namespace ritmello::engine
