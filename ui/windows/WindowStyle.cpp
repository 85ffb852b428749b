// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/WindowStyle.h"

#include <QFile>
#include <QStyle>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include <QApplication>

// The resource lives in a static library, so it is registered by hand.
static void InitWindowsResource() { Q_INIT_RESOURCE(windows); }

namespace ritmello::ui {

const QString& StyleBook() {
  static const QString sheet = [] {
    InitWindowsResource();
    QFile f(QStringLiteral(":/ritmello/ritmello.qss"));
    return f.open(QIODevice::ReadOnly | QIODevice::Text) ? QString::fromUtf8(f.readAll())
                                                          : QString();
  }();
  return sheet;
}

void ApplyWindowStyle(QWidget* window) {
  window->setAttribute(Qt::WA_StyledBackground);
  // In the program the whole application carries the style book already; a
  // window shown on its own (tests, screenshots) gets it directly.
  if (qApp->styleSheet().isEmpty()) window->setStyleSheet(StyleBook());
}

bool BlinkBright(const QWidget* label) {
  return label->property("blink").toString() != QLatin1String("dim");
}

bool ToggleBlink(QWidget* label) {
  const bool bright = !BlinkBright(label);
  label->setProperty("blink", bright ? QStringLiteral("bright") : QStringLiteral("dim"));
  label->style()->unpolish(label);
  label->style()->polish(label);
  return bright;
}

double ScaleOf(const QWidget* window, int designWidth, int designHeight) {
  const double s = std::min(window->width() / double(designWidth),
                            window->height() / double(designHeight));
  return std::clamp(s, 0.6, 3.0);
}

void ScaleFont(QWidget* w, int designPixels, double scale) {
  QFont f = w->font();
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(designPixels * scale))));
  w->setFont(f);
}

}  // namespace ritmello::ui
