// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Where the program's own data lies: the drum SoundFont, the styles, the
// quick reference and the splash picture. Any thread.

#include <string>

namespace ritmello::library {

// Folder of the running executable, with a trailing '/'.
std::string ExecutableFolder();

// The program's data folder, with a trailing '/': share/ritmello of an
// installed tree (found from bin/, so the tree works from any prefix), or
// the executable's own folder in the build tree.
std::string ProgramDataFolder();

}  // namespace ritmello::library
