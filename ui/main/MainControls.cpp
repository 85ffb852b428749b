// SPDX-License-Identifier: GPL-3.0-or-later
// The performance controls: START / STOP, the section buttons, PERCS, tempo,
// tap, lock, accelerando, ritardando, fade, their keys and request lights.
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGestureEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTapAndHoldGesture>

#include "engine/player/PlayerState.h"
#include "ui/main/ExtraFilePanel.h"
#include "ui/main/MainW.h"
#include "ui/main/MidiSetup.h"
#include "ui/main/OptionsPanel.h"
#include "ui/main/Overlay.h"
#include "ui_MainW.h"

namespace ritmello::ui {

using engine::PlayerState;

namespace {

// Colours of the request lights: red for START, green and firebrick for the standard and variation
// pair on one button, crimson for every other light.
const QColor kCrimson(0xDC, 0x14, 0x3C);
const QColor kFirebrick(0xB2, 0x22, 0x22);
const QColor kGreen(0x00, 0x80, 0x00);
const QColor kRed(0xFF, 0x00, 0x00);

// Left and Right step the set list wherever the focus is in the main window.
// Without this a focused button takes them to move the focus to its
// neighbour, and the window never sees them. Fields that edit a text or a
// value keep them.
class SetListKeys : public QObject {
 public:
  // The filter sits on the whole application, so it sees each key press before the focused widget
  // does. Parenting it to the window leaves the window as its owner.
  explicit SetListKeys(FormMain* window) : QObject(window), window_(window) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only presses are taken. Releases pass on, so Escape still reaches keyReleaseEvent.
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Left && key->key() != Qt::Key_Right) return false;
    // The keypad flag is masked out so keypad arrows count too. An arrow held with Shift, Ctrl,
    // Alt or Meta goes on to its target as usual.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    auto* target = qobject_cast<QWidget*>(watched);
    // Arrows pressed in any other top-level window, such as a dialog, are left to that window.
    if (target == nullptr || target->window() != window_) return false;
    // These widgets move a caret or a value with the arrows, so they keep them.
    if (qobject_cast<QLineEdit*>(target) != nullptr ||
        qobject_cast<QAbstractSpinBox*>(target) != nullptr ||
        qobject_cast<QComboBox*>(target) != nullptr ||
        qobject_cast<QAbstractSlider*>(target) != nullptr) {
      return false;
    }
    // Returning true consumes the press. The focus never moves, and the window's own keyPressEvent
    // does not see it, so each arrow steps the set list once.
    window_->FormKeyDown(key->key(), key->text(), key->isAutoRepeat());
    return true;
  }

 private:
  FormMain* window_;
};

}  // namespace

void FormMain::BuildOverlays() {
  // Each light is built on its button. V1 and V2 share ButtonStdVar, and ButtonStdVarMouseDown
  // shows exactly one of the two.
  rect1_ = new Overlay(ui_->ButtonStart, QStringLiteral("Rectangle1"), kRed);
  rect2_ = new Overlay(ui_->ButtonIntro, QStringLiteral("Rectangle2"), kCrimson);
  rectV1_ = new Overlay(ui_->ButtonStdVar, QStringLiteral("RectangleV1"), kGreen);
  rectV2_ = new Overlay(ui_->ButtonStdVar, QStringLiteral("RectangleV2"), kFirebrick);
  rect3_ = new Overlay(ui_->ButtonFill1, QStringLiteral("Rectangle3"), kCrimson);
  rect4_ = new Overlay(ui_->ButtonFill2, QStringLiteral("Rectangle4"), kCrimson);
  rect5_ = new Overlay(ui_->ButtonEnd, QStringLiteral("Rectangle5"), kCrimson);
  rectPerc_ = new Overlay(ui_->ButtonPerc, QStringLiteral("RectanglePerc"), kCrimson);
  rectAcc_ = new Overlay(ui_->ButtonAcc, QStringLiteral("RectangleAcc"), kCrimson);
  rectRit_ = new Overlay(ui_->ButtonRit, QStringLiteral("RectangleRit"), kCrimson);
  rectFade_ = new Overlay(ui_->ButtonFade, QStringLiteral("RectangleFade"), kCrimson);
  rectTlook_ = new Overlay(ui_->ButtonTlock, QStringLiteral("RectangleTlook"), kCrimson);
}

