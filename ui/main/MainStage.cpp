// SPDX-License-Identifier: GPL-3.0-or-later
// The stage display in the space the bank buttons leave free, and full
// screen. The display shows what the player's record says at each display
// tick; it holds no state of its own.
#include <QHBoxLayout>
#include <QPushButton>

#include "engine/player/PlayerState.h"
#include "ui/main/FlowGrid.h"
#include "ui/main/MainW.h"
#include "ui/main/StageDisplay.h"
#include "ui/main/StatusTexts.h"
#include "ui_MainW.h"

namespace ritmello::ui {

using engine::PlayerState;

void FormMain::BuildStage() {
  // A child of the middle area outside its layout: the layout's sizes stay as
  // they are and the display only takes the grid's unused rows. Panels laid
  // over the window later (options, extra file) stay above it.
  stage_ = new StageDisplay(ui_->LayoutMiddle);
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

void FormMain::PlaceStage() {
  const FlowGrid* grid = ui_->GridLayoutFamily;
  const Area area = StageArea({grid->x(), grid->y(), grid->width(), grid->height()},
                              grid->UsedHeight());
  if (area.IsEmpty()) {
    stage_->hide();
    PlaceSongStrip();
    return;
  }
  stage_->setGeometry(area.x, area.y, area.width, area.height);
  stage_->show();
  PlaceSongStrip();
  DrawStage();
}

void FormMain::DrawStage() {
  if (stage_ == nullptr || stage_->isHidden()) return;
  StageInput in;
  in.playing = backend_.StreamActivity() == 1;
  in.metronome = metronome_;
  for (size_t i = 0; i < in.channelOn.size(); ++i) in.channelOn[i] = PlayerState.ChannelOn[i];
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
  in.barBeat = PlayerState.BarBeat;
  in.timeSig = backend_.StyleTimeSig();
  in.beatsInBar = std::clamp(Numerator(in.timeSig), 1, 12);
  in.bpm = PlayerState.Bpm;
  in.countInBeat = backend_.CountInBeat();
  stage_->Show(StageTextsFor(in), in.playing, in.beatsInBar);
}

}  // namespace ritmello::ui
