// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The sizing rules of the main window: its view by shape, the heights of the
// control rows and beat strip by window height, the bank-button cells and the
// font sizes. Plain functions, so every table can be checked on its own.

namespace ritmello::ui {

enum class T_VIEW { Landscape = 0, Portrait = 1, LongPortrait = 2 };

T_VIEW ViewFor(int clientWidth, int clientHeight);

// Height of the display grid: one row of panels, or two when the window is tall.
int DisplayGridHeight(T_VIEW view);
// The same for a grid gridWidth wide holding panels panelWidth wide: a
// landscape window too narrow for the two panels side by side gets the two
// rows as well, or the second panel would wrap out of sight.
int DisplayGridHeight(T_VIEW view, double gridWidth, double panelWidth);

struct RowHeights {
  int controlRow;  // LayoutCupper and LayoutCBottom
  int meterStrip;  // layoutPanelMeters
};
RowHeights RowHeightsFor(int windowHeight);

// New left inset of the display grid (width w, item width i), or `current`
// when the grid is too narrow for one item.
double DisplayInset(double w, double i, double current);

struct Cell {
  double width;
  double height;
};
// Bank-button cell for a family grid of width w and height h.
Cell FamilyCell(T_VIEW view, double w, double h);

// Font sizes by the family cell width and the START / STOP button width,
// each taken to the nearest whole number (halves to even).
int FamilyFontSize(double itemWidth);
int ControlFontSize(double startButtonWidth);

// A rectangle in the middle area's coordinates.
struct Area {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool IsEmpty() const { return width <= 0 || height <= 0; }
};

// The stage display takes the part of the family grid below its last row of
// buttons (usedHeight high), or nothing when that part is smaller than
// kStageMinWidth by kStageMinHeight: there the display would be no easier to
// read than the panels above it.
inline constexpr int kStageMinWidth = 300;
inline constexpr int kStageMinHeight = 110;
Area StageArea(Area grid, int usedHeight);

// Height of the stage display as a strip (below a chart, below the bank
// buttons of a low window) for the window's height: the beat, the section
// and what waits, still read at arm's length at the smallest window.
int StageStripHeight(int windowHeight);

// The chart reduced to a box: at most this large.
inline constexpr int kReducedChartWidth = 180;
inline constexpr int kReducedChartHeight = 100;

// The smallest window in which every caption, key hint and caption-bar text
// is drawn whole: narrower, the caption bar cuts the program's name; lower,
// the control rows drop to 52 and the two-line captions of START / STOP and
// STANDARD / VARIATION run into their key hints.
inline constexpr int kMinWindowWidth = 460;
inline constexpr int kMinWindowHeight = 401;

// Only a window of at least this width and height is laid out anew.
inline constexpr int kMinLayoutSize = 101;

}  // namespace ritmello::ui
