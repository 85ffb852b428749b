// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>

#include "LibraryTestSupport.h"

namespace ritmello::library::testing {
namespace {

// Values that differ from the initial ones in every field, some outside the
// ranges of the options panel.
OptionsValues FixtureValues() {
  // Every field differs from OptionsValues{}, whose values appear in InitialImage, so a field that
  // fails to load shows up as a default.
  OptionsValues v;
  v.EffectsMode = 2;
  v.BufferMs = 730;
  v.AccStepBpm = 17;
  v.AccEveryBars = 31;
  v.Volume = 55;
  v.VibrationLevel = 3;
  // -1 is stored as the bit pattern 0xFFFFFFFF at offset 41, which FixtureImage writes.
  v.OutputDevice = -1;
  v.LastNotifyId = 0x01020304;
  v.SaveToGallery = 0;
  v.Gain = 0x7FFFFFFF;
  return v;
}

// The same values written by their offsets; reserved bytes as given.
std::vector<uint8_t> FixtureImage(uint8_t reservedByte) {
  // Fields sit at offsets 0, 4, 8, 12 and 16, one byte at 40, then 41, 45, one byte at 49, and 50,
  // ending at 54. Bytes 20 to 39 belong to no field and are filled with reservedByte.
  std::vector<uint8_t> image(54, reservedByte);
  Put32(image, 0, 2);
  Put32(image, 4, 730);
  Put32(image, 8, 17);
  Put32(image, 12, 31);
  Put32(image, 16, 55);
  image[40] = 3;
  Put32(image, 41, 0xFFFFFFFF);
  Put32(image, 45, 0x01020304);
  image[49] = 0;
  Put32(image, 50, 0x7FFFFFFF);
  return image;
}

// This is the image written on a first run: the OptionsValues{} defaults with a zero reserved
// block.
std::vector<uint8_t> InitialImage() {
  std::vector<uint8_t> image(54, 0);
  Put32(image, 0, 1);
  Put32(image, 4, 250);
  Put32(image, 8, 2);
  Put32(image, 12, 1);
  Put32(image, 16, 100);
  image[40] = 1;
  Put32(image, 41, 1);
  Put32(image, 45, 0);
  image[49] = 1;
  Put32(image, 50, 100);
  return image;
}

// Compares all ten fields one by one.
bool SameValues(const OptionsValues& a, const OptionsValues& b) {
  return a.EffectsMode == b.EffectsMode && a.BufferMs == b.BufferMs &&
         a.AccStepBpm == b.AccStepBpm && a.AccEveryBars == b.AccEveryBars &&
         a.Volume == b.Volume && a.VibrationLevel == b.VibrationLevel &&
         a.OutputDevice == b.OutputDevice && a.LastNotifyId == b.LastNotifyId &&
         a.SaveToGallery == b.SaveToGallery && a.Gain == b.Gain;
}

using OptionsTest = LibraryTest;

// Filling the reserved bytes with 0xAA shows that a whole file is read without complaint and is
// left byte-for-byte as it was.
TEST_F(OptionsTest, FileWrittenByOffsetsLoadsEveryField) {
  WriteBytes(OptionsFilePath, FixtureImage(0xAA));
  EXPECT_TRUE(LoadOptions());
  EXPECT_TRUE(SameValues(CurrentOptions(), FixtureValues()));
  EXPECT_TRUE(sink_.shown.empty());
  EXPECT_FALSE(FirstRun);
  EXPECT_EQ(ReadBytes(OptionsFilePath), FixtureImage(0xAA));  // not rewritten
}

// Only rlopt.ini remains, so the save leaves no temporary file behind.
TEST_F(OptionsTest, SaveWritesTheOffsetLayoutWithAZeroReservedBlock) {
  SetOptions(FixtureValues());
  ASSERT_TRUE(SaveOptions());
  EXPECT_EQ(ReadBytes(OptionsFilePath), FixtureImage(0));
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"rlopt.ini"});
}

