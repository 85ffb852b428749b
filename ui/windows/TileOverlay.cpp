// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/TileOverlay.h"

#include <QEvent>
#include <QPainter>
#include <algorithm>

namespace ritmello::ui {

TileOverlay::TileOverlay(QWidget* tile, const QString& name, const QColor& colour,
                         double opacity)
    : QWidget(tile), colour_(colour) {
  setObjectName(name);
  // The opacity is kept in the brush colour's alpha; at 0.35 most of the tile shows through.
  colour_.setAlphaF(static_cast<float>(opacity));
  // Presses pass through to the tile beneath, so the tile's own event filter still receives them.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(tile->rect());
  // Watching the tile's resizes keeps the overlay covering it after the first setGeometry.
  tile->installEventFilter(this);
  hide();
}

bool TileOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parent() && event->type() == QEvent::Resize) {
    setGeometry(parentWidget()->rect());
  }
  return QWidget::eventFilter(watched, event);
}

void TileOverlay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(colour_);
  p.drawRoundedRect(rect(), 4, 4);
  if (!crossed_) return;
  // The line width grows with height, at least 2 px: a 90 px tall overlay gets 3 px.
  p.setPen(QPen(QColor(0xB2, 0x22, 0x22, 200), std::max(2, height() / 30), Qt::SolidLine,
                Qt::RoundCap));
  // The cross is inset 6% at each side and 10% at top and bottom.
  const QRectF r = QRectF(rect()).adjusted(width() * 0.06, height() * 0.1, -width() * 0.06,
                                           -height() * 0.1);
  p.drawLine(r.topLeft(), r.bottomRight());
  p.drawLine(r.topRight(), r.bottomLeft());
}

void TileOverlay::SetCrossed(bool crossed) {
  crossed_ = crossed;
  update();
}

}  // namespace ritmello::ui
