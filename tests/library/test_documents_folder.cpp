// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "library/DataFolder.h"
#include "library/qt/DocumentsFolder.h"

namespace ritmello::library {
namespace {

namespace fs = std::filesystem;

// A user whose home folder name is not ASCII, with a documents folder that
// does not exist yet: the first start creates "Documents/Ritmello" in it.
TEST(DocumentsFolderTest, FirstStartCreatesRitmelloInTheDocumentsFolder) {
  std::string pattern = (fs::temp_directory_path() / "ritmello-home-XXXXXX").string();
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const fs::path home = fs::path(pattern) / "Jos\xc3\xa9 M\xc3\xbcller";
  fs::create_directories(home / ".config");
  ::setenv("HOME", home.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
  ::unsetenv("XDG_DOCUMENTS_DIR");

  const fs::path folder = DocumentsDataFolder();
  EXPECT_EQ(folder, home / "Documents" / "Ritmello");
  ASSERT_TRUE(InitDataFolder(folder));
  EXPECT_TRUE(fs::is_directory(home / "Documents" / "Ritmello"));
  EXPECT_EQ(UserBankFilePaths[1], home / "Documents" / "Ritmello" / "userbank2.ini");
  EXPECT_EQ(OptionsFilePath, home / "Documents" / "Ritmello" / "rlopt.ini");
  fs::remove_all(pattern);
}

}  // namespace
}  // namespace ritmello::library
