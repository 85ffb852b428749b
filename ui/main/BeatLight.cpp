// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/BeatLight.h"

#include <QPainter>

namespace ritmello::ui {

// Clicks pass through the light to whatever lies beneath it.
BeatLight::BeatLight(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

// An unchanged opacity returns early, so repeated animation values cause no repaint.
void BeatLight::setOpacity(double value) {
  if (value == opacity_) return;
  opacity_ = value;
  update();
}

void BeatLight::setFill(const QColor& c) {
  fill_ = c;
  update();
}

void BeatLight::setBorder(const QColor& c) {
  border_ = c;
  update();
}

void BeatLight::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setOpacity(opacity_);
  p.setPen(QPen(border_, 2));
  p.setBrush(fill_);
  // The rectangle is inset by 1 pixel so the 2-pixel pen stays inside the widget.
  p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 3, 3);
}

}  // namespace ritmello::ui
