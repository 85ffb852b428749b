// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared pieces of the library tests: a data folder of the test's own, a
// message sink that records what the user would have seen, and little-endian
// fixture builders that follow the file offsets.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "library/AppSettings.h"
#include "library/DataFolder.h"
#include "library/Messages.h"
#include "library/StyleCatalogue.h"
#include "library/UserBanks.h"

namespace ritmello::library::testing {

namespace fs = std::filesystem;

class RecordingSink : public MessageSink {
 public:
  void ShowMessage(const std::string& text) override { shown.push_back(text); }
  void AskYesNo(const std::string& text, std::function<void(bool)> answer) override {
    asked.push_back(text);
    if (answer) answer(false);
  }
  std::vector<std::string> shown;
  std::vector<std::string> asked;
};

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void Put32(std::vector<uint8_t>& image, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) image[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

inline void PutUtf16(std::vector<uint8_t>& image, size_t at, std::u16string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    image[at + 2 * i] = static_cast<uint8_t>(text[i]);
    image[at + 2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
  }
}

// Files written while this lives fail past maxBytes, as on a full disk.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t maxBytes) {
    std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(RLIMIT_FSIZE, &old_);
    rlimit limited = old_;
    limited.rlim_cur = maxBytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() { setrlimit(RLIMIT_FSIZE, &old_); }

 private:
  rlimit old_{};
};

// Files in folder other than the ones named: leftovers of a failed save.
inline std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder, error))
    names.push_back(item.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// True when the process can write into a folder whose write bits are off
// (it runs as root): such a folder does not show a read-only failure.
inline bool WritesIgnorePermissions(const fs::path& folder) {
  return ::access(folder.c_str(), W_OK) == 0;
}

// Every test starts from a fresh start-up state in a temporary data folder.
class LibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "ritmello-lib-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    folder_ = root_ / "Ritmello";
    ASSERT_TRUE(InitDataFolder(folder_));
    SetMessageSink(&sink_);
    SetWelcomeTextSource(nullptr);
    LoadCatalogue();
    for (int b = 0; b < kUserBankCount; ++b) {
      for (UserBankSlot& slot : UserBanks[b].Slots) {
        slot.PartMuted.fill(0);
        slot.ExtraFile.fill(0);
      }
      EmptyUserBank(b);
    }
    SetOptions(OptionsValues{});
    FirstRun = false;
  }

  void TearDown() override {
    SetMessageSink(nullptr);
    std::error_code error;
    fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(root_, error);
  }

  fs::path root_;
  fs::path folder_;
  RecordingSink sink_;
};

}  // namespace ritmello::library::testing
