// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/Loadscreen.h"
#include "library/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QEvent>
#include <QPixmap>

#include "services/log/DiagnosticLog.h"
#include "ui_Loadscreen.h"

namespace ritmello::ui {

namespace {

// The splash picture lies in the program's data folder; without it the
// window shows its black background and the title.
QPixmap SplashPicture() {
  const QDir dir(QString::fromStdString(library::ProgramDataFolder()));
  for (const char* name : {"splash.png", "splash.jpg"}) {
    QPixmap p(dir.filePath(QString::fromLatin1(name)));
    if (!p.isNull()) return p;
  }
  return {};
}

}  // namespace

FormLoad::FormLoad(std::function<void()> onTimer, QWidget* parent)
    : QWidget(parent), ui_(std::make_unique<Ui::FormLoad>()), onTimer_(std::move(onTimer)) {
  ui_->setupUi(this);
  setAttribute(Qt::WA_StyledBackground);
  const QPixmap splash = SplashPicture();
  if (splash.isNull()) {
    ui_->Image1->setScaledContents(false);
    ui_->Image1->setAlignment(Qt::AlignCenter);
    ui_->Image1->setStyleSheet(QStringLiteral(
        "color: #FFA500; font-size: 48px; font-weight: bold; letter-spacing: 6px;"));
    ui_->Image1->setText(QStringLiteral("RITMELLO"));
  } else {
    ui_->Image1->setPixmap(splash);
  }
  ui_->Rectangle1->installEventFilter(this);
  ui_->Rectangle1->raise();
  timer1_.setObjectName(QStringLiteral("Timer1"));
  timer1_.setInterval(3000);
  connect(&timer1_, &QTimer::timeout, this, &FormLoad::Timer1Timer);
  timer1_.start();
}

FormLoad::~FormLoad() = default;

void FormLoad::Timer1Timer() {
  Log("timerStart");
  timer1_.stop();
  if (onTimer_) onTimer_();
}

void FormLoad::Rectangle1Click() { LogEnabled = true; }

bool FormLoad::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ui_->Rectangle1 && event->type() == QEvent::MouseButtonPress) {
    Rectangle1Click();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// The picture fills the client area and runs 100 units past the right edge,
// where it is cut; the log strip covers its left 121 units.
void FormLoad::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool picture = ui_->Image1->pixmap().isNull() == false;
  ui_->Image1->setGeometry(0, 0, width() + (picture ? 100 : 0), height());
  ui_->Rectangle1->setGeometry(0, 0, 121, height());
}

}  // namespace ritmello::ui
