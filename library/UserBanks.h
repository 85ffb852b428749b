// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The four user banks USER 1 to USER 4 (bank numbers 255 to 258), 128 slots
// each, and their files. A slot refers to a catalogue entry by family and
// index; family 255 marks an empty slot.
//
// Threads: everything here that writes runs on the GUI thread. The
// notification thread (a style change at the end of a pattern) reads a slot
// with ReadUserSlot, which never sees a half-written slot.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "library/FixedText.h"

namespace ritmello::library {

inline constexpr int kUserBankCount = 4;
inline constexpr int kSlotsPerBank = 128;
inline constexpr int kSlotFileSize = 1052;
inline constexpr int kUserBankFileSize = kSlotsPerBank * kSlotFileSize;  // 134,656
inline constexpr int kPartSwitches = 8;
inline constexpr int kFirstUserBankNumber = 255;  // "USER 1"; 258 is "USER 4"
inline constexpr uint8_t kEmptyFamily = 255;

struct UserBankSlot {
  Text256 Name;
  uint8_t Family = kEmptyFamily;
  uint8_t Index = 255;
  int32_t Tempo = 120;
  uint8_t Reserved = 255;
  std::array<uint8_t, kPartSwitches> PartMuted{};  // 0 BD .. 6 OTH, 7 unused
  Text256 ExtraFile;
};

struct UserBank {
  std::array<UserBankSlot, kSlotsPerBank> Slots;
};

// Banks 0..3. Written only by the operations below.
extern std::array<UserBank, kUserBankCount> UserBanks;

// Bank numbers 255..258 are the user banks.
constexpr bool IsUserBankNumber(int bankNumber) {
  return bankNumber >= kFirstUserBankNumber &&
         bankNumber < kFirstUserBankNumber + kUserBankCount;
}
constexpr int UserBankOfNumber(int bankNumber) {
  return bankNumber - kFirstUserBankNumber;
}

// Any thread. A slot is empty when its family is 255, and also when its
// family is above 15 or its index above 63: such a slot names no catalogue
// entry and is shown, stored into and loaded exactly like an empty one.
bool IsSlotEmpty(const UserBankSlot& slot);

// The slot's tempo as played and shown: the file's value held within the
// tempo range (the file keeps its bytes). Any thread.
inline constexpr int32_t kSlotTempoMin = 40;
inline constexpr int32_t kSlotTempoMax = 300;
int32_t SlotTempoUsed(const UserBankSlot& slot);

// Any thread. A copy of slot (bank 0..3, slot 0..127); for numbers outside
// those ranges an emptied slot.
UserBankSlot ReadUserSlot(int bank, int slot);

// Any thread. The emptied values: name "User empty", family 255, index 255, tempo 120,
// reserved 255; PartMuted and ExtraFile are left as they are.
void EmptySlot(UserBankSlot& slot);

// Any thread. The 134,656-byte file image of a bank (padding and the bytes after each
// text's zero unit written as zeros).
std::vector<uint8_t> EncodeUserBank(const UserBank& bank);
// Any thread. Reads image over bank as a raw overlay: the first image.size() bytes (at
// most 134,656) of the bank's file image replace those of bank, the rest
// keep bank's values. Texts are then terminated within their buffers.
void DecodeUserBank(std::span<const uint8_t> image, UserBank& bank);

// GUI thread, start-up. Empties all 128 slots of bank 0..3.
void EmptyUserBank(int bank);

enum class BankLoadResult { Loaded, Missing, Damaged };

// GUI thread, start-up. Reads the bank's file over the bank. A file that is
// shorter than 134,656 bytes or cannot be read is damaged: what it holds is
// loaded over the emptied slots and the file is kept as "<file>.damaged"
// (replacing an older one), never deleted. A missing file is silent.
BankLoadResult LoadUserBank(int bank);

// GUI thread. Writes the bank to its file, replacing the old file only once
// the new one is complete. On failure shows "ERROR :Cannot save users" and
// returns false; the old file and the bank in memory are unchanged.
bool SaveUserBank(int bank);

// What StoreInUserBank copies. The library does not know the player: the
// caller fills this from the player's record (CurBank, CurStyle, Bpm,
// PartMuted) and from ExtraFileRequest.
struct CurrentStyleValues {
  int32_t Family = 0;
  int32_t Index = 0;
  int32_t Bpm = 120;
  std::array<uint8_t, kPartSwitches> PartMuted{};
  std::u16string ExtraFile;
};

// GUI thread. Copies the current style into slot (bank 0..3, slot 0..127):
// the catalogue name of (Family, Index), replacing any name of the slot's
// own, family, index, Bpm, the part switches and the extra file name; then
// saves the bank. Returns false, changing nothing, for a bank or slot out of
// range or a style that is not a catalogue cell; false as well when the save
// failed (the slot then holds the new values in memory).
bool StoreInUserBank(int bank, int slot, const CurrentStyleValues& current);

// GUI thread. Attaches file (cut to 255 code units) to the style stored in
// the slot and saves the bank at once. Returns false, changing nothing, for a
// bank or slot out of range or an empty slot; false as well when the save
// failed (the slot then holds the file in memory).
bool SetUserSlotExtraFile(int bank, int slot, std::u16string_view file);

// GUI thread. Sets the slot's name, cut to 255 code units, and saves the
// bank. Returns false when the bank or slot is out of range or the save
// failed.
bool RenameUserSlot(int bank, int slot, std::u16string_view name);

}  // namespace ritmello::library
