// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/Overlay.h"

#include <QEvent>
#include <QPainter>

namespace ritmello::ui {

Overlay::Overlay(QWidget* control, const QString& name, const QColor& colour,
                 double opacity)
    : QWidget(control), colour_(colour), opacity_(opacity) {
  setObjectName(name);
  // Clicks and drags pass through to the control beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(control->rect());
  // The filter sees the control's resizes, and eventFilter keeps the overlay the same size as the
  // control.
  control->installEventFilter(this);
  hide();
}

void Overlay::SetColour(const QColor& colour) {
  // A colour equal to the current one causes no repaint.
  if (colour == colour_) return;
  colour_ = colour;
  update();
}

bool Overlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
  }
  // Always false, so the control still handles each of its own events.
  return false;
}

void Overlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_);
  p.setPen(Qt::NoPen);
  p.setBrush(colour_);
  // The fill is drawn with 4-pixel rounded corners, and opacity_ applies to the whole shape.
  p.drawRoundedRect(QRectF(rect()), 4, 4);
}

}  // namespace ritmello::ui
