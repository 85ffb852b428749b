// Layout by window shape: the view, the row heights, the display centring,
// the bank-button cells and the font sizes. Resizes only mark a relayout; the
// 75 ms tick applies it.
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QResizeEvent>
#include <cmath>

#include "ui/main/AppGlobals.h"
#include "ui/main/BeatLight.h"
#include "ui/main/FlowGrid.h"
#include "ui/main/MainW.h"
#include "ui_MainW.h"

namespace ritmello::ui {

namespace {

constexpr double kDisplayItemWidth = 300;

void SetFixedHeight(QWidget* w, int h) {
  if (w->minimumHeight() != h || w->maximumHeight() != h) w->setFixedHeight(h);
}

void SetFontSize(QWidget* w, int px) {
  if (w->property("fontSize").toInt() == px) return;
  w->setProperty("fontSize", px);
  w->setStyleSheet(QStringLiteral("font-size: %1px;").arg(px));
  if (auto* hint = w->findChild<QLabel*>(w->objectName() + QStringLiteral("KeyHint"))) {
    hint->setStyleSheet(QStringLiteral("font-size: %1px;").arg(std::max(9, px - 4)));
  }
}

}  // namespace

void FormMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}

void FormMain::FormResize() {
  ResizePanelExtra(true);  // the extra file panel follows the window when built
  if (rectangleFamily_ != nullptr) rectangleFamily_->hide();
  CenterPanels();
  relayoutPending_ = true;
}

void FormMain::SetGraphics() {
  const int w = width();
  const int h = height();
  view_ = ViewFor(w, h);
  SetFixedHeight(ui_->GridLayoutDisplay, DisplayGridHeight(view_));
  const RowHeights rows = RowHeightsFor(height());
  SetFixedHeight(ui_->LayoutCupper, rows.controlRow);
  SetFixedHeight(ui_->LayoutCBottom, rows.controlRow);
  SetFixedHeight(ui_->layoutPanelMeters, rows.meterStrip);
  // The sizes below depend on the new heights.
  layout()->activate();
  ui_->LayoutMiddle->layout()->activate();
  ArrangeMeters();

  FlowGrid* display = ui_->GridLayoutDisplay;
  display->SetLeftInset(DisplayInset(display->width(), kDisplayItemWidth, display->LeftInset()));

  FlowGrid* family = ui_->GridLayoutFamily;
  const Cell cell = FamilyCell(view_, family->width(), family->height());
  family->SetItemWidth(cell.width);
  family->SetItemHeight(cell.height);
  ApplyFontSizes(cell.width);
  CenterPanels();
}

void FormMain::ApplyFontSizes(double familyItemWidth) {
  const int familySize = FamilyFontSize(familyItemWidth);
  for (QWidget* b : ui_->GridLayoutFamily->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
    SetFontSize(b, familySize);
  }
  const int controlSize = ControlFontSize(ui_->ButtonStart->width());
  for (QWidget* row : {ui_->LayoutCupper, ui_->LayoutCBottom}) {
    for (QWidget* b : row->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
      SetFontSize(b, controlSize);
    }
  }
}

// The beat lights keep their places and follow the strip's height.
void FormMain::ArrangeMeters() {
  const int h = std::max(2, ui_->layoutPanelMeters->height() - 1);
  for (int i = 1; i <= 12; ++i) {
    BeatLight* c = Circle(i);
    c->setGeometry(c->x(), 0, c->width(), h);
  }
}

void FormMain::ArrangeDisplayOs() {
  const QString version = QString::fromLatin1(kVersionText);
  setWindowTitle(QStringLiteral("Ritmello  v.") + version);
  ui_->labelwindowscaption1->setText(QStringLiteral("RITMELLO  v.") + version);
  ui_->labelwindowscaption1->show();
  ui_->ButtonExitApp->hide();
}

}  // namespace ritmello::ui
