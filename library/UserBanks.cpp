// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/UserBanks.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>

#include "library/Bytes.h"
#include "library/DataFolder.h"
#include "library/FileIO.h"
#include "library/Messages.h"
#include "library/StyleCatalogue.h"
#include "services/log/DiagnosticLog.h"

namespace ritmello::library {

// The four banks in memory; LoadUserBank fills them from the files and SaveUserBank writes them
// back.
std::array<UserBank, kUserBankCount> UserBanks;

namespace {

// Slot layout of the bank file.
constexpr size_t kNameAt = 0;
// Byte offsets within one slot's kSlotFileSize bytes. Bytes 514 and 515 and any bytes EncodeSlot
// does not write stay zero in the fresh image EncodeUserBank makes.
constexpr size_t kFamilyAt = 512;
constexpr size_t kIndexAt = 513;
constexpr size_t kTempoAt = 516;
constexpr size_t kReservedAt = 520;
constexpr size_t kPartsAt = 521;
constexpr size_t kExtraAt = 540;

// Taken by every writer of UserBanks and by ReadUserSlot, so that the
// notification thread never copies a slot while the GUI thread changes it.
std::mutex gBankLock;

bool ValidBank(int bank) { return bank >= 0 && bank < kUserBankCount; }
bool ValidSlot(int slot) { return slot >= 0 && slot < kSlotsPerBank; }

// Little-endian, two bytes per unit, only for the units TextView gives; later bytes are left as
// they were, zero in a fresh image.
void PutText(uint8_t* at, const Text256& text) {
  const std::u16string_view view = TextView(text);
  for (size_t i = 0; i < view.size(); ++i) {
    at[2 * i] = static_cast<uint8_t>(view[i]);
    at[2 * i + 1] = static_cast<uint8_t>(view[i] >> 8);
  }
}

// Reads every unit of the fixed-size text, then calls TerminateText on it.
void GetText(const uint8_t* at, Text256& text) {
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(at[2 * i] | at[2 * i + 1] << 8);
  TerminateText(text);
}

void EncodeSlot(const UserBankSlot& slot, uint8_t* at) {
  PutText(at + kNameAt, slot.Name);
  at[kFamilyAt] = slot.Family;
  at[kIndexAt] = slot.Index;
  PutI32(at + kTempoAt, slot.Tempo);
  at[kReservedAt] = slot.Reserved;
  std::copy(slot.PartMuted.begin(), slot.PartMuted.end(), at + kPartsAt);
  PutText(at + kExtraAt, slot.ExtraFile);
}

void DecodeSlot(const uint8_t* at, UserBankSlot& slot) {
  GetText(at + kNameAt, slot.Name);
  slot.Family = at[kFamilyAt];
  slot.Index = at[kIndexAt];
  slot.Tempo = GetI32(at + kTempoAt);
  slot.Reserved = at[kReservedAt];
  std::copy_n(at + kPartsAt, kPartSwitches, slot.PartMuted.begin());
  GetText(at + kExtraAt, slot.ExtraFile);
}

}  // namespace

// A slot is empty by the kEmptyFamily marker or by any family and index outside the catalogue
// grid, so a damaged slot with family 40 reads as empty.
bool IsSlotEmpty(const UserBankSlot& slot) {
  return slot.Family == kEmptyFamily || !IsCatalogueCell(slot.Family, slot.Index);
}

// A stored tempo of 20 is used as kSlotTempoMin; one of 999 as kSlotTempoMax.
int32_t SlotTempoUsed(const UserBankSlot& slot) {
  return std::clamp(slot.Tempo, kSlotTempoMin, kSlotTempoMax);
}

UserBankSlot ReadUserSlot(int bank, int slot) {
  // A bank or slot out of range gets a freshly emptied slot rather than indexing the array;
  // otherwise a copy is taken under the lock.
  if (!ValidBank(bank) || !ValidSlot(slot)) {
    UserBankSlot empty;
    EmptySlot(empty);
    return empty;
  }
  std::lock_guard lock(gBankLock);
  return UserBanks[bank].Slots[slot];
}

// PartMuted and ExtraFile keep whatever they held.
void EmptySlot(UserBankSlot& slot) {
  SetText(slot.Name, std::u16string_view(u"User empty"));
  slot.Family = kEmptyFamily;
  slot.Index = 255;
  slot.Tempo = 120;
  slot.Reserved = 255;
}

std::vector<uint8_t> EncodeUserBank(const UserBank& bank) {
  std::vector<uint8_t> image(kUserBankFileSize, 0);
  for (int s = 0; s < kSlotsPerBank; ++s)
    EncodeSlot(bank.Slots[s], image.data() + size_t(s) * kSlotFileSize);
  return image;
}

// Starts from the bank's own encoding and lays the bytes read over it, so a short file keeps the
// bank's current values past its end. Example: a 1000-byte file replaces only the first 1000 bytes
// of the image.
void DecodeUserBank(std::span<const uint8_t> image, UserBank& bank) {
  std::vector<uint8_t> whole = EncodeUserBank(bank);
  const size_t n = std::min(image.size(), whole.size());
  std::copy_n(image.begin(), n, whole.begin());
  for (int s = 0; s < kSlotsPerBank; ++s)
    DecodeSlot(whole.data() + size_t(s) * kSlotFileSize, bank.Slots[s]);
}

void EmptyUserBank(int bank) {
  if (!ValidBank(bank)) return;
  std::lock_guard lock(gBankLock);
  for (UserBankSlot& slot : UserBanks[bank].Slots) EmptySlot(slot);
}

// A missing file leaves the bank untouched. Anything else is decoded into a copy and swapped in
// under the lock, so the notification thread never reads a half-decoded bank; a short read or a
// non-file still overlays what was read, keeps a copy aside and reports Damaged.
BankLoadResult LoadUserBank(int bank) {
  if (!ValidBank(bank)) return BankLoadResult::Missing;
  const std::filesystem::path& path = UserBankFilePaths[bank];
  std::vector<uint8_t> bytes;
  const ReadStatus status = ReadFilePrefix(path, kUserBankFileSize, bytes);
  if (status == ReadStatus::Missing) return BankLoadResult::Missing;

  auto loaded = std::make_unique<UserBank>(UserBanks[bank]);
  DecodeUserBank(bytes, *loaded);
  {
    std::lock_guard lock(gBankLock);
    UserBanks[bank] = *loaded;
  }
  if (status == ReadStatus::Ok && bytes.size() == size_t(kUserBankFileSize))
    return BankLoadResult::Loaded;
  if (status == ReadStatus::NotAFile)
    LogTagged("User bank is not a regular file (FIFO, device or folder)", path.string());
  else
    LogInt("User bank file damaged, bytes read", static_cast<int32_t>(bytes.size()));
  LogTagged("User bank", KeepDamagedFile(path, bytes, kDamagedSuffix));
  return BankLoadResult::Damaged;
}

// On failure the file is left as it was, the reason is logged and kCannotSaveUsers is shown.
bool SaveUserBank(int bank) {
  if (!ValidBank(bank)) return false;
  const std::vector<uint8_t> image = EncodeUserBank(UserBanks[bank]);
  std::string reason;
  if (WriteFileAtomically(UserBankFilePaths[bank], image, &reason)) return true;
  LogTagged("User bank not saved", reason);
  ShowMessage(kCannotSaveUsers);
  return false;
}

// The name comes from the catalogue entry, parts are made 0 or 1, and Reserved is left as it was.
// The lock is released before SaveUserBank; the memory stays changed even when saving fails.
bool StoreInUserBank(int bank, int slot, const CurrentStyleValues& current) {
  if (!ValidBank(bank) || !ValidSlot(slot) ||
      !IsCatalogueCell(current.Family, current.Index))
    return false;
  const StyleEntry& entry = CatalogueEntry(current.Family, current.Index);
  {
    std::lock_guard lock(gBankLock);
    UserBankSlot& target = UserBanks[bank].Slots[slot];
    target.Name = entry.Name;
    target.Family = static_cast<uint8_t>(current.Family);
    target.Index = static_cast<uint8_t>(current.Index);
    target.Tempo = current.Bpm;
    for (int p = 0; p < kPartSwitches; ++p)
      target.PartMuted[p] = current.PartMuted[p] != 0 ? 1 : 0;
    SetText(target.ExtraFile, std::u16string_view(current.ExtraFile));
  }
  return SaveUserBank(bank);
}

// An empty slot refuses an extra file.
bool SetUserSlotExtraFile(int bank, int slot, std::u16string_view file) {
  if (!ValidBank(bank) || !ValidSlot(slot)) return false;
  {
    std::lock_guard lock(gBankLock);
    UserBankSlot& target = UserBanks[bank].Slots[slot];
    if (IsSlotEmpty(target)) return false;
    SetText(target.ExtraFile, file);
  }
  return SaveUserBank(bank);
}

// Unlike SetUserSlotExtraFile, this renames even an empty slot.
bool RenameUserSlot(int bank, int slot, std::u16string_view name) {
  if (!ValidBank(bank) || !ValidSlot(slot)) return false;
  {
    std::lock_guard lock(gBankLock);
    SetText(UserBanks[bank].Slots[slot].Name, name);
  }
  return SaveUserBank(bank);
}

}  // namespace ritmello::library
