#include "ui/main/Style.h"

#include <QApplication>
#include <QFile>

namespace ritmello::ui {

void ApplyStyleSheet(QApplication& app) {
  QFile sheet(QStringLiteral(":/ritmello/ritmello.qss"));
  if (sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
  }
}

}  // namespace ritmello::ui
