// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The data folder's place on this desktop: the user's documents folder plus
// "Ritmello". Needs Qt; the rest of the library does not.

#include <filesystem>

namespace ritmello::library {

// GUI thread, start-up.
std::filesystem::path DocumentsDataFolder();

}  // namespace ritmello::library
