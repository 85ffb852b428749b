// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The per-user data folder and the paths of the files kept in it. Set once at
// start-up on the GUI thread; read on the GUI thread afterwards.

#include <array>
#include <filesystem>
#include <string>

namespace ritmello::library {

extern std::filesystem::path DataFolder;
extern std::filesystem::path OptionsFilePath;            // DataFolder/rlopt.ini
extern std::array<std::filesystem::path, 4> UserBankFilePaths;  // USER 1..4

// GUI thread, start-up. DataFolder := folder, created with any missing
// parents; builds the options and user bank paths and removes temporary
// files that an interrupted save left behind. Returns false when the
// folder does not exist afterwards; nothing is reported here (the saves
// report their own failures).
bool InitDataFolder(const std::filesystem::path& folder);

// Why InitDataFolder could not make the folder ("Permission denied", "Not a
// directory"); empty when it exists.
extern std::string DataFolderProblem;

// The file names inside the data folder.
inline constexpr const char* kOptionsFileName = "rlopt.ini";
inline constexpr std::array<const char*, 4> kUserBankFileNames = {
    "userbank.ini", "userbank2.ini", "userbank3.ini", "userbank4.ini"};
// Suffix under which a damaged user bank file is kept.
inline constexpr const char* kDamagedSuffix = ".damaged";

}  // namespace ritmello::library
