// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/FlowGrid.h"

#include <QChildEvent>
#include <algorithm>
#include <cmath>

namespace ritmello::ui {

FlowGrid::FlowGrid(QWidget* parent) : QWidget(parent) {}

void FlowGrid::SetItemWidth(double w) {
  itemWidth_ = w;
  Arrange();
}

void FlowGrid::SetItemHeight(double h) {
  itemHeight_ = h;
  Arrange();
}

void FlowGrid::SetLeftInset(double inset) {
  leftInset_ = inset;
  Arrange();
}

int FlowGrid::Columns() const {
  // A zero or negative cell width gives one column rather than dividing by it.
  if (itemWidth_ <= 0) return 1;
  // A small tolerance keeps a row that fits exactly from wrapping on rounding.
  const double room = width() - leftInset_ + 0.01;
  // Width 147, inset 3 and cell 72 give room 144.01 and two columns; width 146 gives one.
  return std::max(1, static_cast<int>(std::floor(room / itemWidth_)));
}

namespace {

bool Placed(const QObject* child) {
  const auto* w = qobject_cast<const QWidget*>(child);
  // A child is placed when it is a widget, not a window of its own, not hidden itself, and not
  // marked flowFree. A flowFree child keeps the geometry it is given and takes no cell.
  return w != nullptr && !w->isWindow() && !w->isHidden() && !w->property("flowFree").toBool();
}

}  // namespace

int FlowGrid::UsedHeight() const {
  const auto n = std::count_if(children().begin(), children().end(), Placed);
  const int columns = Columns();
  // Rows round up: 5 placed children in 2 columns fill 3 rows, 114 units at the default height;
  // with none placed the height is 0.
  const auto rows = (n + columns - 1) / columns;
  return static_cast<int>(std::lround(rows * itemHeight_));
}

void FlowGrid::Arrange() {
  const int columns = Columns();
  int n = 0;
  for (QObject* child : children()) {
    if (!Placed(child)) continue;
    auto* w = static_cast<QWidget*>(child);
    const int row = n / columns;
    const int col = n % columns;
    // Each edge is rounded from its exact position rather than by adding rounded widths, so cells
    // of 72.5 tile with no drift: column 1 spans 76 to 148.
    const int x0 = static_cast<int>(std::lround(leftInset_ + col * itemWidth_));
    const int x1 = static_cast<int>(std::lround(leftInset_ + (col + 1) * itemWidth_));
    const int y0 = static_cast<int>(std::lround(row * itemHeight_));
    const int y1 = static_cast<int>(std::lround((row + 1) * itemHeight_));
    // One unit of gap around each item, as a grid of buttons reads better.
    w->setGeometry(x0 + 1, y0 + 1, std::max(1, x1 - x0 - 2), std::max(1, y1 - y0 - 2));
    ++n;
  }
}

void FlowGrid::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  Arrange();
}

void FlowGrid::childEvent(QChildEvent* event) {
  QWidget::childEvent(event);
  // Showing or hiding a child raises neither event, so that change takes effect only at the next
  // Arrange.
  if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildRemoved) {
    Arrange();
  }
}

}  // namespace ritmello::ui
