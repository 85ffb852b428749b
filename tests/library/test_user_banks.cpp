// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include <atomic>
#include <random>
#include <thread>

#include "LibraryTestSupport.h"

namespace ritmello::library::testing {
namespace {

// Bytes per slot. A bank is 128 slots: 128 × 1052 = 134656.
constexpr size_t kSlot = 1052;
constexpr size_t kBank = 134656;

// The defaults are the emptied-slot values that MissingFileLeavesTheBankEmptyAndSilent checks:
// "User empty", family and index 255, tempo 120, reserved 255, parts all zero, no extra file.
struct SlotFixture {
  std::u16string name = u"User empty";
  uint8_t family = 255, index = 255;
  int32_t tempo = 120;
  uint8_t reserved = 255;
  std::array<uint8_t, 8> parts{};
  std::u16string extra;
};

// Writes one slot by its offsets; padding and the bytes after each zero unit
// get fill, which the loader must ignore.
void PutSlot(std::vector<uint8_t>& image, int slot, const SlotFixture& s, uint8_t fill) {
  // Slot layout by offset: the name as UTF-16 units from 0 to 511, family at 512, index at 513, a
  // 32-bit tempo at 516, reserved at 520, eight part bytes at 521..528, and the extra file as
  // UTF-16 from 540 up to the slot's end at 1052. The whole slot is filled first, so padding
  // carries the fill byte. A zero unit is written only for texts shorter than 256 units; a
  // 256-unit text fills its field with no terminator.
  const size_t at = size_t(slot) * kSlot;
  std::fill(image.begin() + at, image.begin() + at + kSlot, fill);
  PutUtf16(image, at, s.name);
  if (s.name.size() < 256) PutUtf16(image, at + 2 * s.name.size(), std::u16string(1, 0));
  image[at + 512] = s.family;
  image[at + 513] = s.index;
  Put32(image, at + 516, static_cast<uint32_t>(s.tempo));
  image[at + 520] = s.reserved;
  std::copy(s.parts.begin(), s.parts.end(), image.begin() + at + 521);
  PutUtf16(image, at + 540, s.extra);
  if (s.extra.size() < 256) PutUtf16(image, at + 540 + 2 * s.extra.size(), std::u16string(1, 0));
}

// A whole bank of emptied slots with fill in the insignificant bytes.
std::vector<uint8_t> EmptyBankImage(uint8_t fill) {
  // All 128 slots get the emptied values, so only the slots a test writes afterwards differ.
  std::vector<uint8_t> image(kBank);
  for (int s = 0; s < 128; ++s) PutSlot(image, s, SlotFixture{}, fill);
  return image;
}

// kFirst has a mixed part pattern and an extra-file path. kLast tests the bank's final slot, with
// reserved 7 instead of 255, every part muted and no extra file.
const SlotFixture kFirst{u"Mio Pop", 1, 0, 132, 255, {0, 1, 0, 1, 0, 0, 0, 0},
                         u"/home/me/lead sheet.pdf"};
const SlotFixture kLast{u"Fine", 11, 29, 100, 7, {1, 1, 1, 1, 1, 1, 1, 1}, u""};

std::vector<uint8_t> FixtureBank() {
  // Fill 0xEE puts nonzero bytes in every insignificant place, so a loader that read padding or
  // bytes past a zero unit would get different texts.
  std::vector<uint8_t> image = EmptyBankImage(0xEE);
  PutSlot(image, 0, kFirst, 0xEE);
  PutSlot(image, 127, kLast, 0xEE);
  return image;
}

// Reserved is not compared here. Tests that care check it directly.
void ExpectSlot(const UserBankSlot& slot, const SlotFixture& s) {
  EXPECT_EQ(TextView(slot.Name), s.name);
  EXPECT_EQ(slot.Family, s.family);
  EXPECT_EQ(slot.Index, s.index);
  EXPECT_EQ(slot.Tempo, s.tempo);
  EXPECT_EQ(slot.PartMuted, s.parts);
  EXPECT_EQ(TextView(slot.ExtraFile), s.extra);
}

// The path a bank file is renamed to when a load finds it damaged.
fs::path Damaged(int bank) {
  fs::path p = UserBankFilePaths[bank];
  p += ".damaged";
  return p;
}

using UserBankTest = LibraryTest;

// A whole, well-formed file loads as Loaded. It stays in place and no message is shown.
TEST_F(UserBankTest, FileWrittenByOffsetsLoadsEverySlot) {
  WriteBytes(UserBankFilePaths[0], FixtureBank());
  EXPECT_EQ(LoadUserBank(0), BankLoadResult::Loaded);
  ExpectSlot(UserBanks[0].Slots[0], kFirst);
  ExpectSlot(UserBanks[0].Slots[127], kLast);
  EXPECT_EQ(UserBanks[0].Slots[127].Reserved, 7);
  for (int s = 1; s < 127; ++s) EXPECT_TRUE(IsSlotEmpty(UserBanks[0].Slots[s])) << s;
  EXPECT_FALSE(IsSlotEmpty(UserBanks[0].Slots[0]));
  EXPECT_TRUE(fs::exists(UserBankFilePaths[0]));
  EXPECT_TRUE(sink_.shown.empty());
}

// The store example: "16 Beat 1" at 132 BPM with SN and HAT off into USER 2
// slot 5. The file is compared with one built by its offsets.
TEST_F(UserBankTest, StoreWritesTheOffsetLayout) {
  // Stores family 1 index 0 into the second bank. The slot's name comes from the catalogue, not
  // from anything passed in.
  CurrentStyleValues current;
  current.Family = 1;
  current.Index = 0;
  current.Bpm = 132;
  current.PartMuted = {0, 1, 0, 1, 0, 0, 0, 0};
  current.ExtraFile = u"/home/me/chords.png";
  ASSERT_TRUE(StoreInUserBank(1, 5, current));

  // The expected file is the offset layout with zero padding and every other slot emptied. Bank
  // index 1 is the file "userbank2.ini", and no other file is left in the folder.
  std::vector<uint8_t> expected = EmptyBankImage(0);
  PutSlot(expected, 5,
          {u"16 Beat 1", 1, 0, 132, 255, {0, 1, 0, 1, 0, 0, 0, 0}, u"/home/me/chords.png"}, 0);
  EXPECT_EQ(ReadBytes(folder_ / "userbank2.ini"), expected);
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"userbank2.ini"});
  EXPECT_TRUE(sink_.shown.empty());
}

