// SPDX-License-Identifier: GPL-3.0-or-later
// The stage display in the space the bank buttons leave free, and full
// screen. The display shows what the player's record says at each display
// tick; it holds no state of its own.
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPushButton>
#include <algorithm>
#include <initializer_list>

#include "engine/player/PlayerState.h"
#include "ui/main/ExtraFilePanel.h"
#include "ui/main/FlowGrid.h"
#include "ui/main/MidiSetup.h"
#include "ui/main/OptionsPanel.h"
#include "ui/main/PanelNotify.h"
#include "ui/main/MainW.h"
#include "ui/main/StageDisplay.h"
#include "ui/main/StatusTexts.h"
#include "ui_MainW.h"

namespace ritmello::ui {

using engine::PlayerState;

void FormMain::BuildStage() {
  // A child of the window outside its layout: the layout's sizes stay as
  // they are; PlaceStage chooses the display's place.
  stage_ = new StageDisplay(this);
  stage_->hide();

  buttonFullScreen_ = new QPushButton(QStringLiteral("Full screen"), ui_->layoutcaptions);
  buttonFullScreen_->setObjectName(QStringLiteral("ButtonFullScreen"));
  buttonFullScreen_->setProperty("styleLookup", QStringLiteral("buttonstyleCaption"));
  buttonFullScreen_->setFocusPolicy(Qt::NoFocus);
  buttonFullScreen_->setToolTip(QStringLiteral("Full screen on and off (F11)"));
  auto* row = static_cast<QHBoxLayout*>(ui_->layoutcaptions->layout());
  row->insertWidget(row->indexOf(ui_->ButtonExitApp), buttonFullScreen_);
  connect(buttonFullScreen_, &QPushButton::clicked, this, &FormMain::ToggleFullScreen);
}

void FormMain::ToggleFullScreen() {
  if (isFullScreen()) {
    showNormal();
  } else {
    showFullScreen();
  }
  buttonFullScreen_->setText(isFullScreen() ? QStringLiteral("Window")
                                            : QStringLiteral("Full screen"));
}

void FormMain::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && buttonFullScreen_ != nullptr) {
    buttonFullScreen_->setText(isFullScreen() ? QStringLiteral("Window")
                                              : QStringLiteral("Full screen"));
  }
}

// ---- The stage display's place ------------------------------------------
//
// One place decides where the stage display goes, for every window size and
// chart state:
//   - a chart shown full size: a strip below it, the chart giving way;
//   - else the room the bank buttons leave below them, when it is large;
//   - else a strip below the buttons, which give way to it as long as their
//     captions stay whole;
//   - else over the two small display panels (the smallest windows).
// A chart reduced to its small box sits at the right end of the display's
// place, and the display gives way to it, so the box hides no control.

namespace {

// Bank captions wrap to two lines in narrow cells: below this height they
// would be cut.
constexpr int kBankMinHeight = 34;
constexpr int kStripGap = 4;

QRect InWindow(const QWidget* child, const QRect& r, const QWidget* window) {
  return QRect(child->mapTo(window, r.topLeft()), r.size());
}

}  // namespace

void FormMain::ArrangeBanksAndStage() {
  FlowGrid* grid = ui_->GridLayoutFamily;
  const Cell cell = FamilyCell(view_, grid->width(), grid->height());
  grid->SetItemWidth(cell.width);
  grid->SetItemHeight(cell.height);
  const Area below = StageArea({0, 0, grid->width(), grid->height()}, grid->UsedHeight());
  stageOverPanels_ = false;
  if (!below.IsEmpty()) {
    stageHome_ = InWindow(grid, QRect(below.x, below.y, below.width, below.height), this);
  } else {
    const int strip = StageStripHeight(height());
    const Cell shorter = FamilyCell(view_, grid->width(), grid->height() - strip - kStripGap);
    if (shorter.height >= kBankMinHeight) {
      grid->SetItemHeight(shorter.height);
      stageHome_ = InWindow(grid, QRect(kStripGap, grid->height() - strip, grid->width() - 2 * kStripGap,
                                        strip - kStripGap),
                            this);
    } else {
      const QWidget* panels = ui_->GridLayoutDisplay;
      stageHome_ = InWindow(panels, panels->rect().adjusted(2, 1, -2, -1), this);
      stageOverPanels_ = true;
    }
  }
  ApplyFontSizes(cell.width);
  PlaceStage();
}

