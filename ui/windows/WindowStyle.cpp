#include "ui/windows/WindowStyle.h"

#include <QFile>
#include <QWidget>
#include <algorithm>
#include <cmath>

static void InitWindowsResource() { Q_INIT_RESOURCE(windows); }

namespace ritmello::ui {

void ApplyWindowStyle(QWidget* window) {
  static const QString sheet = [] {
    InitWindowsResource();
    QFile f(QStringLiteral(":/windows.qss"));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }();
  window->setAttribute(Qt::WA_StyledBackground);
  window->setStyleSheet(sheet);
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