// Loads, saves, empties and loads again. Both fixture slots survive, and the saved bytes match an
// image built with fill 0, so the 0xEE padding is gone.
TEST_F(UserBankTest, SavedFileLoadsBackUnchanged) {
  WriteBytes(UserBankFilePaths[3], FixtureBank());
  ASSERT_EQ(LoadUserBank(3), BankLoadResult::Loaded);
  ASSERT_TRUE(SaveUserBank(3));
  EmptyUserBank(3);
  ASSERT_EQ(LoadUserBank(3), BankLoadResult::Loaded);
  ExpectSlot(UserBanks[3].Slots[0], kFirst);
  ExpectSlot(UserBanks[3].Slots[127], kLast);
  // The insignificant bytes are written as zeros.
  std::vector<uint8_t> expected = EmptyBankImage(0);
  PutSlot(expected, 0, kFirst, 0);
  PutSlot(expected, 127, kLast, 0);
  EXPECT_EQ(ReadBytes(UserBankFilePaths[3]), expected);
}

// A missing file gives every slot the emptied values. No file is created and no message is shown.
TEST_F(UserBankTest, MissingFileLeavesTheBankEmptyAndSilent) {
  EXPECT_EQ(LoadUserBank(2), BankLoadResult::Missing);
  for (const UserBankSlot& slot : UserBanks[2].Slots) {
    EXPECT_TRUE(TextEquals(slot.Name, std::string_view("User empty")));
    EXPECT_EQ(slot.Family, 255);
    EXPECT_EQ(slot.Index, 255);
    EXPECT_EQ(slot.Tempo, 120);
    EXPECT_EQ(slot.Reserved, 255);
  }
  EXPECT_TRUE(FilesIn(folder_).empty());
  EXPECT_TRUE(sink_.shown.empty());
}