// A missing file counts as a first run. It shows the welcome once, writes the initial image, and
// leaves every slot of every user bank named "User empty" and empty.
TEST_F(OptionsTest, FirstRunShowsWelcomeOnceAndWritesInitialValues) {
  EXPECT_FALSE(LoadOptions());
  EXPECT_EQ(sink_.shown, std::vector<std::string>{WelcomeText()});
  EXPECT_TRUE(FirstRun);
  EXPECT_EQ(ReadBytes(OptionsFilePath), InitialImage());
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"rlopt.ini"});
  for (int b = 0; b < kUserBankCount; ++b)
    for (const UserBankSlot& slot : UserBanks[b].Slots) {
      EXPECT_TRUE(TextEquals(slot.Name, std::string_view("User empty")));
      EXPECT_TRUE(IsSlotEmpty(slot));
    }
}

// Once a source is set, it replaces WelcomeText() as the first-run message.
TEST_F(OptionsTest, WelcomeTextComesFromTheLanguageWhenSet) {
  SetWelcomeTextSource([] { return std::string("Benvenuto in Ritmello"); });
  LoadOptions();
  EXPECT_EQ(sink_.shown, std::vector<std::string>{"Benvenuto in Ritmello"});
}

// Field ends in file order; a field is taken only when the file holds it whole.
TEST_F(OptionsTest, EveryFileLengthFrom0To60) {
  const std::vector<uint8_t> fixture = FixtureImage(0xAA);
  for (size_t length = 0; length <= 60; ++length) {
    SCOPED_TRACE(::testing::Message() << "file of " << length << " bytes");
    // Files longer than 54 bytes get 0x5A padding past the fixture, so lengths 55 to 60 check that
    // trailing bytes are ignored.
    std::vector<uint8_t> file(fixture.begin(), fixture.begin() + std::min<size_t>(length, 54));
    file.resize(length, 0x5A);
    WriteBytes(OptionsFilePath, file);
    // The options, the first-run flag and the messages are reset each time, so one length cannot
    // affect the next.
    SetOptions(OptionsValues{});
    FirstRun = false;
    sink_.shown.clear();

    OptionsValues expected;
    const OptionsValues f = FixtureValues();
    // Each threshold is the field's end offset. For example, a 44-byte file holds VibrationLevel,
    // which ends at 41, but not OutputDevice, which ends at 45.
    if (length >= 4) expected.EffectsMode = f.EffectsMode;
    if (length >= 8) expected.BufferMs = f.BufferMs;
    if (length >= 12) expected.AccStepBpm = f.AccStepBpm;
    if (length >= 16) expected.AccEveryBars = f.AccEveryBars;
    if (length >= 20) expected.Volume = f.Volume;
    if (length >= 41) expected.VibrationLevel = f.VibrationLevel;
    if (length >= 45) expected.OutputDevice = f.OutputDevice;
    if (length >= 49) expected.LastNotifyId = f.LastNotifyId;
    if (length >= 50) expected.SaveToGallery = f.SaveToGallery;
    if (length >= 54) expected.Gain = f.Gain;

    // Only a file of 54 or more bytes counts as complete. Anything shorter is a first run with one
    // welcome message.
    const bool whole = length >= 54;
    EXPECT_EQ(LoadOptions(), whole);
    EXPECT_TRUE(SameValues(CurrentOptions(), expected));
    EXPECT_EQ(FirstRun.load(), !whole);
    EXPECT_EQ(sink_.shown.size(), whole ? 0u : 1u);
    const std::vector<uint8_t> written = ReadBytes(OptionsFilePath);
    if (whole) {
      // A complete file is not rewritten, so even the 0x5A tail stays.
      EXPECT_EQ(written, file);
    } else {
      // A short file is replaced by the encoding of what was loaded: the whole fields read from it
      // and defaults for the rest.
      const auto image = EncodeOptions(expected);
      EXPECT_EQ(written, std::vector<uint8_t>(image.begin(), image.end()));
    }
  }
}

