// SPDX-License-Identifier: GPL-3.0-or-later
// The status display: beat flash, beat lights, texts and the periodic
// control work, all polled from the player's shared record.
#include <QLabel>

#include "engine/player/PlayerState.h"
#include "engine/player/DrumParts.h"
#include "ui/main/BeatLight.h"
#include "ui/main/ExtraFilePanel.h"
#include "ui/main/MainW.h"
#include "ui/main/Overlay.h"
#include "ui/main/StatusTexts.h"
#include "ui_MainW.h"

namespace ritmello::ui {

using engine::PlayerState;

namespace {

using engine::kEndChannel;
using engine::kFillChannel;
using engine::kIntroChannel;
using engine::kPercChannel;
constexpr int kLights = 12;

constexpr double kCurrent = 1.0;
constexpr double kInBar = 0.3;
constexpr double kOff = 0.1;

// The output's state line: from the display's own size down to a size still
// read at arm's length.
constexpr int kOutputStateLargest = 14;
constexpr int kOutputStateSmallest = 9;

void SetText(QLabel* label, const std::string& text) {
  const QString q = QString::fromStdString(text);
  if (label->text() != q) label->setText(q);
}

}  // namespace

void FormMain::SetupTimers() {
  const struct {
    QTimer* timer;
    const char* name;
    int ms;
  } timers[] = {
      {&timer1_, "Timer1", 75},         {&timerLed_, "TimerLed", 150},
      {&timerCtrls_, "TimerCtrls", 100}, {&timerInit_, "TimerInit", 1000},
      {&timerNotifies_, "TimerNotifies", 1500},
  };
  for (const auto& t : timers) {
    t.timer->setObjectName(QString::fromLatin1(t.name));
    t.timer->setInterval(t.ms);
    t.timer->setTimerType(Qt::PreciseTimer);
  }
  connect(&timer1_, &QTimer::timeout, this, &FormMain::Timer1Timer);
  connect(&timerLed_, &QTimer::timeout, this, &FormMain::TimerLedTimer);
  connect(&timerCtrls_, &QTimer::timeout, this, &FormMain::TimerCtrlsTimer);
  connect(&timerInit_, &QTimer::timeout, this, &FormMain::TimerInitTimer);
  connect(&timerNotifies_, &QTimer::timeout, this, &FormMain::TimerNotifiesTimer);
  timer1_.start();
  timerLed_.start();
  timerCtrls_.start();
}

BeatLight* FormMain::Circle(int i) const {
  return findChild<BeatLight*>(QStringLiteral("Circle%1").arg(i));
}

void FormMain::Timer1Timer() {
  backend_.DrainGuiUpdates();
  const Heard heard = backend_.HeardNow();
  if (PlayerState.BeatFlash) {
    rect1_->SetColour(heard.beatCount == 1 ? QColor(0xFF, 0, 0) : QColor(0, 0x80, 0));
    rect1_->show();
    const int main = PlayerState.MainSection;
    const auto& on = heard.channelOn;
    if (on[kIntroChannel]) rect2_->show();
    if (on[kEndChannel]) rect5_->show();
    if (on[kFillChannel] && main == 0) rect3_->show();
    if (on[kFillChannel] && main == 1) rect4_->show();
    if (on[kPercChannel]) rectPerc_->show();
    SetOverlay(rectV1_, main == 0);
    SetOverlay(rectV2_, main != 0);
    if (!timerLed_.isActive()) timerLed_.start();
  }
  ShowHeard(heard, false);
  extraFile_->HandOver(ExtraFileRequest);
  if (relayoutPending_) {
    relayoutPending_ = false;
    if (width() >= kMinLayoutSize && height() >= kMinLayoutSize) SetGraphics();
  }
}

// Every display of the position and the section from one reading of what
// is heard, at the same tick: they cannot disagree.
// An output found closed is said by the control tick, once it has stopped
// the player (outputChecked): the state word never reads "Invalid Device"
// while the player still counts as playing.
void FormMain::ShowHeard(const Heard& heard, bool outputChecked) {
  const int beats = heard.patternBeats > 0 ? heard.patternBeats
                                           : static_cast<int>(PlayerState.PatternBeats.load());
  SetText(ui_->LabelPos, PosText(heard.beatCount, static_cast<uint32_t>(beats)));
  const bool open = backend_.OutputOpen();
  if (open || outputChecked) {
    SetText(ui_->LabelStatus,
            StatusText(open, backend_.StreamActivity(), heard, PlayerState.MainSection));
  }
  LightCircles(heard.barBeat);
  DrawStage(heard);
}

void FormMain::TimerLedTimer() {
  if (!PlayerState.BeatFlash) return;
  PlayerState.BeatFlash = false;
  for (Overlay* o : {rect1_, rect2_, rect3_, rect4_, rect5_, rectPerc_}) o->hide();
  timerLed_.stop();
  if (PlayerState.ReturnToMain) {
    (PlayerState.MainSection == 0 ? rectV1_ : rectV2_)->hide();
  }
}

void FormMain::TimerCtrlsTimer() {
  backend_.OutputTick();  // first: an output that died stops the player
  backend_.ControlTick();
  const int activity = backend_.StreamActivity();
  if (activity == 0) {
    SetOverlay(rectPerc_, PlayerState.PercOn);
    if (PlayerState.MainSection == 0) rectV1_->show();
    if (PlayerState.MainSection == 1) rectV2_->show();
  }
  const std::string timeSig = backend_.StyleTimeSig();
  const uint32_t bpm = PlayerState.Bpm;
  SetText(ui_->LabelInstrument, backend_.KitName());
  SetText(ui_->LabelInfo, InfoText(timeSig, bpm));
  SetText(ui_->labeltempoinfo, backend_.TempoName(bpm));
  const float acc = PlayerState.AccDirection;
  SetOverlay(rectAcc_, acc > 0);
  SetOverlay(rectRit_, acc < 0);
  SetOverlay(rectFade_, PlayerState.FadeDirection != 0.0f);
  const int n = Numerator(timeSig);
  if (n != enabledCircles_) EnableCircles(n);
  Draw_DrumPartInfo();
  ShowOutputState(activity);
  ShowHeard(backend_.HeardNow(), true);
}

void FormMain::BuildOutputState() {
  // Laid over the second display panel, outside its layout: what it covers
  // (click, hold, parts switched off) matters less than an output that does
  // not play, and the first panel keeps the player's state in view.
  outputState_ = new QLabel(ui_->RectangleDisplay2);
  outputState_->setObjectName(QStringLiteral("LabelOutputState"));
  outputState_->setWordWrap(true);
  outputState_->setAlignment(Qt::AlignCenter);
  outputState_->hide();
}

void FormMain::ShowOutputState(int activity) {
  // While a song plays on another output the panel shows its own texts; the
  // musician reads the message whenever the player is stopped.
  const QString message = QString::fromStdString(backend_.OutputProblem());
  const bool show = !message.isEmpty() && activity != 1;
  const QRect area = ui_->RectangleDisplay2->rect();
  if (show && (outputState_->text() != message || outputState_->geometry() != area)) {
    outputState_->setText(message);
    outputState_->setGeometry(area);
    // The whole message, in the largest size that fits the panel.
    for (int px = kOutputStateLargest; px >= kOutputStateSmallest; --px) {
      outputState_->setStyleSheet(QStringLiteral("font-size: %1px;").arg(px));
      outputState_->ensurePolished();
      if (outputState_->heightForWidth(area.width()) <= area.height()) break;
    }
    outputState_->raise();
  }
  if (outputState_->isHidden() == show) {
    outputState_->setVisible(show);
    PlaceStage();
  }
}

void FormMain::EnableCircles(int count) {
  for (int i = 1; i <= kLights; ++i) {
    BeatLight* c = Circle(i);
    if (i > count && c->opacity() >= kInBar) c->setOpacity(kOff);
    if (i <= count && c->opacity() < kInBar) c->setOpacity(kInBar);
  }
  enabledCircles_ = count;
}

// Beat 0 (stopped, or before the first beat heard): no light is current.
void FormMain::LightCircles(int beat) {
  const int n = std::min(Numerator(backend_.StyleTimeSig()), kLights);
  for (int i = 1; i <= n; ++i) Circle(i)->setOpacity(i == beat ? kCurrent : kInBar);
}

void FormMain::Draw_DrumPartInfo() {
  ui_->LabelDpHold->setVisible(PlayerState.HoldDrumParts);
  ui_->labelClick->setVisible(PlayerState.ClickOn);
  const std::string off = backend_.PartGroupText();
  SetText(ui_->LabelDpOff, off);
  // The title would read as an alarm while every part plays.
  ui_->LabelTitDPoff->setVisible(!off.empty());
}

}  // namespace ritmello::ui
