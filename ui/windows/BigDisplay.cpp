// SPDX-License-Identifier: GPL-3.0-or-later
// The style browser: construction, events, showing and drawing a page.
#include "ui/windows/BigDisplay.h"

#include <QGestureEvent>
#include <QKeyEvent>
#include <QMouseEvent>

#include "engine/player/PlayerState.h"
#include "library/DisplayTables.h"
#include "library/Selection.h"
#include "library/StyleCatalogue.h"
#include "library/UserBanks.h"
#include "services/log/DiagnosticLog.h"
#include "ui/windows/MainLink.h"
#include "ui/windows/WindowStyle.h"
#include "ui_BigDisplay.h"

namespace ritmello::ui {

using library::BrowserPage;
using library::BrowserSaveMode;
using library::SelectedBank;

namespace {

// Blink period of the exit label, and of the style names in save mode.
constexpr int kTimerMs = 400;
// Bank numbers below this are catalogue families.
constexpr int kFamilyLimit = 17;
// The window size the layout was laid out at; resizeEvent hands it to ScaleOf with the window to
// get the font scale.
constexpr int kDesignWidth = 395;
constexpr int kDesignHeight = 636;
// Font pixel sizes at design size, for the style name and the info line of a tile.
constexpr int kNamePixels = 18;
constexpr int kInfoPixels = 14;

QString Text(const library::Text256& t) {
  return QString::fromStdU16String(std::u16string(library::TextView(t)));
}

// The part of a path after its last '/'.
QString FilePart(const library::Text256& path) {
  const QString p = Text(path);
  // lastIndexOf gives -1 when there is no '/', so mid(0) keeps the whole text; "a/b/c.sty" gives
  // "c.sty", and a path ending in '/' gives empty.
  return p.mid(p.lastIndexOf(QLatin1Char('/')) + 1);
}

// A hidden widget keeps its space, so blinking and hidden labels never make the layout reflow.
void KeepPlaceWhenHidden(QWidget* w) {
  QSizePolicy sp = w->sizePolicy();
  sp.setRetainSizeWhenHidden(true);
  w->setSizePolicy(sp);
}

}  // namespace

FormDisplay::FormDisplay(MainLink& link, QWidget* parent)
    : QWidget(parent), link_(link), ui_(std::make_unique<Ui::FormDisplay>()) {
  ui_->setupUi(this);
  setWindowFlag(Qt::Window);
  ApplyWindowStyle(this);
  // Index i names the same tile in panels_, styleLabels_ and infoLabels_; it is the tag TileEvent
  // and the draw methods use.
  panels_ = {ui_->Panel1, ui_->Panel2, ui_->Panel3, ui_->Panel4,
             ui_->Panel5, ui_->Panel6, ui_->Panel7, ui_->Panel8};
  styleLabels_ = {ui_->LabelStyle1, ui_->LabelStyle2, ui_->LabelStyle3, ui_->LabelStyle4,
                  ui_->LabelStyle5, ui_->LabelStyle6, ui_->LabelStyle7, ui_->LabelStyle8};
  infoLabels_ = {ui_->LabelInfo1, ui_->LabelInfo2, ui_->LabelInfo3, ui_->LabelInfo4,
                 ui_->LabelInfo5, ui_->LabelInfo6, ui_->LabelInfo7, ui_->LabelInfo8};
  pageLabels_ = {ui_->LabelPage1, ui_->LabelPage2, ui_->LabelPage3};
  // Two equal columns of four equal tiles, whatever their texts.
  for (int c = 0; c < 2; ++c) ui_->GridTiles->setColumnStretch(c, 1);
  for (int r = 0; r < 4; ++r) ui_->GridTiles->setRowStretch(r, 1);
  for (int i = 0; i < 8; ++i) {
    panels_[i]->installEventFilter(this);
    panels_[i]->grabGesture(Qt::TapAndHoldGesture);
    // Ignored size policy leaves tile size to the grid stretches, so a long style name cannot
    // widen its column.
    panels_[i]->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    for (QLabel* l : {styleLabels_[i], infoLabels_[i]}) {
      // The labels pass mouse events through to their panel, whose event filter thus sees a click
      // anywhere on the tile.
      l->setAttribute(Qt::WA_TransparentForMouseEvents);
      KeepPlaceWhenHidden(l);
    }
  }
  for (QLabel* l : pageLabels_) l->installEventFilter(this);
  ui_->LabelPageSw->installEventFilter(this);
  ui_->PanelExit->installEventFilter(this);
  ui_->LabelExit->setAttribute(Qt::WA_TransparentForMouseEvents);
  KeepPlaceWhenHidden(ui_->LabelExit);
  KeepPlaceWhenHidden(ui_->LabelUserSave);
  ui_->EditRename->installEventFilter(this);
  ui_->PanelRename->hide();

  // One overlay for the highlight, a child of the form; mouse-transparent so the tile beneath
  // still gets Enter, Leave and clicks, and styled-background so the stylesheet can paint it by
  // its object name.
  rectanglegray_ = new QWidget(this);
  rectanglegray_->setObjectName(QStringLiteral("rectanglegray"));
  rectanglegray_->setAttribute(Qt::WA_TransparentForMouseEvents);
  rectanglegray_->setAttribute(Qt::WA_StyledBackground);
  rectanglegray_->hide();

  timer1_.setInterval(kTimerMs);
  connect(&timer1_, &QTimer::timeout, this, &FormDisplay::Timer1Timer);
  // FormCreate
  BrowserPage = 1;
}

FormDisplay::~FormDisplay() = default;

void FormDisplay::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Spontaneous shows and hides come from the window system, such as minimising; only those the
  // program triggers rerun FormShow and FormHide.
  if (!event->spontaneous()) FormShow();
}