// A 20-byte file ends exactly after Volume, so the first five fields are taken and the others keep
// their defaults.
TEST_F(OptionsTest, TwentyByteFileKeepsFiveFieldsAndIsRewritten) {
  std::vector<uint8_t> file(20, 0);
  Put32(file, 0, 0);
  Put32(file, 4, 500);
  Put32(file, 8, 4);
  Put32(file, 12, 8);
  Put32(file, 16, 70);
  WriteBytes(OptionsFilePath, file);
  EXPECT_FALSE(LoadOptions());
  const OptionsValues v = CurrentOptions();
  EXPECT_EQ(v.EffectsMode, 0);
  EXPECT_EQ(v.BufferMs, 500u);
  EXPECT_EQ(v.AccStepBpm, 4u);
  EXPECT_EQ(v.AccEveryBars, 8u);
  EXPECT_EQ(v.Volume, 70);
  EXPECT_EQ(v.VibrationLevel, 1);
  EXPECT_EQ(v.OutputDevice, 1);
  EXPECT_EQ(v.Gain, 100);
  EXPECT_EQ(sink_.shown, std::vector<std::string>{WelcomeText()});
  std::vector<uint8_t> expected = InitialImage();
  std::copy(file.begin(), file.end(), expected.begin());
  // The rewritten file is the initial image with its first 20 bytes taken from the short file.
  EXPECT_EQ(ReadBytes(OptionsFilePath), expected);
}

// Values outside the panel's ranges stay as read, in memory and in the file;
// every reader gets them clamped.
TEST_F(OptionsTest, AccessorsClampWhatTheFileHolds) {
  // Each case pairs raw stored values with what each *Used accessor should return for them.
  struct Case {
    OptionsValues raw;
    int32_t effects;
    uint32_t buffer, accStep, accBars;
    int32_t volume, gain;
    uint8_t vibration;
    int32_t device;
    bool gallery;
  };
  const auto with = [](auto change) {
    OptionsValues v;
    change(v);
    return v;
  };
  // The rows show the clamping ranges, for example Volume -50 giving 1 and 101 giving 100, Gain 0
  // giving 50 and 201 giving 200, and BufferMs 0 giving 20 and 0xFFFFFFFF giving 1000.
  // OutputDevice below -1 reads as -1, and any nonzero SaveToGallery reads as true. The last row
  // holds the exact bounds, which pass through unchanged.
  const Case kCases[] = {
      {OptionsValues{}, 1, 250, 2, 1, 100, 100, 1, 1, true},
      {with([](auto& v) {
         v.EffectsMode = -3; v.BufferMs = 0; v.AccStepBpm = 0; v.AccEveryBars = 0;
         v.Volume = -50; v.Gain = 0; v.VibrationLevel = 0; v.OutputDevice = -9;
         v.SaveToGallery = 0;
       }),
       0, 20, 1, 1, 1, 50, 0, -1, false},
      {with([](auto& v) {
         v.EffectsMode = 99; v.BufferMs = 0xFFFFFFFF; v.AccStepBpm = 33;
         v.AccEveryBars = 1000; v.Volume = 101; v.Gain = 201;
         v.VibrationLevel = 255; v.OutputDevice = 7; v.SaveToGallery = 9;
       }),
       2, 1000, 32, 32, 100, 200, 4, 7, true},
      {with([](auto& v) {
         v.EffectsMode = 0; v.BufferMs = 20; v.AccStepBpm = 32; v.AccEveryBars = 32;
         v.Volume = 1; v.Gain = 50; v.VibrationLevel = 4; v.OutputDevice = -1;
       }),
       0, 20, 32, 32, 1, 50, 4, -1, true},
  };
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(::testing::Message() << "case " << i);
    const Case& c = kCases[i];
    WriteBytes(OptionsFilePath, [&] {
      const auto image = EncodeOptions(c.raw);
      return std::vector<uint8_t>(image.begin(), image.end());
    }());
    ASSERT_TRUE(LoadOptions());
    // Memory keeps the raw values; only the accessors clamp.
    EXPECT_TRUE(SameValues(CurrentOptions(), c.raw));
    EXPECT_EQ(EffectsModeUsed(), c.effects);
    EXPECT_EQ(BufferMsUsed(), c.buffer);
    EXPECT_EQ(AccStepBpmUsed(), c.accStep);
    EXPECT_EQ(AccEveryBarsUsed(), c.accBars);
    EXPECT_EQ(VolumeUsed(), c.volume);
    EXPECT_EQ(GainUsed(), c.gain);
    EXPECT_EQ(VibrationLevelUsed(), c.vibration);
    EXPECT_EQ(OutputDeviceUsed(), c.device);
    EXPECT_EQ(SaveToGalleryUsed(), c.gallery);
  }
}

