// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/ProgramFolder.h"

#include <filesystem>
#include <system_error>

namespace ritmello::library {

std::string ExecutableFolder() {
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return "./";
  return exe.parent_path().string() + "/";
}

std::string ProgramDataFolder() {
  static const std::string folder = [] {
    const std::string exe = ExecutableFolder();
    // RITMELLO_DATA_FROM_BIN: the installed data folder relative to the
    // installed executables ("../share/ritmello" with the usual layout).
    std::error_code ec;
    const std::filesystem::path installed =
        std::filesystem::path(exe) / RITMELLO_DATA_FROM_BIN;
    if (std::filesystem::is_directory(installed, ec))
      return installed.lexically_normal().string() + "/";
    return exe;
  }();
  return folder;
}

}  // namespace ritmello::library