// Short files load what they hold over the emptied slots and are kept as
// ".damaged"; a longer file loads its first 134,656 bytes.
TEST_F(UserBankTest, FileLengths) {
  const struct {
    size_t length;
    BankLoadResult result;
    bool firstTaken, lastTaken;
  } kCases[] = {
      {0, BankLoadResult::Damaged, false, false},
      {1, BankLoadResult::Damaged, false, false},
      {1051, BankLoadResult::Damaged, true, false},
      {1052, BankLoadResult::Damaged, true, false},
      {134655, BankLoadResult::Damaged, true, true},
      {134656, BankLoadResult::Loaded, true, true},
      {200000, BankLoadResult::Loaded, true, true},
  };
  std::vector<uint8_t> source = FixtureBank();
  source.resize(200000, 0x77);
  for (const auto& c : kCases) {
    SCOPED_TRACE(::testing::Message() << "file of " << c.length << " bytes");
    const std::vector<uint8_t> file(source.begin(), source.begin() + c.length);
    WriteBytes(UserBankFilePaths[1], file);
    // Removes an earlier case's ".damaged" copy, so the existence checks below see only this case.
    fs::remove(Damaged(1));
    EmptyUserBank(1);
    // EmptyUserBank keeps extra files and part switches, so they are cleared by hand, or a
    // previous case's values could pass ExpectSlot.
    for (auto& slot : UserBanks[1].Slots) slot.ExtraFile.fill(0), slot.PartMuted.fill(0);

    EXPECT_EQ(LoadUserBank(1), c.result);
    const auto& slots = UserBanks[1].Slots;
    EXPECT_EQ(!IsSlotEmpty(slots[0]), c.firstTaken);
    if (c.firstTaken) ExpectSlot(slots[0], kFirst);
    EXPECT_EQ(!IsSlotEmpty(slots[127]), c.lastTaken);
    if (c.lastTaken) {
      EXPECT_EQ(TextView(slots[127].Name), kLast.name);
      EXPECT_EQ(slots[127].Tempo, kLast.tempo);
    }
    // ASSERT stops the case at the first wrong slot instead of reporting up to 126 failures.
    for (int s = 1; s < 127; ++s) ASSERT_TRUE(IsSlotEmpty(slots[s])) << s;

    const bool damaged = c.result == BankLoadResult::Damaged;
    EXPECT_EQ(fs::exists(UserBankFilePaths[1]), !damaged);
    EXPECT_EQ(fs::exists(Damaged(1)), damaged);
    EXPECT_EQ(ReadBytes(damaged ? Damaged(1) : UserBankFilePaths[1]), file);
    EXPECT_TRUE(sink_.shown.empty());
  }
}

// A damaged load replaces an older ".damaged" file. The next store writes a full 134656-byte bank:
// slot 0 keeps the name loaded from the short file, and slot 1 gets family 4, index 7.
TEST_F(UserBankTest, OneSlotFileIsKeptAndTheNextStoreWritesAWholeBank) {
  std::vector<uint8_t> older = {'o', 'l', 'd'};
  WriteBytes(Damaged(0), older);
  const std::vector<uint8_t> whole = FixtureBank();
  const std::vector<uint8_t> oneSlot(whole.begin(), whole.begin() + kSlot);
  WriteBytes(UserBankFilePaths[0], oneSlot);

  EXPECT_EQ(LoadUserBank(0), BankLoadResult::Damaged);
  ExpectSlot(UserBanks[0].Slots[0], kFirst);
  EXPECT_EQ(ReadBytes(Damaged(0)), oneSlot);  // replaces the older one

  CurrentStyleValues current;
  current.Family = 4;
  current.Index = 7;
  current.Bpm = 106;
  ASSERT_TRUE(StoreInUserBank(0, 1, current));
  const std::vector<uint8_t> written = ReadBytes(UserBankFilePaths[0]);
  ASSERT_EQ(written.size(), kBank);
  EXPECT_EQ(written[0], 'M');
  EXPECT_EQ(written[kSlot + 512], 4);
  EXPECT_EQ(written[kSlot + 513], 7);
}