// Each control carries its key hint as a property; it is shown as a small
// line along the bottom of the button.
void FormMain::BuildKeyHints() {
  // This reaches every push button in the window, bank buttons included. The filter is installed
  // so that a resize can place the hint again through PlaceKeyHint.
  for (QPushButton* b : findChildren<QPushButton*>()) {
    const QString hint = b->property("keyHint").toString();
    if (hint.isEmpty()) continue;
    auto* label = new QLabel(hint.trimmed(), b);
    // PlaceKeyHint and SetFontSize find the label by this name: the button's name followed by
    // "KeyHint".
    label->setObjectName(b->objectName() + QStringLiteral("KeyHint"));
    label->setProperty("styleLookup", QStringLiteral("keyhint"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    label->setWordWrap(true);
    b->installEventFilter(this);
  }
}

void FormMain::ConnectControls() {
  // Section buttons act on press, so a request is made at touch-down. The toggles act on a click,
  // which needs a release over the button.
  connect(ui_->ButtonStart, &QPushButton::pressed, this, &FormMain::ButtonStartMouseDown);
  connect(ui_->ButtonIntro, &QPushButton::pressed, this, &FormMain::ButtonIntroMouseDown);
  connect(ui_->ButtonStdVar, &QPushButton::pressed, this, &FormMain::ButtonStdVarMouseDown);
  connect(ui_->ButtonFill1, &QPushButton::pressed, this, &FormMain::ButtonFill1MouseDown);
  connect(ui_->ButtonFill2, &QPushButton::pressed, this, &FormMain::ButtonFill2MouseDown);
  connect(ui_->ButtonEnd, &QPushButton::pressed, this, &FormMain::ButtonEndMouseDown);
  connect(ui_->ButtonPerc, &QPushButton::pressed, this, &FormMain::ButtonPercMouseDown);
  connect(ui_->ButtonFade, &QPushButton::clicked, this, &FormMain::ButtonFadeClick);
  connect(ui_->ButtonRit, &QPushButton::clicked, this, &FormMain::ButtonRitClick);
  connect(ui_->ButtonAcc, &QPushButton::clicked, this, &FormMain::ButtonAccClick);
  connect(ui_->ButtonTlock, &QPushButton::clicked, this, &FormMain::ButtonTlockClick);
  // The tempo buttons need both press and release, because the backend is told when the hold ends.
  connect(ui_->Button3, &QPushButton::pressed, this, &FormMain::Button3MouseDown);
  connect(ui_->Button3, &QPushButton::released, this, &FormMain::Button3MouseUp);
  connect(ui_->Button5, &QPushButton::pressed, this, &FormMain::Button5MouseDown);
  connect(ui_->Button5, &QPushButton::released, this, &FormMain::Button5MouseUp);
  // The pressed signal covers the left button only. Right press and long hold arrive through
  // eventFilter.
  connect(ui_->ButtonTap, &QPushButton::pressed, this,
          [this] { ButtonTapMouseDown(Qt::LeftButton); });
  ui_->ButtonTap->grabGesture(Qt::TapAndHoldGesture);
  ui_->ButtonTap->installEventFilter(this);
  connect(ui_->ButtonInfo, &QPushButton::clicked, this, &FormMain::ButtonInfoClick);
  connect(ui_->ButtonOptions, &QPushButton::clicked, this, &FormMain::OpenOptions);
  connect(ui_->ButtonExitApp, &QPushButton::clicked, this, [this] { close(); });
  connect(ui_->ButtonEditDrum, &QPushButton::clicked, this, &FormMain::OpenEditClick);
  connect(ui_->ButtonFile, &QPushButton::clicked, this, &FormMain::ButtonFileClick);
  for (QLabel* l : {ui_->labelwindowscaption1, ui_->LabelStyleName, ui_->labelClick,
                    ui_->LabelTitDPoff, ui_->LabelDpOff}) {
    l->installEventFilter(this);
  }
  // The filter needs no field, since the window owns it as its parent.
  new SetListKeys(this);
}

// One filter serves four cases: key-hint placement on resize, the tap button's right press and
// long hold, the bank buttons' right press and long hold, and clicks on the caption labels.
bool FormMain::eventFilter(QObject* watched, QEvent* event) {
  auto* button = qobject_cast<QPushButton*>(watched);
  // A resize is never consumed; the hint is placed and the event still reaches the button.
  if (event->type() == QEvent::Resize && button != nullptr) PlaceKeyHint(button);
  if (watched == ui_->ButtonTap) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
      ButtonTapMouseDown(Qt::RightButton);
      return true;
    }
    if (event->type() == QEvent::Gesture) {
      auto* ge = static_cast<QGestureEvent*>(event);
      // Only a finished tap-and-hold counts. Started and updated gestures fall through to the base
      // filter.
      if (QGesture* g = ge->gesture(Qt::TapAndHoldGesture);
          g != nullptr && g->state() == Qt::GestureFinished) {
        ButtonTapLongTap();
        ge->accept(g);
        return true;
      }
    }
  }
  // Bank buttons are the ones carrying a "tag". A right press takes the same path as a left one,
  // but the browser is told which mouse button it was.
  if (event->type() == QEvent::MouseButtonPress && button != nullptr &&
      button->property("tag").isValid()) {
    const auto* me = static_cast<QMouseEvent*>(event);
    if (me->button() == Qt::RightButton) {
      ButtonBankMouseDown(button, Qt::RightButton);
      return true;
    }
  }
  // ConnectBanks grabs the gesture only for tags above 254. A button tagged 255 gets a long tap;
  // one tagged 3 never does.
  if (event->type() == QEvent::Gesture && button != nullptr &&
      button->property("tag").toInt() > 254) {
    auto* ge = static_cast<QGestureEvent*>(event);
    if (QGesture* g = ge->gesture(Qt::TapAndHoldGesture);
        g != nullptr && g->state() == Qt::GestureFinished) {
      ButtonBankUserGesture(button);
      ge->accept(g);
      return true;
    }
  }
  // The labels act on release and do not consume it.
  if (event->type() == QEvent::MouseButtonRelease) {
    if (watched == ui_->labelwindowscaption1) ButtonInfoClick();
    if (watched == ui_->LabelStyleName) LabelStyleNameClick();
    if (watched == ui_->labelClick || watched == ui_->LabelTitDPoff ||
        watched == ui_->LabelDpOff) {
      OpenEditClick();
    }
  }
  // Any event not consumed above goes on to its target.
  return QWidget::eventFilter(watched, event);
}

