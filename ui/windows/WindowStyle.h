#pragma once
// The look of the secondary windows: the dark stage style sheet of
// windows.qss, applied to each window.

class QWidget;

namespace ritmello::ui {

// GUI thread. Applies the secondary windows' style sheet to window.
void ApplyWindowStyle(QWidget* window);

}  // namespace ritmello::ui
