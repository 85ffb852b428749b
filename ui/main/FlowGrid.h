// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A grid of equal cells: the visible child widgets, in creation order, are
// placed left to right and wrap to the next row when the next cell would
// pass the right edge. Cell size and left inset are set from outside.

#include <QWidget>

namespace ritmello::ui {

class FlowGrid : public QWidget {
  Q_OBJECT
  Q_PROPERTY(double itemWidth READ ItemWidth WRITE setItemWidth)
  Q_PROPERTY(double itemHeight READ ItemHeight WRITE setItemHeight)
  Q_PROPERTY(double leftInset READ LeftInset WRITE setLeftInset)

 public:
  explicit FlowGrid(QWidget* parent = nullptr);

  double ItemWidth() const { return itemWidth_; }
  double ItemHeight() const { return itemHeight_; }
  double LeftInset() const { return leftInset_; }
  void SetItemWidth(double w);
  void SetItemHeight(double h);
  void SetLeftInset(double inset);
  // Property setters for the window design.
  void setItemWidth(double w) { SetItemWidth(w); }
  void setItemHeight(double h) { SetItemHeight(h); }
  void setLeftInset(double inset) { SetLeftInset(inset); }

  // Columns that fit in the current width (at least 1).
  int Columns() const;
  // Height of the rows the placed children fill.
  int UsedHeight() const;
  // GUI thread. Places the children now.
  void Arrange();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void childEvent(QChildEvent* event) override;

 private:
  double itemWidth_ = 72;
  double itemHeight_ = 38;
  double leftInset_ = 3;
};

}  // namespace ritmello::ui
