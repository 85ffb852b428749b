// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: a user bank file image of any bytes, read over an empty
// bank and every slot used as the browser and the player use it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "library/DisplayTables.h"
#include "library/FixedText.h"
#include "library/StyleCatalogue.h"
#include "library/UserBanks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ritmello::library;
  static const bool loaded = (LoadCatalogue(), true);
  (void)loaded;
  auto bank = std::make_unique<UserBank>();
  for (UserBankSlot& slot : bank->Slots) EmptySlot(slot);
  DecodeUserBank({data, size}, *bank);
  for (const UserBankSlot& slot : bank->Slots) {
    const int32_t tempo = SlotTempoUsed(slot);
    if (tempo < kSlotTempoMin || tempo > kSlotTempoMax) std::abort();
    // A slot that is not empty names a catalogue cell.
    if (!IsSlotEmpty(slot)) (void)CatalogueEntry(slot.Family, slot.Index);
    (void)ToUtf8(slot.Name);
    (void)ToUtf8(slot.ExtraFile);
    (void)PartGroupText(slot.PartMuted);
  }
  return 0;
}