// IsSlotEmpty goes by range alone: a slot is taken when its family is below 16 and its index below
// 64. So (15,63) and (12,0) are taken, and (16,0), (0,64) and any 255 are empty. The loaded bank
// and a ReadUserSlot copy must agree.
TEST_F(UserBankTest, SlotsNamingNoCatalogueEntryAreEmpty) {
  const struct {
    uint8_t family, index;
    bool empty;
  } kCases[] = {{255, 255, true}, {255, 0, true},  {16, 0, true},  {200, 5, true},
                {0, 64, true},    {3, 255, true},  {0, 0, false},  {15, 63, false},
                {11, 29, false},  {12, 0, false}};
  std::vector<uint8_t> image = EmptyBankImage(0);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SlotFixture s;
    s.name = u"stored";
    s.family = kCases[i].family;
    s.index = kCases[i].index;
    PutSlot(image, static_cast<int>(i), s, 0);
  }
  WriteBytes(UserBankFilePaths[2], image);
  ASSERT_EQ(LoadUserBank(2), BankLoadResult::Loaded);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(::testing::Message() << "family " << int(kCases[i].family) << " index "
                                      << int(kCases[i].index));
    EXPECT_EQ(IsSlotEmpty(UserBanks[2].Slots[i]), kCases[i].empty);
    EXPECT_EQ(IsSlotEmpty(ReadUserSlot(2, static_cast<int>(i))), kCases[i].empty);
  }
}

TEST_F(UserBankTest, GarbageFileLoadsSafely) {
  // A fixed seed makes the same garbage on every run. A full-length file of random bytes is still
  // Loaded. Its texts are capped at 255 units, ToUtf8 must accept any unit sequence, and a later
  // store writes a whole bank.
  std::mt19937 random(1234);
  std::vector<uint8_t> garbage(kBank);
  for (auto& b : garbage) b = static_cast<uint8_t>(random());
  WriteBytes(UserBankFilePaths[0], garbage);
  EXPECT_EQ(LoadUserBank(0), BankLoadResult::Loaded);
  for (int s = 0; s < 128; ++s) {
    const UserBankSlot slot = ReadUserSlot(0, s);
    EXPECT_LE(TextView(slot.Name).size(), 255u);
    EXPECT_LE(TextView(slot.ExtraFile).size(), 255u);
    ToUtf8(slot.Name);  // lone surrogates and all
    if (!IsSlotEmpty(slot)) {
      EXPECT_TRUE(IsEntryInUse(CatalogueEntry(slot.Family, slot.Index)) ||
                  slot.Family >= 12 || slot.Index < 64);
    }
  }
  CurrentStyleValues current;
  EXPECT_TRUE(StoreInUserBank(0, 3, current));
  EXPECT_EQ(ReadBytes(UserBankFilePaths[0]).size(), kBank);
}

