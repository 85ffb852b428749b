#include "ui/windows/WindowStyle.h"

#include <QFile>
#include <QWidget>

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

}  // namespace ritmello::ui