void FormDisplay::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (!event->spontaneous()) FormHide();
}

void FormDisplay::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The entries grow and shrink with the window.
  const double scale = ScaleOf(this, kDesignWidth, kDesignHeight);
  for (int i = 0; i < 8; ++i) {
    ScaleFont(styleLabels_[i], kNamePixels, scale);
    ScaleFont(infoLabels_[i], kInfoPixels, scale);
  }
  // A resize leaves the overlay's geometry stale, so it is hidden; the save label is shown here
  // even on a family bank, and the next timer tick sets it back from showsUserBank_.
  ui_->LabelUserSave->show();
  rectanglegray_->hide();
}

void FormDisplay::FormHide() {
  // Hiding the browser hands activation back to the main window and turns its key skip off.
  link_.ActivateMain();
  link_.SetKeySkip(false);
}

void FormDisplay::keyPressEvent(QKeyEvent* event) {
  LogInt("form key down", event->key());
  // Escape is left for the release handler; every other key goes to the main window, so the
  // player's keys still work while the browser has focus.
  if (event->key() != Qt::Key_Escape) link_.ForwardKeyDown(event);
  event->accept();
}

void FormDisplay::keyReleaseEvent(QKeyEvent* event) {
  LogInt("form key up", event->key());
  // Auto-repeated releases are skipped, so a held Escape closes the window only on its real
  // release.
  if (event->key() == Qt::Key_Escape && !event->isAutoRepeat()) hide();
  event->accept();
}

