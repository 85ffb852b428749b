#pragma once
// The look of the secondary windows: the dark stage style sheet of
// windows.qss, applied to each window.

class QWidget;

namespace ritmello::ui {

// GUI thread. Applies the secondary windows' style sheet to window.
void ApplyWindowStyle(QWidget* window);

// GUI thread. How much larger than its design size window is drawn: the
// smaller of the width and height ratios, kept between 0.6 and 3.
double ScaleOf(const QWidget* window, int designWidth, int designHeight);

// GUI thread. Sets the text size of w to designPixels times scale.
void ScaleFont(QWidget* w, int designPixels, double scale);

}  // namespace ritmello::ui