// Example: a 120×60 button whose hint needs 14 px at width 116. The height is min(14, 30) = 14,
// the geometry is (2, 44, 116, 14), and hintRoom becomes 16, which ApplyButtonSheet turns into
// bottom padding.
void FormMain::PlaceKeyHint(QPushButton* button) {
  auto* hint = button->findChild<QLabel*>(button->objectName() + QStringLiteral("KeyHint"));
  if (hint == nullptr) return;
  // The hint must be polished before heightForWidth, so that the sheet's font is the one measured.
  hint->ensurePolished();  // the size its sheet gives it
  const int w = button->width() - 4;
  const int h = std::min(hint->heightForWidth(w), button->height() / 2);
  hint->setGeometry(2, button->height() - h - 2, w, h);
  button->setProperty("hintRoom", h + 2);
  ApplyButtonSheet(button);
}

void FormMain::ButtonStartMouseDown() {
  // Only activity 1 stops the style; any other value starts it.
  if (backend_.StreamActivity() == 1) {
    backend_.StopStyle();
  } else {
    backend_.StartStyle();
  }
  HapticPulse();
}

void FormMain::ButtonIntroMouseDown() {
  backend_.PressIntro();
  DrawFixedLed();
  HapticPulse();
}

void FormMain::ButtonEndMouseDown() {
  backend_.PressEnd();
  DrawFixedLed();
  HapticPulse();
}

