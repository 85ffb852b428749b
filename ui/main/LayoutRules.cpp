// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/LayoutRules.h"

#include <algorithm>
#include <cmath>

namespace ritmello::ui {

T_VIEW ViewFor(int w, int h) {
  // Narrower than tall is portrait, and at least twice as tall is long portrait: 400 × 800 is
  // LongPortrait, 400 × 799 is Portrait, and a square window is Landscape.
  if (w < h) return h >= 2 * w ? T_VIEW::LongPortrait : T_VIEW::Portrait;
  return T_VIEW::Landscape;
}

int DisplayGridHeight(T_VIEW view) { return view == T_VIEW::Landscape ? 50 : 102; }

int DisplayGridHeight(T_VIEW view, double gridWidth, double panelWidth) {
  // The same test as the centring of the panels: side by side only when
  // w - 4 > 2 i.
  if (view == T_VIEW::Landscape && !(gridWidth - 4 > 2 * panelWidth)) return 102;
  return DisplayGridHeight(view);
}

RowHeights RowHeightsFor(int height) {
  // Each bound includes its value: 400 gives {52, 12} and 401 gives {72, 14}.
  if (height <= 320) return {40, 10};
  if (height <= 400) return {52, 12};
  if (height <= 600) return {72, 14};
  if (height <= 800) return {96, 16};
  if (height <= 1024) return {128, 20};
  return {144, 24};
}

double DisplayInset(double w, double i, double current) {
  // When two items fit, the pair is centred (500 wide with 150 items gives 100). When only one
  // fits, it is centred alone (300 wide gives 75).
  if (!(w - 4 > i)) return current;
  if (w - 4 > 2 * i) return (w - 2 * i) / 2;
  return (w - i) / 2;
}

Cell FamilyCell(T_VIEW view, double w, double h) {
  // Landscape takes ten cells across; portrait five across and four down; long portrait four
  // across and five down. Cells are capped at square, then only the height is clamped to 12..76:
  // landscape 810 × 100 gives 80 × 50.
  Cell c{};
  switch (view) {
    case T_VIEW::Landscape:
      c.width = (w - 10) / 10;
      c.height = std::min(c.width, h / 2);
      break;
    case T_VIEW::Portrait:
      c.width = (w - 10) / 5;
      c.height = std::min(c.width, (h - 10) / 4);
      break;
    case T_VIEW::LongPortrait:
      c.width = (w - 10) / 4;
      c.height = std::min(c.width, (h - 10) / 5);
      break;
  }
  c.height = std::clamp(c.height, 12.0, 76.0);
  return c;
}

namespace {
long RoundHalfEven(double v) { return std::lrint(v); }  // default mode: to nearest even
}  // namespace

int FamilyFontSize(double itemWidth) {
  // 80.5 rounds to 80 and keeps size 11; 81.5 rounds to 82 and gives 13.
  const long w = RoundHalfEven(itemWidth);
  if (w <= 80) return 11;
  if (w <= 96) return 13;
  return 16;
}

Area StageArea(Area grid, int usedHeight) {
  constexpr int kGap = 6;     // between the last button row and the display
  constexpr int kMargin = 4;  // left, right and bottom
  // A grid 600 × 400 at the origin with 114 used gives {4, 120, 592, 276}.
  Area a{grid.x + kMargin, grid.y + usedHeight + kGap, grid.width - 2 * kMargin,
         grid.height - usedHeight - kGap - kMargin};
  // Too small returns an all-zero Area, which IsEmpty reports as empty.
  if (a.width < kStageMinWidth || a.height < kStageMinHeight) return {};
  return a;
}

// Integer 13 percent, held to 52..120: 600 gives 78, 300 gives 52, 1000 gives 120.
int StageStripHeight(int windowHeight) { return std::clamp(windowHeight * 13 / 100, 52, 120); }

int ControlFontSize(double startButtonWidth) {
  const long w = RoundHalfEven(startButtonWidth);
  if (w <= 120) return 11;
  if (w <= 160) return 13;
  return 16;
}

}  // namespace ritmello::ui
