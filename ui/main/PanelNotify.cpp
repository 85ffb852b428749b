// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/PanelNotify.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>

#include "ui_PanelNotify.h"

namespace ritmello::ui {

PanelNotify::PanelNotify(QWidget* parent)
    : QFrame(parent), ui_(std::make_unique<Ui::PanelNotify>()) {
  ui_->setupUi(this);
  setAttribute(Qt::WA_StyledBackground);
  // A child would be clipped at the panel's edge: the label lives on the
  // window and follows the panel.
  dontShow_ = ui_->LabelDontShowAgain;
  // The offset is the label's place inside the panel from the designed layout; it is read before
  // reparenting, and PlaceDontShowAgain adds it to the panel's position on the window.
  dontShowOffset_ = dontShow_->pos();
  // With no parent, the label stays a child of the panel and moves with it.
  if (parent != nullptr) ui_->LabelDontShowAgain->setParent(parent);
  ui_->LabelDontShowAgain->hide();
  for (QLabel* label : {ui_->LabelMsg, ui_->LabelOk, ui_->LabelLater, ui_->LabelDontShowAgain}) {
    // Releases on these labels reach eventFilter, which turns them into the three signals.
    label->installEventFilter(this);
  }
  // The window's resizes reach eventFilter, which centres the panel again.
  if (parent != nullptr) parent->installEventFilter(this);
  hide();
}

PanelNotify::~PanelNotify() = default;

QLabel* PanelNotify::LabelTitle() const { return ui_->LabelTitle; }
QLabel* PanelNotify::LabelMsg() const { return ui_->LabelMsg; }
QLabel* PanelNotify::LabelDontShowAgain() const { return ui_->LabelDontShowAgain; }

void PanelNotify::Open(const QString& title, const QString& message) {
  ui_->LabelMsg->setText(message);
  ui_->LabelTitle->setText(title);
  // Centring comes before show so that the label is already placed at the new position.
  Centre();
  show();
  raise();
  ui_->LabelDontShowAgain->show();
  // The label is a sibling on the window and not a child, so it needs its own show and raise to
  // appear in front of the panel.
  ui_->LabelDontShowAgain->raise();
}

void PanelNotify::Close() { hide(); }

void PanelNotify::Centre() {
  if (parentWidget() == nullptr) return;
  // The offsets are integer halves; a panel wider or taller than the window gets negative offsets.
  move((parentWidget()->width() - width()) / 2, (parentWidget()->height() - height()) / 2);
  PlaceDontShowAgain();
}

void PanelNotify::PlaceDontShowAgain() {
  // dontShow_ becomes null if the window deletes the label first; a label that is still the
  // panel's child moves with the panel anyway.
  if (dontShow_ != nullptr && dontShow_->parentWidget() != this) {
    dontShow_->move(pos() + dontShowOffset_);
  }
}

void PanelNotify::moveEvent(QMoveEvent* event) {
  QFrame::moveEvent(event);
  PlaceDontShowAgain();
}

void PanelNotify::hideEvent(QHideEvent* event) {
  QFrame::hideEvent(event);
  // The label is not a child of the panel, so hiding the panel does not hide it on its own.
  if (dontShow_ != nullptr) dontShow_->hide();
}

bool PanelNotify::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget()) {
    // Only a visible panel is centred again; false lets the window handle its own resize.
    if (event->type() == QEvent::Resize && isVisible()) Centre();
    return false;
  }
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  auto* label = qobject_cast<QLabel*>(watched);
  // The release must be from the left button and inside the label, so a press dragged off the
  // label does nothing.
  if (mouse->button() != Qt::LeftButton || label == nullptr ||
      !label->rect().contains(mouse->position().toPoint())) {
    return false;
  }
  if (label == ui_->LabelOk || label == ui_->LabelMsg) {
    emit okClicked();
  } else if (label == ui_->LabelLater) {
    emit laterClicked();
  } else if (label == ui_->LabelDontShowAgain) {
    emit dontShowAgainClicked();
  }
  // A click that is handled is consumed here.
  return true;
}

}  // namespace ritmello::ui