QRect FormMain::ChartFullArea() const {
  layout()->activate();
  ui_->LayoutMiddle->layout()->activate();
  // The caption bar, beat lights, display panels and bank grid: the chart
  // ends where the performance controls begin, less the stage strip.
  const int bottom = ui_->LayoutMiddle->geometry().bottom() + 1;
  return QRect(0, 0, width(), bottom - StageStripHeight(height()));
}

QRect FormMain::ChartReducedArea() const {
  const int w = std::min(kReducedChartWidth, stageHome_.width() / 3);
  const int h = std::min(kReducedChartHeight, stageHome_.height());
  return QRect(stageHome_.right() + 1 - w, stageHome_.top(), w, h);
}

void FormMain::PlaceStage() {
  if (stage_ == nullptr) return;
  QRect area = stageHome_;
  if (extraFile_ != nullptr && extraFile_->isVisible()) {
    if (extraFile_->ExtraReduced()) {
      area.setRight(extraFile_->geometry().left() - kStripGap);
    } else {
      const QRect chart = extraFile_->geometry();
      const int bottom = ui_->LayoutMiddle->geometry().bottom() + 1;
      area = QRect(kStripGap, chart.bottom() + 1, width() - 2 * kStripGap, bottom - chart.bottom() - 1);
    }
  }
  // Over the small panels, the display makes way for a message about the
  // output, which the musician must read while stopped.
  const bool outputMessage = stageOverPanels_ && area == stageHome_ && outputState_ != nullptr &&
                             !outputState_->isHidden();
  if (outputMessage || area.width() < 2 * kStripGap || area.height() < 2 * kStripGap) {
    stage_->hide();
    PlaceSongStrip();
    return;
  }
  stage_->setGeometry(area);
  stage_->show();
  stage_->raise();
  // Panels opened over the window (options, exit, MIDI page, notices) stay
  // above the display.
  for (QWidget* panel : std::initializer_list<QWidget*>{panelOptions_, panelExit_, midiSetup_,
                                                        panelNotify_}) {
    if (panel != nullptr && panel->isVisible()) panel->raise();
  }
  PlaceSongStrip();
  DrawStage(backend_.HeardNow());
}

void FormMain::DrawStage(const Heard& heard) {
  if (stage_ == nullptr || stage_->isHidden()) return;
  StageInput in;
  in.playing = heard.playing;
  in.metronome = metronome_;
  in.countIn = heard.countIn;
  in.channelOn = heard.channelOn;
  // Between START and the first beat heard (an output latency) the section
  // about to be heard is the one the mixer has chosen.
  if (heard.playing && heard.beatCount == 0 && !heard.countIn) {
    for (size_t i = 0; i < in.channelOn.size(); ++i) in.channelOn[i] = PlayerState.ChannelOn[i];
  }
  in.mainSection = PlayerState.MainSection;
  in.fillRequest = PlayerState.FillRequest;
  in.fillReturn = PlayerState.FillReturn;
  in.returnToMain = PlayerState.ReturnToMain;
  // A song that starts with INTRO asks for it at START.
  in.introRequest = PlayerState.IntroRequest || (!in.playing && PlayerState.StartIntroPlays > 0);
  in.endRequest = PlayerState.EndRequest;
  in.percChange = PlayerState.PercChange;
  in.percOn = PlayerState.PercOn;
  in.nextStyle = backend_.NextStyleName();
  in.barBeat = heard.barBeat;
  in.timeSig = backend_.StyleTimeSig();
  in.beatsInBar = std::clamp(Numerator(in.timeSig), 1, 12);
  in.bpm = PlayerState.Bpm;
  in.countInBeat = backend_.CountInBeat();
  stage_->Show(StageTextsFor(in), in.playing, in.beatsInBar);
}

}  // namespace ritmello::ui
