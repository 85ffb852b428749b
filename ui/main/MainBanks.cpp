// SPDX-License-Identifier: GPL-3.0-or-later
// The bank buttons: the highlight over the pressed bank and the hand-over to
// the style browser.
#include <QPushButton>

#include "ui/main/FlowGrid.h"
#include "ui/main/MainW.h"
#include "ui/windows/BigDisplay.h"
#include "ui_MainW.h"

namespace ritmello::ui {

void FormMain::ConnectBanks() {
  rectangleFamily_ = new QWidget(ui_->LayoutMiddle);
  rectangleFamily_->setObjectName(QStringLiteral("RectangleFamily"));
  rectangleFamily_->setAttribute(Qt::WA_TransparentForMouseEvents);
  rectangleFamily_->setStyleSheet(QStringLiteral(
      "#RectangleFamily { background-color: rgba(220, 20, 60, 64); border-radius: 3px; }"));
  rectangleFamily_->setAttribute(Qt::WA_StyledBackground);
  for (QPushButton* b : ui_->GridLayoutFamily->findChildren<QPushButton*>()) {
    if (!b->property("tag").isValid()) continue;
    connect(b, &QPushButton::pressed, this, [this, b] { ButtonBankMouseDown(b, Qt::LeftButton); });
    connect(b, &QPushButton::clicked, this, [this, b] { ButtonBankClick(b); });
    b->installEventFilter(this);
    if (b->property("tag").toInt() > 254) b->grabGesture(Qt::TapAndHoldGesture);
  }
  // In the design the highlight sits over Pop, the family of the first style.
  PlaceRectangleFamily(ui_->ButtonBank1);
}

void FormMain::PlaceRectangleFamily(QPushButton* button) {
  const FlowGrid* grid = ui_->GridLayoutFamily;
  const QPoint at = button->pos() - QPoint(1, 1) + grid->pos();
  rectangleFamily_->setGeometry(at.x(), at.y(), static_cast<int>(grid->ItemWidth()),
                                static_cast<int>(grid->ItemHeight()));
  rectangleFamily_->show();
  rectangleFamily_->raise();
}

// The browser decides the save mode and the page from the bank and the
// mouse button; the main window marks the bank.
void FormMain::ButtonBankMouseDown(QPushButton* sender, Qt::MouseButton button) {
  PlaceRectangleFamily(sender);
  if (browser_ != nullptr) browser_->BankButtonPressed(sender->property("tag").toInt(), button);
}

void FormMain::ButtonBankClick(QPushButton* sender) {
  PlaceRectangleFamily(sender);
  if (browser_ != nullptr) browser_->ShowBank(sender->property("tag").toInt());
}

void FormMain::ButtonBankUserGesture(QPushButton* sender) {
  PlaceRectangleFamily(sender);
  if (browser_ != nullptr) browser_->BankLongTap(sender->property("tag").toInt());
}

}  // namespace ritmello::ui
