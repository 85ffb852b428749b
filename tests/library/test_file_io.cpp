#include <sys/stat.h>

#include "LibraryTestSupport.h"
#include "library/FileIO.h"

namespace ritmello::library::testing {
namespace {

using FileIoTest = LibraryTest;

TEST_F(FileIoTest, LinkedBankFileStaysALink) {
  const fs::path synced = root_ / "synced";
  fs::create_directory(synced);
  WriteBytes(synced / "bank.ini", {1, 2, 3});
  fs::create_symlink(synced / "bank.ini", UserBankFilePaths[0]);
  ASSERT_TRUE(RenameUserSlot(0, 0, u"Linked"));
  EXPECT_TRUE(fs::is_symlink(UserBankFilePaths[0]));
  const std::vector<uint8_t> written = ReadBytes(synced / "bank.ini");
  ASSERT_EQ(written.size(), size_t(kUserBankFileSize));
  EXPECT_EQ(written[0], 'L');
  EXPECT_EQ(FilesIn(synced), std::vector<std::string>{"bank.ini"});
}

TEST_F(FileIoTest, SaveKeepsThePermissionsOfTheReplacedFile) {
  WriteBytes(OptionsFilePath, {0});
  fs::permissions(OptionsFilePath, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(SaveOptions());
  EXPECT_EQ(fs::status(OptionsFilePath).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_TRUE(SaveUserBank(2));
  EXPECT_EQ(fs::status(UserBankFilePaths[2]).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                fs::perms::others_read);
}

TEST_F(FileIoTest, StartUpRemovesOnlyOurStaleTemporaries) {
  const std::vector<std::string> names = {
      "rlopt.ini.tmp-Ab12Cd", "userbank4.ini.tmp-XyZ987", "userbank.ini.damaged",
      "mine.ini.tmp-123456",  "userbank.ini.tmp-1",       "notes.txt"};
  for (const std::string& name : names) WriteBytes(folder_ / name, {7});
  ASSERT_TRUE(InitDataFolder(folder_));
  EXPECT_EQ(FilesIn(folder_), (std::vector<std::string>{"mine.ini.tmp-123456", "notes.txt",
                                                        "userbank.ini.damaged",
                                                        "userbank.ini.tmp-1"}));
}

TEST_F(FileIoTest, ReadsTellMissingFromUnreadable) {
  std::vector<uint8_t> bytes;
  EXPECT_EQ(ReadFilePrefix(folder_ / "none.ini", 10, bytes), ReadStatus::Missing);
  EXPECT_EQ(ReadFilePrefix(folder_ / "none" / "x.ini", 10, bytes), ReadStatus::Missing);
  fs::create_directory(folder_ / "dir.ini");
  EXPECT_EQ(ReadFilePrefix(folder_ / "dir.ini", 10, bytes), ReadStatus::Unreadable);
  WriteBytes(folder_ / "five.ini", {1, 2, 3, 4, 5});
  EXPECT_EQ(ReadFilePrefix(folder_ / "five.ini", 3, bytes), ReadStatus::Ok);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReadFilePrefix(folder_ / "five.ini", 10, bytes), ReadStatus::Ok);
  EXPECT_EQ(bytes.size(), 5u);
}

}  // namespace
}  // namespace ritmello::library::testing
