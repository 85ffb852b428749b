#include "ui/windows/TileOverlay.h"

#include <QEvent>
#include <QPainter>

namespace ritmello::ui {

TileOverlay::TileOverlay(QWidget* tile, const QString& name, const QColor& colour,
                         double opacity)
    : QWidget(tile), colour_(colour) {
  setObjectName(name);
  colour_.setAlphaF(static_cast<float>(opacity));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(tile->rect());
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
}

}  // namespace ritmello::ui