TEST_F(UserBankTest, TextsWithoutZeroUnitOrWithLoneSurrogates) {
  std::vector<uint8_t> image = EmptyBankImage(0);
  SlotFixture full;
  // 256-unit texts with no zero unit load as their first 255 units. Lone surrogates are kept as
  // units, and only the UTF-8 conversion replaces them.
  full.name = std::u16string(256, u'A');
  full.extra = std::u16string(256, u'B');
  full.family = 1;
  full.index = 1;
  PutSlot(image, 0, full, 0);
  SlotFixture lone;
  lone.name = std::u16string{u'x', char16_t(0xD800), u'y', char16_t(0xDFFF)};
  lone.family = 2;
  lone.index = 2;
  PutSlot(image, 1, lone, 0);
  WriteBytes(UserBankFilePaths[1], image);

  ASSERT_EQ(LoadUserBank(1), BankLoadResult::Loaded);
  EXPECT_EQ(TextView(UserBanks[1].Slots[0].Name), std::u16string(255, u'A'));
  EXPECT_EQ(TextView(UserBanks[1].Slots[0].ExtraFile), std::u16string(255, u'B'));
  EXPECT_EQ(TextView(UserBanks[1].Slots[1].Name), lone.name);
  EXPECT_EQ(ToUtf8(UserBanks[1].Slots[1].Name), "x\xef\xbf\xbdy\xef\xbf\xbd");

  // Saved back: the long texts get their zero unit, the lone halves stay as
  // they were.
  ASSERT_TRUE(SaveUserBank(1));
  const std::vector<uint8_t> written = ReadBytes(UserBankFilePaths[1]);
  // Unit 255 (bytes 510 and 511) gets the zero unit on save, while unit 254 at byte 508 keeps its
  // 'A'. Slot 1's second unit, 0xD800, sits at bytes 2 and 3, low byte first.
  EXPECT_EQ(written[510], 0);
  EXPECT_EQ(written[511], 0);
  EXPECT_EQ(written[508], 'A');
  EXPECT_EQ(written[540 + 510], 0);
  EXPECT_EQ(written[kSlot + 2], 0x00);
  EXPECT_EQ(written[kSlot + 3], 0xD8);
}

// A rename followed by a store ends with the catalogue's name for the stored style. Reserved stays
// 255, a part value of 9 is saved as 1, and the extra file is empty because none was given.
TEST_F(UserBankTest, StoreReplacesTheSlotsOwnNameAndKeepsReservedByte) {
  ASSERT_TRUE(RenameUserSlot(3, 9, u"My tune"));
  CurrentStyleValues current;
  current.Family = 3;
  current.Index = 10;
  current.Bpm = 90;
  current.PartMuted = {0, 0, 0, 0, 0, 0, 0, 9};
  ASSERT_TRUE(StoreInUserBank(3, 9, current));
  const UserBankSlot& slot = UserBanks[3].Slots[9];
  EXPECT_EQ(TextView(slot.Name), u"Gems Big Band 2");
  EXPECT_EQ(slot.Tempo, 90);  // the tempo played, not the catalogue's 122
  EXPECT_EQ(slot.Reserved, 255);
  EXPECT_EQ(slot.PartMuted, (std::array<uint8_t, 8>{0, 0, 0, 0, 0, 0, 0, 1}));
  EXPECT_TRUE(TextIsEmpty(slot.ExtraFile));
}

