// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one style sheet of the windows, compiled into the program.

class QApplication;

namespace ritmello::ui {

// GUI thread, before the first window is created.
void ApplyStyleSheet(QApplication& app);

}  // namespace ritmello::ui
