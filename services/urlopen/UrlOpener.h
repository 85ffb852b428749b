// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opens a web page in the user's browser through the desktop's URL opener
// ("xdg-open", "open" on macOS), started with the address as its one
// argument and no command interpreter in between. Nothing is reported: an
// address the desktop cannot open is dropped.
//
// GUI thread.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ritmello::services {

class TURL {
 public:
  // Starts the opener and returns without waiting. An empty address opens
  // nothing; neither does one that begins with "-", which the opener would
  // read as an option of its own.
  static void Open(std::string_view address);

  // Starts program with args, detached; false when it could not start.
  using Launcher =
      std::function<bool(const std::string& program, const std::vector<std::string>& args)>;
  // Tests: the launcher Open hands the opener to; nullptr restores the real one.
  static void SetLauncher(Launcher launcher);
  // The desktop's URL opener program.
  static std::string OpenerProgram();
};

}  // namespace ritmello::services