// Texts beyond ASCII go to the file as little-endian UTF-16 units; long extra
// file names are cut like names.
TEST_F(UserBankTest, NonAsciiNamesAndLongExtraFiles) {
  // Stores family 11 index 17 into slot 0 with a 307-unit extra-file path.
  CurrentStyleValues current;
  current.Family = 11;
  current.Index = 17;
  current.Bpm = 180;
  current.ExtraFile = u"/m\u00fcsic/" + std::u16string(300, u'x');
  ASSERT_TRUE(StoreInUserBank(2, 0, current));
  ASSERT_TRUE(RenameUserSlot(2, 1, u"Drum \U0001F941"));
  const std::vector<uint8_t> written = ReadBytes(UserBankFilePaths[2]);
  const std::vector<uint8_t> forro = {'F', 0, 'o', 0, 'r', 0, 'r', 0, 0xF2, 0, 0, 0};
  EXPECT_TRUE(std::equal(forro.begin(), forro.end(), written.begin()));
  // The u-umlaut is unit 2 of the extra file, after '/' and 'm', so it sits at byte 540 + 4. Unit
  // 254 is 'x' and unit 255 is the zero unit.
  EXPECT_EQ(written[540 + 4], 0xFC);  // the u-umlaut of the extra file
  EXPECT_EQ(written[540 + 2 * 254], 'x');
  EXPECT_EQ(written[540 + 2 * 255], 0);
  // "Drum " takes units 0..4 (bytes 0..9). The drum is outside the 16-bit range, so it takes a
  // surrogate pair, two units at bytes 10..13, followed by the zero unit.
  const std::vector<uint8_t> drum = {0x3E, 0xD8, 0x41, 0xDD, 0, 0};
  EXPECT_TRUE(std::equal(drum.begin(), drum.end(), written.begin() + kSlot + 10));

  EmptyUserBank(2);
  ASSERT_EQ(LoadUserBank(2), BankLoadResult::Loaded);
  EXPECT_EQ(ToUtf8(UserBanks[2].Slots[0].Name), "Forr\xc3\xb2");
  EXPECT_EQ(TextView(UserBanks[2].Slots[0].ExtraFile), current.ExtraFile.substr(0, 255));
  EXPECT_EQ(TextView(UserBanks[2].Slots[1].Name), u"Drum \U0001F941");
}

// 200 'r' and 100 's' cut to 255 units keep 55 's', so unit 254 is 's' and unit 255 is zero. The
// rename is written at once. It leaves family 255, so the slot still counts as empty.
TEST_F(UserBankTest, RenameKeepsTheFirst255Units) {
  const std::u16string name300 = std::u16string(200, u'r') + std::u16string(100, u's');
  ASSERT_TRUE(RenameUserSlot(0, 127, name300));
  EXPECT_EQ(TextView(UserBanks[0].Slots[127].Name), name300.substr(0, 255));
  const std::vector<uint8_t> written = ReadBytes(UserBankFilePaths[0]);
  const size_t at = 127 * kSlot;
  EXPECT_EQ(written[at + 2 * 254], 's');
  EXPECT_EQ(written[at + 2 * 255], 0);
  EXPECT_EQ(written[at + 2 * 255 + 1], 0);
  EXPECT_EQ(written[at + 512], 255);  // still an empty slot
}

// A chart attached to a stored style is on disk at once: a restart (the
// file loaded over emptied banks) finds it. An empty slot takes none.
TEST_F(UserBankTest, AttachedExtraFileIsSavedAtOnce) {
  // Stores a style into slot 4 before attaching a chart to it.
  CurrentStyleValues current;
  current.Family = 1;
  current.Index = 0;
  ASSERT_TRUE(StoreInUserBank(0, 4, current));
  ASSERT_TRUE(SetUserSlotExtraFile(0, 4, u"/home/me/charts/Autumn leaves.pdf"));
  // EmptyUserBank then LoadUserBank stands in for a restart: only what reached the file comes
  // back.
  EmptyUserBank(0);
  ASSERT_EQ(LoadUserBank(0), BankLoadResult::Loaded);
  EXPECT_EQ(TextView(UserBanks[0].Slots[4].ExtraFile), u"/home/me/charts/Autumn leaves.pdf");
  EXPECT_EQ(UserBanks[0].Slots[4].Family, 1);

  const std::vector<uint8_t> before = ReadBytes(UserBankFilePaths[0]);
  // An empty slot, bank 4 or slot 128 refuse the extra file, and the file's bytes stay as they
  // were.
  EXPECT_FALSE(SetUserSlotExtraFile(0, 5, u"/home/me/x.png"));  // empty slot
  EXPECT_FALSE(SetUserSlotExtraFile(4, 4, u"/home/me/x.png"));
  EXPECT_FALSE(SetUserSlotExtraFile(0, 128, u"/home/me/x.png"));
  EXPECT_EQ(ReadBytes(UserBankFilePaths[0]), before);
}