void FormMain::ButtonStdVarMouseDown() {
  backend_.PressStdVar();
  // The state is read after PressStdVar has run. Section 0 lights the green V1; any other value
  // lights the firebrick V2.
  const bool standard = PlayerState.MainSection == 0;
  SetOverlay(rectV1_, standard);
  SetOverlay(rectV2_, !standard);
  DrawFixedLed();
  HapticPulse();
}

void FormMain::ButtonFill1MouseDown() {
  backend_.PressFill(0);
  DrawFixedLed();
  HapticPulse();
}

void FormMain::ButtonFill2MouseDown() {
  backend_.PressFill(1);
  DrawFixedLed();
  HapticPulse();
}

void FormMain::ButtonPercMouseDown() {
  backend_.PressPercs();
  SetOverlay(rectPerc_, PlayerState.PercOn);
  HapticPulse();
}

void FormMain::ButtonTlockClick() {
  backend_.ToggleTempoLock();
  SetOverlay(rectTlook_, PlayerState.TempoLock);
}

// These three only toggle the backend; this file never shows rectAcc_, rectRit_ or rectFade_.
void FormMain::ButtonAccClick() { backend_.ToggleAccelerando(); }
void FormMain::ButtonRitClick() { backend_.ToggleRitardando(); }
void FormMain::ButtonFadeClick() { backend_.ToggleFade(); }

// The release handler does not stop timerCtrls_; the backend gets the release.
void FormMain::Button3MouseDown() {
  backend_.TempoUpPress();
  timerCtrls_.start();  // next repeat a full period after the press
  HapticPulse();
}

void FormMain::Button3MouseUp() { backend_.TempoUpRelease(); }

void FormMain::Button5MouseDown() {
  backend_.TempoDownPress();
  timerCtrls_.start();
  HapticPulse();
}

void FormMain::Button5MouseUp() { backend_.TempoDownRelease(); }

// A right press resets the tempo and gives a pulse. A left press taps with no pulse.
void FormMain::ButtonTapMouseDown(Qt::MouseButton button) {
  if (button == Qt::RightButton) {
    backend_.TempoReset();
    HapticPulse();
    return;
  }
  backend_.Tap();
}

void FormMain::ButtonTapLongTap() {
  backend_.TempoReset();
  HapticPulse();
}

void FormMain::SetOverlay(Overlay* o, bool visible) {
  if (visible) {
    o->show();
  } else {
    o->hide();
  }
}

// At most one of the four section lights is lit, and later checks win. With a fill and an end both
// requested, only rect5_ shows. The START light is not touched here.
void FormMain::DrawFixedLed() {
  const bool fill = PlayerState.FillRequest;
  const bool intro = PlayerState.IntroRequest;
  const bool end = PlayerState.EndRequest;
  const int main = PlayerState.MainSection;
  auto only = [&](Overlay* lit) {
    for (Overlay* o : {rect2_, rect3_, rect4_, rect5_}) SetOverlay(o, o == lit);
  };
  if (fill && main == 0) only(rect3_);
  if (fill && main == 1) only(rect4_);
  if (intro) only(rect2_);
  if (end) only(rect5_);
  // With nothing requested, nullptr matches no light, so all four go dark.
  if (!fill && !intro && !end) only(nullptr);
}

// The player has already cleared the section requests of a metronome style;
// the window disables the section controls and redraws their lights.
void FormMain::MetronomeConfig(bool isMetronome) {
  metronome_ = isMetronome;
  for (QPushButton* b : {ui_->ButtonIntro, ui_->ButtonStdVar, ui_->ButtonFill1,
                         ui_->ButtonFill2, ui_->ButtonEnd, ui_->ButtonPerc}) {
    // PerformMidiAction checks isEnabled, so disabling these buttons also blocks the matching
    // pedals.
    b->setEnabled(!isMetronome);
  }
  DrawFixedLed();
  SetOverlay(rectPerc_, PlayerState.PercOn);
  // The last update of every style load: a song's chart replaces the slot's.
  AdoptSongChart();
}

