#include "ui/main/Style.h"

#include <QApplication>
#include <QFile>

// The resource lives in a static library, so it is registered by hand.
static void InitStyleResource() { Q_INIT_RESOURCE(ritmello); }

namespace ritmello::ui {

void ApplyStyleSheet(QApplication& app) {
  InitStyleResource();
  QFile sheet(QStringLiteral(":/ritmello/ritmello.qss"));
  if (sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
    app.setStyleSheet(QString::fromUtf8(sheet.readAll()));
  }
}

}  // namespace ritmello::ui