// Valid banks are 0..3, slots 0..127, families 0..15 and indexes 0..63. Anything outside them
// fails, or reads as an empty slot, or is ignored. No slot changes and no file is created.
TEST_F(UserBankTest, OutOfRangeArgumentsChangeNothing) {
  CurrentStyleValues good;
  CurrentStyleValues badFamily;
  badFamily.Family = 16;
  CurrentStyleValues badIndex;
  badIndex.Index = 64;
  CurrentStyleValues negative;
  negative.Family = -1;
  EXPECT_FALSE(StoreInUserBank(4, 0, good));
  EXPECT_FALSE(StoreInUserBank(-1, 0, good));
  EXPECT_FALSE(StoreInUserBank(0, 128, good));
  EXPECT_FALSE(StoreInUserBank(0, 0, badFamily));
  EXPECT_FALSE(StoreInUserBank(0, 0, badIndex));
  EXPECT_FALSE(StoreInUserBank(0, 0, negative));
  EXPECT_FALSE(RenameUserSlot(0, -1, u"x"));
  EXPECT_FALSE(RenameUserSlot(7, 0, u"x"));
  EXPECT_FALSE(SaveUserBank(4));
  EXPECT_EQ(LoadUserBank(-2), BankLoadResult::Missing);
  EmptyUserBank(9);
  EXPECT_TRUE(IsSlotEmpty(ReadUserSlot(5, 0)));
  EXPECT_TRUE(IsSlotEmpty(ReadUserSlot(0, 128)));
  for (const UserBank& bank : UserBanks)
    for (const UserBankSlot& slot : bank.Slots) EXPECT_TRUE(IsSlotEmpty(slot));
  EXPECT_TRUE(FilesIn(folder_).empty());
}

// EmptyUserBank gives the emptied values and leaves part switches and the
// extra file as they were.
TEST_F(UserBankTest, EmptyingKeepsPartsAndExtraFile) {
  UserBanks[2].Slots[4].PartMuted[1] = 1;
  SetText(UserBanks[2].Slots[4].ExtraFile, std::string_view("a.png"));
  UserBanks[2].Slots[4].Family = 1;
  EmptyUserBank(2);
  EXPECT_EQ(UserBanks[2].Slots[4].Family, 255);
  EXPECT_EQ(UserBanks[2].Slots[4].PartMuted[1], 1);
  EXPECT_TRUE(TextEquals(UserBanks[2].Slots[4].ExtraFile, std::string_view("a.png")));
}

TEST_F(UserBankTest, FailedSaveReportsAndKeepsOldFileAndMemory) {
  WriteBytes(UserBankFilePaths[1], FixtureBank());
  ASSERT_EQ(LoadUserBank(1), BankLoadResult::Loaded);
  CurrentStyleValues current;
  current.Family = 2;
  current.Index = 3;
  current.Bpm = 150;
  {
    // The size limit holds only inside this block, so the save fails partway through the bank.
    FileSizeLimit full(4096);  // the disk fills in the middle of the bank
    EXPECT_FALSE(StoreInUserBank(1, 0, current));
  }
  // One message is shown. The old file keeps its bytes and no other file is left in the folder.
  EXPECT_EQ(sink_.shown, std::vector<std::string>{"ERROR :Cannot save users"});
  EXPECT_EQ(ReadBytes(UserBankFilePaths[1]), FixtureBank());
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"userbank2.ini"});
  // Nothing lost in memory: the next save that can write, writes it.
  EXPECT_TRUE(TextEquals(UserBanks[1].Slots[0].Name, std::string_view("Rock and Roll")));
  // Memory kept the stored slot, so a save without the limit writes family 2 at byte 512.
  ASSERT_TRUE(SaveUserBank(1));
  EXPECT_EQ(ReadBytes(UserBankFilePaths[1])[512], 2);
}