bool FormDisplay::eventFilter(QObject* watched, QEvent* event) {
  for (int i = 0; i < 8; ++i) {
    // Tiles are matched first, and TileEvent alone decides whether each of their events is
    // consumed.
    if (watched == panels_[i]) return TileEvent(i, event);
  }
  // Page labels and the group switch react only to a left-button press.
  const bool press = event->type() == QEvent::MouseButtonPress &&
                     static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton;
  for (int k = 0; k < 3; ++k) {
    if (watched == pageLabels_[k] && press) {
      LabelPageMouseDown(k + 1);
      return true;
    }
  }
  if (watched == ui_->LabelPageSw && press) {
    LabelPageSwMouseDown();
    return true;
  }
  // Exit acts on release, any button.
  if (watched == ui_->PanelExit && event->type() == QEvent::MouseButtonRelease) {
    PanelExitClick();
    return true;
  }
  if (watched == ui_->EditRename && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    LogInt("key", key);
    // Enter confirms the rename; every other key falls through to the field.
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      EditRenameReturn();
      return true;
    }
  }
  // The field keeps Escape to itself; here it closes the window as
  // everywhere else, and the slot keeps its name.
  if (watched == ui_->EditRename && event->type() == QEvent::KeyRelease &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    hide();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

// Returns true to consume the event, false to let the tile handle it as usual.
bool FormDisplay::TileEvent(int tag, QEvent* event) {
  switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
      // When the highlighted tile moves or resizes the overlay is laid over it again; a hidden
      // overlay stays hidden.
      if (grayTile_ == panels_[tag] && !rectanglegray_->isHidden()) GrayPanel(grayTile_, true);
      return false;
    case QEvent::Enter: GrayPanel(panels_[tag], true); return false;
    // Leaving hides the overlay whatever tile it covers.
    case QEvent::Leave: GrayPanel(panels_[tag], false); return false;
    case QEvent::MouseButtonPress: {
      const auto* me = static_cast<QMouseEvent*>(event);
      // Every press is consumed, whatever the button; PanelMouseDown gets the button to tell them
      // apart.
      PanelMouseDown(tag, me->button());
      return true;
    }
    case QEvent::MouseButtonRelease: {
      // A click: the primary button released over the tile it was pressed on.
      const auto* me = static_cast<QMouseEvent*>(event);
      // position is in tile coordinates, so a release dragged off the tile is no click.
      if (me->button() == Qt::LeftButton && panels_[tag]->rect().contains(me->position().toPoint())) {
        PanelStyleSelectClick(tag);
      }
      return true;
    }
    case QEvent::Gesture: {
      auto* ge = static_cast<QGestureEvent*>(event);
      // Only a finished tap-and-hold acts; the gesture's earlier states are left unaccepted.
      if (QGesture* g = ge->gesture(Qt::TapAndHoldGesture);
          g != nullptr && g->state() == Qt::GestureFinished) {
        PanelGesture(tag);
        ge->accept(g);
        return true;
      }
      return false;
    }
    default: return false;
  }
}

void FormDisplay::FormShow() {
  ui_->PanelRename->hide();
  for (QLabel* l : styleLabels_) l->setVisible(true);
  const int page = BrowserPage.load();
  // Pages come three to a group: pages 1 to 3 are group 0, 4 to 6 group 1; page 5 gives (5-1)/3 =
  // 1, and a page of 0 or less gives group 0.
  pageGroup_ = static_cast<uint8_t>(page > 0 ? (page - 1) / 3 : 0);
  SetPageCaptions();
  DrawPage();
  // Save mode wins over the rename hint; with neither, the label keeps its previous text.
  if (BrowserSaveMode) {
    ui_->LabelUserSave->setText(QStringLiteral("SAVE in User Location"));
  } else if (showsUserBank_) {
    ui_->LabelUserSave->setText(QStringLiteral("RIGHT CLICK to Rename"));
  }
  // Shown only for a user bank, so on a family bank the save prompt stays hidden even in save
  // mode.
  ui_->LabelUserSave->setVisible(showsUserBank_);
  timer1_.start();
}

void FormDisplay::SetPageCaptions() {
  // The page's place in the shown group: page 5 in group 1 gives 2, so "Pg.5" is bold and
  // underlined; a page outside the group gives a value no label matches.
  const int marked = BrowserPage.load() - pageGroup_ * 3;
  for (int k = 1; k <= 3; ++k) {
    QLabel* l = pageLabels_[k - 1];
    l->setText(QStringLiteral("Pg.%1").arg(pageGroup_ * 3 + k));
    QFont f = l->font();
    f.setBold(k == marked);
    f.setUnderline(k == marked);
    l->setFont(f);
  }
  ui_->LabelPageSw->setText(pageGroup_ == 0 ? QStringLiteral("Next >")
                                            : QStringLiteral("< Prev "));
}

