// Layout by window shape: the view, the row heights, the display centring,
// the bank-button cells and the font sizes. Resizes only mark a relayout; the
// 75 ms tick applies it.
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <QFontMetrics>
#include <QResizeEvent>
#include <cmath>

#include "ui/main/AppGlobals.h"
#include "ui/main/BeatLight.h"
#include "ui/main/ExtraFilePanel.h"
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
  w->setProperty("fontDrawn", px);
  w->setStyleSheet(QStringLiteral("font-size: %1px;").arg(px));
  if (auto* hint = w->findChild<QLabel*>(w->objectName() + QStringLiteral("KeyHint"))) {
    hint->setStyleSheet(QStringLiteral("font-size: %1px;").arg(std::max(9, px - 4)));
  }
}

// Bank captions wrap at a blank when they do not fit on one line.
void WrapCaption(QPushButton* b, int px, double cellWidth) {
  QString caption = b->property("caption").toString();
  if (caption.isEmpty()) {
    caption = b->text();
    b->setProperty("caption", caption);
  }
  QFont f = b->font();
  f.setPixelSize(px);
  const QFontMetrics fm(f);
  const int room = static_cast<int>(cellWidth) - 8;
  QString text = caption;
  if (fm.horizontalAdvance(caption) > room && caption.contains(QLatin1Char(' '))) {
    // Break at the blank nearest the middle: two lines of similar length.
    int best = -1;
    for (int i = 0; i < caption.size(); ++i) {
      if (caption[i] == QLatin1Char(' ') &&
          (best < 0 || std::abs(i - caption.size() / 2) < std::abs(best - caption.size() / 2))) {
        best = i;
      }
    }
    text = caption.left(best) + QLatin1Char('\n') + caption.mid(best + 1);
  }
  if (b->text() != text) b->setText(text);
  // A single word wider than the cell is drawn a little smaller rather than
  // cut, so every caption stays readable.
  int fit = px;
  while (fit > 8) {
    QFont g = f;
    g.setPixelSize(fit);
    const QFontMetrics gm(g);
    int widest = 0;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      widest = std::max(widest, gm.horizontalAdvance(line));
    }
    if (widest <= room) break;
    --fit;
  }
  if (b->property("fontDrawn").toInt() != fit) {
    b->setProperty("fontDrawn", fit);
    b->setStyleSheet(QStringLiteral("font-size: %1px;").arg(fit));
  }
}

}  // namespace

void FormMain::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FormResize();
}

void FormMain::FormResize() {
  if (extraFile_ != nullptr) extraFile_->WindowResized();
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
  extraFile_->LayoutApplied();
}

void FormMain::ApplyFontSizes(double familyItemWidth) {
  const int familySize = FamilyFontSize(familyItemWidth);
  for (QPushButton* b :
       ui_->GridLayoutFamily->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
    SetFontSize(b, familySize);
    WrapCaption(b, familySize, familyItemWidth);
  }
  const int controlSize = ControlFontSize(ui_->ButtonStart->width());
  for (QWidget* row : {ui_->LayoutCupper, ui_->LayoutCBottom}) {
    for (QPushButton* b : row->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
      SetFontSize(b, controlSize);
      WrapCaption(b, controlSize, b->width());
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
