// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The style book (data/ritmello.qss, one sheet for every window) and the
// scaling of the secondary windows' texts.

class QString;
class QWidget;

namespace ritmello::ui {

// GUI thread. The style book's text, read once from the program's resources.
const QString& StyleBook();

// GUI thread. Gives window the style book's look.
void ApplyWindowStyle(QWidget* window);

// GUI thread. How much larger than its design size window is drawn: the
// smaller of the width and height ratios, kept between 0.6 and 3.
double ScaleOf(const QWidget* window, int designWidth, int designHeight);

// GUI thread. The blinking "Exit >>>" labels blink by their colour, bright
// and dim, and never vanish: a button caught in its off phase used to show
// no label at all. ToggleBlink returns the new phase (true: bright).
bool ToggleBlink(QWidget* label);
bool BlinkBright(const QWidget* label);

// GUI thread. Sets the text size of w to designPixels times scale.
void ScaleFont(QWidget* w, int designPixels, double scale);

}  // namespace ritmello::ui
