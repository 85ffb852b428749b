// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A light on a control: a translucent rectangle laid over the control, filling
// it, ignoring the mouse, hidden until shown.

#include <QColor>
#include <QWidget>

namespace ritmello::ui {

class Overlay : public QWidget {
  Q_OBJECT
 public:
  // GUI thread. Creates the overlay as a hidden child of control.
  Overlay(QWidget* control, const QString& name, const QColor& colour,
          double opacity = 0.35);

  void SetColour(const QColor& colour);
  QColor Colour() const { return colour_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor colour_;
  double opacity_;
};

}  // namespace ritmello::ui
