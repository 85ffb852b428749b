// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/UnitInfo.h"
#include "library/ProgramFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QScroller>

#include "services/log/DiagnosticLog.h"
#include "ui/windows/MainLink.h"
#include "ui/windows/WindowStyle.h"
#include "ui_UnitInfo.h"

namespace ritmello::ui {

FormInfo::FormInfo(MainLink& link, const QString& versionText, QString quickReferencePath,
                   QWidget* parent)
    : QWidget(parent),
      link_(link),
      ui_(std::make_unique<Ui::FormInfo>()),
      versionText_(versionText),
      quickReferencePath_(std::move(quickReferencePath)) {
  ui_->setupUi(this);
  setWindowFlag(Qt::Window);
  ApplyWindowStyle(this);
  if (quickReferencePath_.isEmpty()) {
    quickReferencePath_ =
        QDir(QString::fromStdString(library::ProgramDataFolder())).filePath(QStringLiteral("quickreference.txt"));
  }
  // Touch screens scroll the text by dragging it.
  QScroller::grabGesture(ui_->Memo1->viewport(), QScroller::TouchGesture);
  connect(ui_->ButtonClose, &QPushButton::clicked, this, &FormInfo::ButtonCloseClick);
}

FormInfo::~FormInfo() = default;

void FormInfo::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void FormInfo::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) link_.ActivateMain();
}

// Keys the text view does not use itself reach the window: Escape closes
// it, the others play the main window's controls.
void FormInfo::keyPressEvent(QKeyEvent* event) {
  if (event->key() != Qt::Key_Escape) link_.ForwardKeyDown(event);
  event->accept();
}

void FormInfo::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) hide();
  event->accept();
}

void FormInfo::FormShow() {
  ui_->LabelTitle->setText(QStringLiteral("Velarion Ritmello v") + versionText_);
  QFile file(quickReferencePath_);
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
    LogTagged("quick reference", file.errorString().toStdString());
    // Never an empty window: say what is missing and where it was looked for.
    ui_->Memo1->setPlainText(
        QStringLiteral("The quick reference could not be read: %1 (%2).")
            .arg(QDir::toNativeSeparators(quickReferencePath_), file.errorString()));
    return;
  }
  ui_->Memo1->setPlainText(QString::fromUtf8(file.readAll()));
}

void FormInfo::ButtonCloseClick() { hide(); }

}  // namespace ritmello::ui
