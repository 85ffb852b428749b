// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/DataFolder.h"

#include <string>
#include <system_error>
#include <vector>

#include "library/FileIO.h"
#include "services/log/DiagnosticLog.h"

namespace ritmello::library {

std::filesystem::path DataFolder;
std::filesystem::path OptionsFilePath;
std::array<std::filesystem::path, 4> UserBankFilePaths;
std::string DataFolderProblem;

bool InitDataFolder(const std::filesystem::path& folder) {
  DataFolder = folder;
  // The paths are built before the folder is checked, so later saves still have a path to report
  // in their failures.
  OptionsFilePath = folder / kOptionsFileName;
  for (size_t b = 0; b < UserBankFilePaths.size(); ++b)
    UserBankFilePaths[b] = folder / kUserBankFileNames[b];

  std::error_code made;
  // The error is kept only for the message. Existence is decided by is_directory, so an existing
  // folder passes even if creation reported an error.
  std::filesystem::create_directories(folder, made);
  std::error_code error;
  const bool exists = std::filesystem::is_directory(folder, error);
  DataFolderProblem.clear();
  if (!exists) {
    // When creation reported no error but the path is still not a directory, the reason reads "not
    // a folder".
    DataFolderProblem = made ? made.message() : "not a folder";
    LogTagged("Data folder not available", folder.string() + ": " + DataFolderProblem);
    return false;
  }
  // The options file and the four user bank files: only temporaries of these names are looked for.
  std::vector<std::string> names = {kOptionsFileName};
  names.insert(names.end(), kUserBankFileNames.begin(), kUserBankFileNames.end());
  RemoveStaleTemporaries(folder, names);
  return true;
}

}  // namespace ritmello::library