// A data folder under a plain file cannot be created. Every bank then loads as Missing. Store and
// rename each fail with one message, yet still change the slot in memory: family 0 from the
// default CurrentStyleValues, and name "Mine".
TEST_F(UserBankTest, DataFolderThatCannotBeCreated) {
  WriteBytes(root_ / "plainfile", {1});
  EXPECT_FALSE(InitDataFolder(root_ / "plainfile" / "Ritmello"));
  for (int b = 0; b < kUserBankCount; ++b) EXPECT_EQ(LoadUserBank(b), BankLoadResult::Missing);
  CurrentStyleValues current;
  EXPECT_FALSE(StoreInUserBank(0, 0, current));
  EXPECT_FALSE(RenameUserSlot(0, 0, u"Mine"));
  EXPECT_EQ(sink_.shown, (std::vector<std::string>{"ERROR :Cannot save users",
                                                   "ERROR :Cannot save users"}));
  EXPECT_TRUE(TextEquals(UserBanks[0].Slots[0].Name, std::string_view("Mine")));
  EXPECT_EQ(UserBanks[0].Slots[0].Family, 0);
}

// In a folder that cannot be written, a short file still loads as Damaged and fills slot 0, but it
// cannot be renamed, so it stays as it was. The rename that follows fails to save, shows one
// message and still changes the name in memory. The test is skipped when writes ignore
// permissions.
TEST_F(UserBankTest, ReadOnlyDataFolderWithADamagedFile) {
  const std::vector<uint8_t> whole = FixtureBank();
  const std::vector<uint8_t> oneSlot(whole.begin(), whole.begin() + kSlot);
  WriteBytes(UserBankFilePaths[0], oneSlot);
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  if (WritesIgnorePermissions(folder_)) GTEST_SKIP() << "running as root";
  EXPECT_EQ(LoadUserBank(0), BankLoadResult::Damaged);
  ExpectSlot(UserBanks[0].Slots[0], kFirst);
  EXPECT_EQ(ReadBytes(UserBankFilePaths[0]), oneSlot);  // cannot be renamed: left as is
  EXPECT_FALSE(RenameUserSlot(0, 0, u"New"));
  EXPECT_EQ(sink_.shown, std::vector<std::string>{"ERROR :Cannot save users"});
  EXPECT_EQ(ReadBytes(UserBankFilePaths[0]), oneSlot);
  EXPECT_EQ(TextView(UserBanks[0].Slots[0].Name), u"New");
}

// The notification thread copies slots while the GUI thread stores into them;
// every copy is one whole store, never a mix of two.
TEST_F(UserBankTest, ReadUserSlotNeverSeesAHalfStoredSlot) {
  // Saves fail at once in a folder that cannot exist, so stores come quickly.
  WriteBytes(root_ / "plainfile", {1});
  // Saves fail fast in a folder that cannot be created, and a null sink keeps 20000 failures from
  // showing messages.
  InitDataFolder(root_ / "plainfile" / "Ritmello");
  SetMessageSink(nullptr);
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  // Each store writes either (1,0) or (3,9), and each has its own catalogue name. A copy that
  // shows one family with a name that is not that family's counts as mixed.
  std::thread reader([&] {
    while (!done) {
      const UserBankSlot slot = ReadUserSlot(0, 0);
      if (slot.Family == 1 && !TextEquals(slot.Name, std::u16string_view(u"16 Beat 1")))
        ++mixed;
      if (slot.Family == 3 && !TextEquals(slot.Name, std::u16string_view(u"Gems Big Band 1")))
        ++mixed;
    }
  });
  for (int i = 0; i < 20000; ++i) {
    CurrentStyleValues current;
    current.Family = i % 2 ? 1 : 3;
    current.Index = i % 2 ? 0 : 9;
    StoreInUserBank(0, 0, current);
  }
  done = true;
  reader.join();
  EXPECT_EQ(mixed, 0);
}

}  // namespace
}  // namespace ritmello::library::testing