// The size limit lasts only for the inner scope. The failed save must leave the previous file
// intact, keep the unsaved values in memory, and leave no temporary file.
TEST_F(OptionsTest, FailedSaveReportsAndKeepsOldFileAndMemory) {
  WriteBytes(OptionsFilePath, FixtureImage(0));
  SetOptions(OptionsValues{});
  {
    FileSizeLimit full(10);  // the disk fills after 10 bytes
    EXPECT_FALSE(SaveOptions());
  }
  EXPECT_EQ(sink_.shown, std::vector<std::string>{"ERROR :Cannot save Options to " + OptionsFilePath.string() +
                                                  ": File too large, while writing. The options stay as they are "
                                                  "set until Ritmello closes."});
  EXPECT_EQ(ReadBytes(OptionsFilePath), FixtureImage(0));
  EXPECT_TRUE(SameValues(CurrentOptions(), OptionsValues{}));
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{"rlopt.ini"});
}

// Reading fails, so a first run follows and the welcome is shown. The save that follows then
// fails, which adds a second message, and the directory is left in place.
TEST_F(OptionsTest, UnreadableOptionsFileIsAFirstRunThatCannotSave) {
  fs::create_directory(OptionsFilePath);  // a folder where the file should be
  EXPECT_FALSE(LoadOptions());
  EXPECT_EQ(sink_.shown, (std::vector<std::string>{WelcomeText(), CannotSaveOptionsText("it is a directory")}));
  EXPECT_TRUE(FirstRun);
  EXPECT_TRUE(SameValues(CurrentOptions(), OptionsValues{}));
  EXPECT_TRUE(fs::is_directory(OptionsFilePath));
}

// A folder cannot be created under a plain file, so InitDataFolder fails and the first-run save
// reports the folder and the system reason.
TEST_F(OptionsTest, DataFolderThatCannotBeCreated) {
  WriteBytes(root_ / "plainfile", {1, 2, 3});
  EXPECT_FALSE(InitDataFolder(root_ / "plainfile" / "Ritmello"));
  EXPECT_FALSE(LoadOptions());
  EXPECT_EQ(sink_.shown, (std::vector<std::string>{
                             WelcomeText(), CannotSaveOptionsText("the folder " + (root_ / "plainfile" / "Ritmello").string() +
                                                                  " cannot be made (Not a directory)")}));
  EXPECT_TRUE(SameValues(CurrentOptions(), OptionsValues{}));
  // Every later save fails the same way: the options keep working in
  // memory, and the user is not told again.
  AppSettings.Volume = 42;
  EXPECT_FALSE(SaveOptions());
  EXPECT_FALSE(SaveOptions());
  EXPECT_EQ(AppSettings.Volume.load(), 42);
  // The welcome and the first failure are the only two messages.
  EXPECT_EQ(sink_.shown.size(), 2u);
}

TEST_F(OptionsTest, ReadOnlyDataFolder) {
  WriteBytes(OptionsFilePath, FixtureImage(0));
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  // Root can write whatever the permissions say, so this case cannot fail there and is skipped.
  if (WritesIgnorePermissions(folder_)) GTEST_SKIP() << "running as root";
  EXPECT_TRUE(LoadOptions());
  AppSettings.Volume = 12;
  EXPECT_FALSE(SaveOptions());
  EXPECT_FALSE(SaveOptions());
  // Two failed saves in a row give one message.
  EXPECT_EQ(sink_.shown, std::vector<std::string>{CannotSaveOptionsText("Permission denied")});
  EXPECT_EQ(ReadBytes(OptionsFilePath), FixtureImage(0));
  EXPECT_EQ(AppSettings.Volume.load(), 12);
  // Writable again, then taken away again: the next failure is told again.
  fs::permissions(folder_, fs::perms::owner_all);
  EXPECT_TRUE(SaveOptions());
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  // The success at the previous step resets the reporting, so this failure is reported again,
  // making two messages in all.
  EXPECT_FALSE(SaveOptions());
  EXPECT_EQ(sink_.shown.size(), 2u);
}

}  // namespace
}  // namespace ritmello::library::testing
