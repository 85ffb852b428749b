// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the secondary windows need from the main window. The main window
// implements it; the windows never include the main window's headers, so
// the windows library builds and tests on its own.

#include <string>

class QKeyEvent;

namespace ritmello::ui {

class MainLink {
 public:
  virtual ~MainLink() = default;
  // GUI thread. A key pressed in a secondary window (never Escape), for the
  // main window's key handling.
  virtual void ForwardKeyDown(QKeyEvent* event) = 0;
  // GUI thread. While set, the main window ignores its keyboard shortcuts.
  virtual void SetKeySkip(bool skip) = 0;
  // GUI thread. Brings the main window to the front when it is visible.
  virtual void ActivateMain() = 0;
  // GUI thread. Loads catalogue style (bank, index) through the player.
  virtual void ApplyStyle(int bank, int index) = 0;
  // GUI thread. The extra file the current style asks for (stored with the
  // style into a user slot), UTF-16.
  virtual std::u16string CurrentExtraFile() const = 0;
};

}  // namespace ritmello::ui
