// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/windows/DrumEditDisplay.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>

#include "engine/player/PlayerState.h"
#include "services/log/DiagnosticLog.h"
#include "ui/windows/MainLink.h"
#include "ui/windows/TileOverlay.h"
#include "ui/windows/WindowStyle.h"
#include "ui_DrumEditDisplay.h"

namespace ritmello::ui {

namespace {

// Period of timer1_. Each tick flips the exit label's blink and redraws the switches, so a change
// made elsewhere shows within 400 ms.
constexpr int kTimerMs = 400;
// Tile 7 is HOLD. Tiles 0..6 are the part groups, with the same index as PlayerState.PartMuted.
constexpr int kHoldTag = 7;
// The window size the font pixel sizes were chosen for; ScaleOf compares the real size against it.
constexpr int kDesignWidth = 800;
constexpr int kDesignHeight = 484;
// Pixel sizes at scale 1.0. At scale 1.5 a title is lround(27.0) = 27 px and a description 21 px.
constexpr int kTitlePixels = 18;
constexpr int kDescriptionPixels = 14;

}  // namespace

FormEditDrum::FormEditDrum(MainLink& link, QWidget* parent)
    : QWidget(parent), link_(link), ui_(std::make_unique<Ui::FormEditDrum>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::Window);
  ApplyWindowStyle(this);
  panels_ = {ui_->Panel1, ui_->Panel2, ui_->Panel3, ui_->Panel4,
             ui_->Panel5, ui_->Panel6, ui_->Panel7, ui_->Panel8};
  // Two equal columns of four equal tiles, whatever their texts.
  for (int c = 0; c < 2; ++c) ui_->GridTiles->setColumnStretch(c, 1);
  for (int r = 0; r < 4; ++r) ui_->GridTiles->setRowStretch(r, 1);
  for (int i = 0; i < 8; ++i) {
    // With Ignored policies only the stretch factors size the tiles, so a long text cannot widen
    // its column.
    panels_[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // Presses on the tiles are handled in eventFilter.
    panels_[i]->installEventFilter(this);
    const bool hold = i == kHoldTag;
    // A group switched off goes dark and crossed; a light grey veil
    // brightened the tile and read as "on".
    rectangles_[i] = new TileOverlay(panels_[i], QStringLiteral("Rectangle%1").arg(i + 1),
                                     hold ? QColor(0xCD, 0x5C, 0x5C) : QColor(0x05, 0x07, 0x08),
                                     hold ? 0.75 : 0.35);
    rectangles_[i]->SetCrossed(!hold);
  }
  // Pink veil shown while the metronome click is on.
  rectangleClick_ = new TileOverlay(ui_->PanelClick, QStringLiteral("RectangleCLICK"),
                                    QColor(0xFF, 0xB6, 0xC1), 0.3);
  ui_->PanelClick->installEventFilter(this);
  ui_->Panel9->installEventFilter(this);
  QSizePolicy sp = ui_->LabelExit->sizePolicy();
  sp.setRetainSizeWhenHidden(true);
  ui_->LabelExit->setSizePolicy(sp);

  timer1_.setInterval(kTimerMs);
  connect(&timer1_, &QTimer::timeout, this, &FormEditDrum::Timer1Timer);
  timer1_.start();
}

FormEditDrum::~FormEditDrum() = default;

bool FormEditDrum::eventFilter(QObject* watched, QEvent* event) {
  // Only presses are handled. A press on a watched widget is consumed by returning true and goes
  // no further.
  if (event->type() != QEvent::MouseButtonPress) return QWidget::eventFilter(watched, event);
  for (int i = 0; i < 8; ++i) {
    if (watched == panels_[i]) {
      PanelMouseDown(i);
      return true;
    }
  }
  if (watched == ui_->PanelClick) {
    PanelClickMouseDown();
    return true;
  }
  if (watched == ui_->Panel9) {
    Panel9MouseDown();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void FormEditDrum::PanelMouseDown(int tag) {
  auto& ps = engine::PlayerState;
  // The inverted value is written to the record and drawn at once, without waiting for the next
  // tick.
  if (tag >= 0 && tag < kHoldTag) {
    const bool muted = !ps.PartMuted[tag].load();
    ps.PartMuted[tag] = muted;
    ShowPart(tag, muted);
  } else if (tag == kHoldTag) {
    const bool hold = !ps.HoldDrumParts.load();
    ps.HoldDrumParts = hold;
    rectangles_[kHoldTag]->setVisible(hold);
  }
}

void FormEditDrum::PanelClickMouseDown() {
  engine::PlayerState.ClickOn = !engine::PlayerState.ClickOn.load();
}

// Hiding through hide() makes hideEvent bring the main window forward.
void FormEditDrum::Panel9MouseDown() { hide(); }

void FormEditDrum::Timer1Timer() {
  ToggleBlink(ui_->LabelExit);
  DrawSwitches();
}

// Every switch is read fresh from PlayerState, so changes made outside this window, such as a
// style load, are shown too.
void FormEditDrum::DrawSwitches() {
  const auto& ps = engine::PlayerState;
  rectangleClick_->setVisible(ps.ClickOn.load());
  rectangles_[kHoldTag]->setVisible(ps.HoldDrumParts.load());
  for (int i = 0; i < kHoldTag; ++i) ShowPart(i, ps.PartMuted[i].load());
}

// A group that plays is drawn lit (the style book gives its tile a bright
// edge); one switched off lies under the dark crossed overlay.
void FormEditDrum::ShowPart(int group, bool muted) {
  rectangles_[group]->setVisible(muted);
  QWidget* tile = panels_[group];
  // The restyle runs only when lit changes. The first call, before the property exists, always
  // restyles.
  if (tile->property("lit").isValid() && tile->property("lit").toBool() == !muted) return;
  // lit is the inverse of muted: a playing group is lit.
  tile->setProperty("lit", !muted);
  QList<QWidget*> drawn{tile};
  for (QLabel* l : tile->findChildren<QLabel*>()) drawn << l;
  for (QWidget* w : drawn) {
    // Unpolish and polish make the style sheet apply the new lit value to the tile and each label
    // in it; setting the property alone does not restyle them.
    w->style()->unpolish(w);
    w->style()->polish(w);
  }
}

void FormEditDrum::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The tiles' texts grow and shrink with the window.
  const double scale = ScaleOf(this, kDesignWidth, kDesignHeight);
  for (int i = 0; i < 8; ++i) {
    ScaleFont(panels_[i]->findChild<QLabel*>(QStringLiteral("LabelTitle%1").arg(i + 1)),
              kTitlePixels, scale);
    ScaleFont(panels_[i]->findChild<QLabel*>(QStringLiteral("LabelDesc%1").arg(i + 1)),
              kDescriptionPixels, scale);
  }
}

void FormEditDrum::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // No wait for the next tick: the window opens showing the switches as they are.
  DrawSwitches();
}

void FormEditDrum::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Only hides made by the program, such as Escape or Panel9, bring the main window forward; a
  // hide from the window system does not.
  if (!event->spontaneous()) link_.ActivateMain();
}

void FormEditDrum::keyPressEvent(QKeyEvent* event) {
  // Every key except Escape goes to the main window. Accepting the event keeps it from reaching
  // the parent widget.
  if (event->key() != Qt::Key_Escape) link_.ForwardKeyDown(event);
  event->accept();
}

void FormEditDrum::keyReleaseEvent(QKeyEvent* event) {
  // Closes on release, and auto-repeat releases are skipped, so holding Escape closes the window
  // once.
  if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) hide();
  event->accept();
}

}  // namespace ritmello::ui
