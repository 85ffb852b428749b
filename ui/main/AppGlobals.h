// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Program-wide values of the main window's lifecycle. GUI thread only.

namespace ritmello::ui {

inline constexpr const char* kAppTitle = "Ritmello";
inline constexpr const char* kVersionText = "1.1.0";
inline constexpr int kVersionNumber = 1100;

// Set once the data paths are built; while set, closing the main window asks
// for confirmation. Cleared only on the way out.
extern bool ConfirmExit;
// Set after the first run of the initialisation timer.
extern bool InitTimerDone;

}  // namespace ritmello::ui