void FormDisplay::LabelPageMouseDown(int tag) {
  // Group 1 and the third label give page 6.
  BrowserPage = static_cast<uint8_t>(pageGroup_ * 3 + tag);
  SetPageCaptions();
  DrawPage();
}

void FormDisplay::LabelPageSwMouseDown() {
  // Only two groups, so six pages are reachable; switching only relabels, and the tiles keep the
  // current page until a page label is pressed.
  pageGroup_ = pageGroup_ == 0 ? 1 : 0;
  SetPageCaptions();
}

void FormDisplay::DrawPage() {
  rectanglegray_->hide();
  const int bank = SelectedBank.load();
  // Eight entries a page: page 1 starts at index 0, page 3 at 16.
  const int first = (BrowserPage.load() - 1) * 8;
  // A bank that is neither a family nor a user bank leaves the tiles and showsUserBank_ as they
  // were.
  if (bank >= 0 && bank < kFamilyLimit) {
    showsUserBank_ = false;
    for (int i = 0; i < 8; ++i) DrawFamilyTile(i, first + i);
  } else if (library::IsUserBankNumber(bank)) {
    showsUserBank_ = true;
    for (int i = 0; i < 8; ++i) DrawUserTile(i, first + i);
  }
}

void FormDisplay::DrawFamilyTile(int tile, int index) {
  const library::StyleEntry& e = library::CatalogueEntry(SelectedBank.load(), index);
  // The overlay was hidden in DrawPage first, so only the tile whose index matches CurStyle is
  // highlighted.
  if (index == engine::PlayerState.CurStyle.load()) GrayPanel(panels_[tile], true);
  styleLabels_[tile]->setText(Text(e.Name));
  infoLabels_[tile]->setText(QStringLiteral("Tempo : %1 - Bank :%2 - Time : %3")
                                 .arg(e.Tempo)
                                 .arg(SelectedBank.load())
                                 .arg(QString::fromStdU16String(library::MeterText(e))));
  // An entry not in use leaves its tile disabled, so it takes no hover or clicks.
  panels_[tile]->setEnabled(library::IsEntryInUse(e));
}

void FormDisplay::DrawUserTile(int tile, int slot) {
  const library::UserBankSlot s =
      library::ReadUserSlot(library::UserBankOfNumber(SelectedBank.load()), slot);
  styleLabels_[tile]->setText(Text(s.Name));
  infoLabels_[tile]->setText(
      QStringLiteral("Tempo : %1 - %2 ..%3")
          .arg(library::SlotTempoUsed(s))
          .arg(QString::fromStdString(library::PartGroupText(s.PartMuted)))
          .arg(FilePart(s.ExtraFile)));
  // Empty slots are disabled except in save mode, where they are places to save into.
  panels_[tile]->setEnabled(!library::IsSlotEmpty(s) || BrowserSaveMode);
}

void FormDisplay::GrayPanel(QWidget* tile, bool on) {
  if (!on) {
    rectanglegray_->hide();
    return;
  }
  grayTile_ = tile;
  // mapTo gives the tile's corner in form coordinates, which the overlay needs as a child of the
  // form rather than of the tile.
  rectanglegray_->setGeometry(QRect(tile->mapTo(this, QPoint(0, 0)), tile->size()));
  rectanglegray_->show();
  // raise puts the overlay above the tile so it is drawn over it.
  rectanglegray_->raise();
}

void FormDisplay::Timer1Timer() {
  // In save mode the style names are shown and hidden with the value ToggleBlink returns, so they
  // blink in step with the exit label.
  const bool exitShown = ToggleBlink(ui_->LabelExit);
  ui_->LabelUserSave->setVisible(showsUserBank_);
  if (BrowserSaveMode) {
    for (QLabel* l : styleLabels_) l->setVisible(exitShown);
  }
}

// hide reaches hideEvent, whose FormHide returns activation to the main window.
void FormDisplay::PanelExitClick() { hide(); }

}  // namespace ritmello::ui
