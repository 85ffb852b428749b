// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <future>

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
  EXPECT_EQ(ReadFilePrefix(folder_ / "dir.ini", 10, bytes), ReadStatus::NotAFile);
  WriteBytes(folder_ / "five.ini", {1, 2, 3, 4, 5});
  EXPECT_EQ(ReadFilePrefix(folder_ / "five.ini", 3, bytes), ReadStatus::Ok);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(ReadFilePrefix(folder_ / "five.ini", 10, bytes), ReadStatus::Ok);
  EXPECT_EQ(bytes.size(), 5u);
}

// A FIFO or other special file in place of a data file: start-up must not
// wait for a writer that never comes, nor take the special file's contents.
TEST_F(FileIoTest, SpecialFilesInPlaceOfDataFilesAreKeptAsideWithoutWaiting) {
  ASSERT_EQ(::mkfifo(UserBankFilePaths[0].c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo(OptionsFilePath.c_str(), 0600), 0);
  auto loading = std::async(std::launch::async, [] {
    return std::make_pair(LoadUserBank(0), LoadOptions());
  });
  if (loading.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    // Free the blocked readers, one after the other, so that the test ends.
    while (loading.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready) {
      for (const fs::path& p : {UserBankFilePaths[0], OptionsFilePath}) {
        const int fd = ::open(p.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
      }
    }
    FAIL() << "loading waited on a FIFO";
  }
  const auto [bank, options] = loading.get();
  EXPECT_EQ(bank, BankLoadResult::Damaged);
  EXPECT_FALSE(options);
  EXPECT_TRUE(TextEquals(UserBanks[0].Slots[0].Name, std::string_view("User empty")));
  // Both FIFOs kept aside; the options written anew as a regular file.
  EXPECT_TRUE(fs::is_fifo(folder_ / "userbank.ini.damaged"));
  EXPECT_TRUE(fs::is_fifo(folder_ / "rlopt.ini.damaged"));
  EXPECT_TRUE(fs::is_regular_file(OptionsFilePath));
  EXPECT_EQ(fs::file_size(OptionsFilePath), size_t(kOptionsFileSize));
  ASSERT_TRUE(SaveUserBank(0));
  EXPECT_EQ(fs::file_size(UserBankFilePaths[0]), size_t(kUserBankFileSize));
}

// Runs body in a child process whose files may not grow past maxBytes, with
// the signal that a too-big write raises left at its default (which ends the
// process). Returns the child's exit code, or -signal when a signal ended it.
int InChildWithFileLimit(rlim_t maxBytes, const std::function<int()>& body) {
  const pid_t child = ::fork();
  if (child == 0) {
    std::signal(SIGXFSZ, SIG_DFL);
    rlimit limit{maxBytes, maxBytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFSIGNALED(status) ? -WTERMSIG(status) : WEXITSTATUS(status);
}

TEST_F(FileIoTest, FileSizeLimitFailsTheSaveInsteadOfEndingTheProgram) {
  struct Case { rlim_t limit; bool options; std::string message; };
  const Case cases[] = {
      {0, true, CannotSaveOptionsText("File too large, while writing")},
      {100'000, false, "ERROR :Cannot save users"},  // a bank is 134,656 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    sink_.shown.clear();
    const int code = InChildWithFileLimit(c.limit, [&] {
      const bool saved = c.options ? SaveOptions() : SaveUserBank(0);
      return !saved && sink_.shown == std::vector<std::string>{c.message} ? 0 : 1;
    });
    EXPECT_EQ(code, 0) << (code < 0 ? "ended by a signal" : "saved, or no message");
    EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{}) << "temporary file left behind";
  }
}

// A save through a link replaces only a regular file, or creates a missing
// one in a folder of the user's own; never a device, FIFO or folder.
TEST_F(FileIoTest, SavesFollowLinksOnlyToRegularFiles) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directory(elsewhere);
  ASSERT_EQ(::mkfifo((elsewhere / "fifo").c_str(), 0600), 0);
  fs::create_directory(elsewhere / "dir");
  for (const char* target : {"fifo", "dir"}) {
    SCOPED_TRACE(target);
    sink_.shown.clear();
    fs::remove(OptionsFilePath);
    fs::create_symlink(elsewhere / target, OptionsFilePath);
    EXPECT_FALSE(SaveOptions());
    const std::string why = std::string(target) == "dir" ? ", which is a directory" : ", which is not a regular file";
    EXPECT_EQ(sink_.shown,
              std::vector<std::string>{CannotSaveOptionsText("it links to " + (elsewhere / target).string() + why)});
    EXPECT_TRUE(fs::is_symlink(OptionsFilePath));
  }
  EXPECT_TRUE(fs::is_fifo(elsewhere / "fifo"));
  EXPECT_TRUE(fs::is_directory(elsewhere / "dir"));
  EXPECT_EQ(FilesIn(elsewhere), (std::vector<std::string>{"dir", "fifo"}));

  // A link to a name not yet there, in a folder of the user's own: created.
  fs::remove(OptionsFilePath);
  fs::create_symlink(elsewhere / "new.ini", OptionsFilePath);
  EXPECT_TRUE(SaveOptions());
  EXPECT_EQ(fs::file_size(elsewhere / "new.ini"), size_t(kOptionsFileSize));

  // The same in a folder another user owns: refused.
  if (::geteuid() != 0) return;  // only root can give a folder away
  const fs::path foreign = root_ / "foreign";
  fs::create_directory(foreign);
  ASSERT_EQ(::chown(foreign.c_str(), 12345, 12345), 0);
  fs::remove(OptionsFilePath);
  fs::create_symlink(foreign / "new.ini", OptionsFilePath);
  EXPECT_FALSE(SaveOptions());
  EXPECT_FALSE(fs::exists(foreign / "new.ini"));
}

TEST_F(FileIoTest, DamagedLinkedBankKeepsItsLinkAndACopyBeside) {
  const fs::path synced = root_ / "synced";
  fs::create_directory(synced);
  const std::vector<uint8_t> damaged(kSlotFileSize, 'D');
  WriteBytes(synced / "bank.ini", damaged);
  fs::create_symlink(synced / "bank.ini", UserBankFilePaths[0]);
  EXPECT_EQ(LoadUserBank(0), BankLoadResult::Damaged);
  EXPECT_TRUE(fs::is_symlink(UserBankFilePaths[0]));
  EXPECT_EQ(fs::read_symlink(UserBankFilePaths[0]), synced / "bank.ini");
  fs::path kept = UserBankFilePaths[0];
  kept += ".damaged";
  EXPECT_FALSE(fs::is_symlink(kept));
  EXPECT_EQ(ReadBytes(kept), damaged);
  // The next save reaches the linked file.
  ASSERT_TRUE(RenameUserSlot(0, 1, u"Mended"));
  EXPECT_TRUE(fs::is_symlink(UserBankFilePaths[0]));
  EXPECT_EQ(fs::file_size(synced / "bank.ini"), size_t(kUserBankFileSize));
}

}  // namespace
}  // namespace ritmello::library::testing
