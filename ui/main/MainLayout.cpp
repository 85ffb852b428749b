// SPDX-License-Identifier: GPL-3.0-or-later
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

}  // namespace

// A button's own sheet: the font size it is drawn at and, while a key hint
// lies along its bottom, room for the hint so that the caption centres above
// it instead of running into it.
void ApplyButtonSheet(QPushButton* b) {
  // A sheet without a selector would reach the key hint label as well.
  QString rules;
  if (const int px = b->property("fontDrawn").toInt(); px > 0) {
    rules = QStringLiteral("font-size: %1px;").arg(px);
  }
  if (const int room = b->property("hintRoom").toInt(); room > 0) {
    rules += QStringLiteral(" padding-bottom: %1px;").arg(room);
  }
  const QString sheet = rules.isEmpty() ? QString() : QStringLiteral("QPushButton { %1 }").arg(rules);
  if (b->styleSheet() != sheet) b->setStyleSheet(sheet);
}

namespace {

void SetFontSize(QPushButton* w, int px) {
  if (w->property("fontSize").toInt() == px) return;
  w->setProperty("fontSize", px);
  w->setProperty("fontDrawn", px);
  ApplyButtonSheet(w);
  if (auto* hint = w->findChild<QLabel*>(w->objectName() + QStringLiteral("KeyHint"))) {
    hint->setStyleSheet(QStringLiteral("font-size: %1px;").arg(std::max(9, px - 4)));
  }
}

// The line broken in two: at the blank nearest its middle, or, for a
// single word, in its middle with a hyphen.
QString BreakLine(const QString& line) {
  int best = -1;
  for (int i = 0; i < line.size(); ++i) {
    if (line[i] == QLatin1Char(' ') &&
        (best < 0 || std::abs(i - line.size() / 2) < std::abs(best - line.size() / 2))) {
      best = i;
    }
  }
  if (best >= 0) return line.left(best) + QLatin1Char('\n') + line.mid(best + 1);
  const int half = (line.size() + 1) / 2;
  return line.left(half) + QStringLiteral("-\n") + line.mid(half);
}

int Widest(const QString& text, QFont f, int px) {
  f.setPixelSize(px);
  const QFontMetrics fm(f);
  int widest = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) {
    widest = std::max(widest, fm.horizontalAdvance(line));
  }
  return widest;
}

// Bank captions wrap at a blank when they do not fit on one line. A caption
// still too wide is drawn a little smaller rather than cut; one too wide
// even then (a narrow window in landscape) breaks its words with a hyphen,
// so every caption stays whole.
void WrapCaption(QPushButton* b, int px, double cellWidth) {
  constexpr int kSmallest = 8;
  QString caption = b->property("caption").toString();
  if (caption.isEmpty()) {
    caption = b->text();
    b->setProperty("caption", caption);
  }
  const QFont f = b->font();
  const int room = static_cast<int>(cellWidth) - 8;
  QString text = caption;
  if (Widest(caption, f, px) > room && caption.contains(QLatin1Char(' '))) text = BreakLine(caption);
  const auto fitting = [&](const QString& t) {
    int fit = px;
    while (fit > kSmallest && Widest(t, f, fit) > room) --fit;
    return fit;
  };
  int fit = fitting(text);
  for (int pass = 0; pass < 2 && Widest(text, f, fit) > room; ++pass) {
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
      lines << (Widest(line, f, fit) > room && line.size() > 3 ? BreakLine(line) : line);
    }
    text = lines.join(QLatin1Char('\n'));
    fit = fitting(text);
  }
  if (b->text() != text) b->setText(text);
  if (b->property("fontDrawn").toInt() != fit) {
    b->setProperty("fontDrawn", fit);
    ApplyButtonSheet(b);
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
  SetFixedHeight(ui_->GridLayoutDisplay,
                 DisplayGridHeight(view_, ui_->GridLayoutDisplay->width(), kDisplayItemWidth));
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

  CenterPanels();
  ArrangeBanksAndStage();
  extraFile_->LayoutApplied();
}

void FormMain::ApplyFontSizes(double familyItemWidth) {
  const int familySize = FamilyFontSize(familyItemWidth);
  for (QPushButton* b :
       ui_->GridLayoutFamily->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
    SetFontSize(b, familySize);
    WrapCaption(b, familySize, familyItemWidth);
    PlaceKeyHint(b);
  }
  const int controlSize = ControlFontSize(ui_->ButtonStart->width());
  for (QWidget* row : {ui_->LayoutCupper, ui_->LayoutCBottom}) {
    for (QPushButton* b : row->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly)) {
      SetFontSize(b, controlSize);
      WrapCaption(b, controlSize, b->width());
      PlaceKeyHint(b);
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
