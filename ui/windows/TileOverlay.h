// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A light on a tile: a translucent rectangle that fills its parent, ignores
// the mouse and follows the parent's size. Hidden until shown.

#include <QColor>
#include <QWidget>

namespace ritmello::ui {

class TileOverlay : public QWidget {
  Q_OBJECT
 public:
  // GUI thread. A hidden child of tile named name.
  TileOverlay(QWidget* tile, const QString& name, const QColor& colour, double opacity);
  // Draws a cross over the tile as well: the mark of something switched off.
  void SetCrossed(bool crossed);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
  bool crossed_ = false;
};

}  // namespace ritmello::ui