void FormMain::RequestExtraFile(const std::string& file) {
  // The path is only stored here. ButtonFileClick opens its chooser from it and compares the
  // chosen file against it.
  ExtraFileRequest = QString::fromStdString(file);
}

void FormMain::ShowStyleName(const std::string& name) {
  ui_->LabelStyleName->setText(QString::fromStdString(name));
}

namespace {

// +, = and - are matched by character; Page Up and Page Down by key code.
bool IsTempoKey(int key, const QString& ch) {
  return ch == QLatin1String("+") || ch == QLatin1String("=") || ch == QLatin1String("-") ||
         key == Qt::Key_PageUp ||
         key == Qt::Key_PageDown;
}

}  // namespace

void FormMain::FormKeyDown(int key, const QString& keyChar, bool autoRepeat) {
  // While KEY_SKIP is set, no key press is handled.
  if (KEY_SKIP) return;
  // A held key repeats only the tempo steps: a held space bar must not
  // start and stop the style over and over.
  if (autoRepeat && !IsTempoKey(key, keyChar)) return;
  // An empty text gives a null character, which hits the default case. Both switches then run on
  // every press.
  const QChar c = keyChar.isEmpty() ? QChar() : keyChar.at(0);
  switch (c.unicode()) {
    case ' ':
    case '0': ButtonStartMouseDown(); break;
    case '+':
    case '=': backend_.TempoStepUp(); break;  // "+" without Shift
    case '-': backend_.TempoStepDown(); break;
    case '1': ButtonIntroMouseDown(); break;
    // MainSection is set before the shared press handler, just as the Standard and Variation MIDI
    // actions do.
    case '2': PlayerState.MainSection = 1; ButtonStdVarMouseDown(); break;
    case '3': PlayerState.MainSection = 0; ButtonStdVarMouseDown(); break;
    case '4': ButtonFill1MouseDown(); break;
    case '5': ButtonFill2MouseDown(); break;
    case '6': ButtonEndMouseDown(); break;
    case '7': ButtonPercMouseDown(); break;
    case 'Q': case 'q': ButtonFadeClick(); break;
    case 'T': case 't': ButtonTapMouseDown(Qt::LeftButton); break;
    default: break;
  }
  switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter: ButtonStartMouseDown(); break;
    case Qt::Key_PageUp: backend_.TempoStepUp(); break;
    case Qt::Key_PageDown: backend_.TempoStepDown(); break;
    case Qt::Key_F11: ToggleFullScreen(); break;
    case Qt::Key_Right: SetListStep(+1); break;
    case Qt::Key_Left: SetListStep(-1); break;
    // Up and Down turn chart pages only while a chart is shown; otherwise they do nothing.
    case Qt::Key_Down:
      if (ChartShown()) ChartPage(+1);
      break;
    case Qt::Key_Up:
      if (ChartShown()) ChartPage(-1);
      break;
    default: break;
  }
}

// Escape closes what lies on top first; the music stops before a chart
// closes, and only a bare window asks about leaving.
void FormMain::FormKeyUp(int key) {
  if (KEY_SKIP || key != Qt::Key_Escape) return;
  // Each Escape does one step, so a second press reaches the next layer down.
  if (midiSetup_->isVisible()) {
    midiSetup_->Close();
  } else if (panelOptions_->isVisible()) {
    CloseOptions();
  } else if (backend_.StreamActivity() == 1) {
    backend_.EscapeStop();
  } else if (extraFile_->isVisible()) {
    extraFile_->ImageCloseTextClick();
  } else {
    ShowPanelExit();
  }
}

// Arrows already taken by SetListKeys never arrive here.
void FormMain::keyPressEvent(QKeyEvent* event) {
  FormKeyDown(event->key(), event->text(), event->isAutoRepeat());
  event->accept();
}

void FormMain::keyReleaseEvent(QKeyEvent* event) {
  // Auto-repeat releases are skipped, so a held Escape acts once, on the real release.
  if (!event->isAutoRepeat()) FormKeyUp(event->key());
  event->accept();
}

}  // namespace ritmello::ui
