// SPDX-License-Identifier: GPL-3.0-or-later
#include <QPushButton>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include "FakeBackend.h"
#include "engine/player/PlayerState.h"
#include "services/lang/UnitLang.h"
#include "ui/main/AppGlobals.h"
#include "ui/main/BeatLight.h"
#include "services/log/DiagnosticLog.h"
#include "ui/main/FlowGrid.h"
#include "ui/main/Loadscreen.h"
#include "ui/main/MainW.h"
#include "ui/main/Overlay.h"
#include "ui/windows/BigDisplay.h"
#include "library/Selection.h"
#include "library/StyleCatalogue.h"

using namespace ritmello::ui;
using ritmello::engine::PlayerState;
using ritmello::ui::test::FakeBackend;

// Drives the main window against a FakeBackend that records each request as a string, so a test
// compares the recorded list with the calls its action should cause. The init step resets the
// shared PlayerState and the ConfirmExit and InitTimerDone globals, builds and shows a fresh
// window, stops its four timers and empties the call list. Tests then advance the window by
// calling the timer handlers directly: Timer1Timer for relayout and beat flashes, TimerLedTimer
// for the end of a flash, TimerCtrlsTimer for labels and output state, and TimerInitTimer for the
// start-up step. Engine state is set through PlayerState and PublishHeardBeat, and the result is
// read from named child widgets.
class TestMainWindow : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void loadingWindow();
  void startUpOrder();
  void initTimerArmsNotificationsOnce();
  void keys_data();
  void keys();
  void keySkipSilencesKeys();
  void heldSpaceDoesNotRepeatStart();
  void mouse_data();
  void mouse();
  void requestLights_data();
  void requestLights();
  void metronomeDisablesSections();
  void beatFlash();
  void returnToMainBlinks();
  void displayTexts();
  void statusShowsInvalidDeviceWhenOutputClosed();
  void outputStateOnTheDisplay_data();
  void outputStateOnTheDisplay();
  void beatLights_data();
  void beatLights();
  void twoBarPatternRunsLightsTwice();
  void bankButtonsOpenTheBrowser();
  void layoutAtSizes_data();
  void layoutAtSizes();
  void tinyWindowKeepsLayout();
  void languageTextsReachPanelControls();
  void exitWithOptionsOpen();
  void escapeWhilePlayingStops();
  void cancelLeavesEverything();
  void exitProgramShutsDown();

 private:
  QWidget* Find(const char* name) const;
  // "Lit" means not hidden; Find aborts the run if the name is missing.
  bool Lit(const char* name) const { return !Find(name)->isHidden(); }
  // The beat lights are named Circle1 to Circle12.
  double Opacity(int i) const;
  // Unlike Find, this lookup has no check for a missing label.
  QString Text(const char* name) const {
    return win_->findChild<QLabel*>(QString::fromLatin1(name))->text();
  }
  // A resize only marks the layout as pending; the next Timer1 tick performs it. Checking both
  // sides proves the resize was noticed and handled in that one tick.
  void Relayout(int w, int h);

  // Becomes HOME for the whole run, so folders the window creates land in a directory removed with
  // the test object.
  QTemporaryDir home_;
  std::unique_ptr<FakeBackend> backend_;
  std::unique_ptr<FormMain> win_;
};

// HOME is set once, before any window exists; startUpOrder looks for Documents/Ritmello under this
// path.
void TestMainWindow::initTestCase() {
  QVERIFY(home_.isValid());
  qputenv("HOME", home_.path().toUtf8());
}

// State is reset before construction because the constructor itself sets ConfirmExit and issues
// backend calls.
void TestMainWindow::init() {
  ritmello::engine::ResetPlayerState();
  ConfirmExit = false;
  InitTimerDone = false;
  backend_ = std::make_unique<FakeBackend>();
  win_ = std::make_unique<FormMain>(*backend_);
  // The layout rules hold below the window's minimum size as well.
  win_->setMinimumSize(0, 0);
  // 669x541 is the design size, which layoutrules classifies as Landscape.
  win_->resize(669, 541);
  win_->show();
  QVERIFY(QTest::qWaitForWindowExposed(win_.get()));
  // The timers are driven by hand below.
  for (QTimer* t : {&win_->Timer1(), &win_->TimerLed(), &win_->TimerCtrls(), &win_->TimerInit()}) {
    t->stop();
  }
  // Calls from construction and showing are dropped, so each test's expected list holds only what
  // its own action causes.
  backend_->calls.clear();
}

void TestMainWindow::cleanup() {
  // With ConfirmExit left true, the window would refuse to close during teardown.
  ConfirmExit = false;  // lets the window go without the confirmation
  // The window goes before the backend it was constructed from.
  win_.reset();
  backend_.reset();
}

QWidget* TestMainWindow::Find(const char* name) const {
  auto* w = win_->findChild<QWidget*>(QString::fromLatin1(name));
  // qFatal stops the run with the missing name instead of leaving a null pointer to be
  // dereferenced later.
  if (w == nullptr) qFatal("no widget %s", name);
  return w;
}

double TestMainWindow::Opacity(int i) const {
  return win_->findChild<BeatLight*>(QStringLiteral("Circle%1").arg(i))->opacity();
}

void TestMainWindow::Relayout(int w, int h) {
  win_->resize(w, h);
  QVERIFY(win_->RelayoutPending());
  win_->Timer1Timer();
  QVERIFY(!win_->RelayoutPending());
}

// The loading window's timer runs 3000 ms and calls its callback once. A click at (60, 100) on
// Rectangle1 switches logging on; it is switched off again at the end because LogEnabled is
// global. The interval is cut to 10 ms and 100 ms are waited to show the timer does not repeat.
void TestMainWindow::loadingWindow() {
  int runs = 0;
  FormLoad load([&] { ++runs; });
  QCOMPARE(load.windowTitle(), QStringLiteral("Loading Ritmello"));
  QVERIFY(load.Timer1().isActive());
  QCOMPARE(load.Timer1().interval(), 3000);
  load.show();
  QVERIFY(!ritmello::LogEnabled);
  QTest::mouseClick(load.findChild<QWidget*>("Rectangle1"), Qt::LeftButton, {}, QPoint(60, 100));
  QVERIFY(ritmello::LogEnabled);
  load.Timer1().setInterval(10);
  load.Timer1().start();
  QTest::qWait(100);
  QCOMPARE(runs, 1);  // fires once
  QVERIFY(!load.Timer1().isActive());
  ritmello::LogEnabled = false;
}

// A backend of its own is used because init has already cleared the shared one's construction
// calls. The constructor loads the library, opens audio and applies a style in that order, sets
// ConfirmExit, creates the documents folder, shows "Loading" and starts three timers at 75, 150
// and 100 ms. TimerInit stays off until the window is shown.
void TestMainWindow::startUpOrder() {
  FakeBackend fresh;
  ConfirmExit = false;
  FormMain w(fresh);
  QCOMPARE(fresh.calls, QStringList({"LoadLibrary", "InitAudio", "ApplyStyle 1 0"}));
  QVERIFY(ConfirmExit);
  QVERIFY(QDir(home_.path() + "/Documents/Ritmello").exists());
  QCOMPARE(w.findChild<QLabel*>("LabelStatus")->text(), QStringLiteral("Loading"));
  QVERIFY(w.Timer1().isActive() && w.TimerLed().isActive() && w.TimerCtrls().isActive());
  QCOMPARE(w.Timer1().interval(), 75);
  QCOMPARE(w.TimerLed().interval(), 150);
  QCOMPARE(w.TimerCtrls().interval(), 100);
  QVERIFY(!w.TimerInit().isActive());
  // Cleared so destroying w at scope end is not held up by the exit confirmation.
  ConfirmExit = false;
}

void TestMainWindow::initTimerArmsNotificationsOnce() {
  // Hiding and showing again re-arms TimerInit, which init stopped.
  win_->hide();
  win_->show();
  QVERIFY(win_->TimerInit().isActive());
  QCOMPARE(win_->windowTitle(), QStringLiteral("Ritmello  v.1.1.0"));
  QCOMPARE(Text("labelwindowscaption1"), QStringLiteral("RITMELLO  v.1.1.0"));
  QVERIFY(Find("ButtonExitApp")->isHidden());
  // The first initialisation tick stops its timer, fills kit names, sets MIDI volume 80 and gain
  // 120, starts the notification timer and sets InitTimerDone.
  win_->TimerInitTimer();
  QVERIFY(!win_->TimerInit().isActive());
  QCOMPARE(backend_->calls, QStringList({"FillKitNames", "Set_MidiVol 80", "Set_Gain 120"}));
  QVERIFY(win_->TimerNotifies().isActive());
  QVERIFY(InitTimerDone);
  win_->TimerNotifies().stop();
  win_->hide();
  win_->show();
  // InitTimerDone is global and stays true, so a second show and tick leave the notification timer
  // off.
  win_->TimerInitTimer();
  QVERIFY(!win_->TimerNotifies().isActive());
}

// Each key as the keyboard delivers it, stopped or playing, and what the
// window asks of the player.
void TestMainWindow::keys_data() {
  QTest::addColumn<int>("key");
  QTest::addColumn<QString>("text");
  QTest::addColumn<int>("activity");
  QTest::addColumn<QStringList>("calls");
  QTest::addColumn<int>("mainSection");  // after the key; -1: not checked
  QTest::newRow("space stopped") << int(Qt::Key_Space) << " " << 0 << QStringList{"StartStyle"} << -1;
  QTest::newRow("space playing") << int(Qt::Key_Space) << " " << 1 << QStringList{"StopStyle"} << -1;
  QTest::newRow("0 stopped") << int(Qt::Key_0) << "0" << 0 << QStringList{"StartStyle"} << -1;
  QTest::newRow("return") << int(Qt::Key_Return) << "\r" << 0 << QStringList{"StartStyle"} << -1;
  QTest::newRow("keypad enter playing") << int(Qt::Key_Enter) << "\r" << 1 << QStringList{"StopStyle"} << -1;
  QTest::newRow("+") << int(Qt::Key_Plus) << "+" << 0 << QStringList{"TempoStepUp"} << -1;
  QTest::newRow("-") << int(Qt::Key_Minus) << "-" << 0 << QStringList{"TempoStepDown"} << -1;
  // Page keys carry no text, so they are matched by key code; Return and keypad Enter share "\r"
  // but have different codes.
  QTest::newRow("page up") << int(Qt::Key_PageUp) << "" << 0 << QStringList{"TempoStepUp"} << -1;
  QTest::newRow("page down") << int(Qt::Key_PageDown) << "" << 1 << QStringList{"TempoStepDown"} << -1;
  QTest::newRow("1 intro") << int(Qt::Key_1) << "1" << 0 << QStringList{"PressIntro"} << -1;
  QTest::newRow("2 standard") << int(Qt::Key_2) << "2" << 0 << QStringList{"PressStdVar"} << 0;
  QTest::newRow("3 variation") << int(Qt::Key_3) << "3" << 0 << QStringList{"PressStdVar"} << 1;
  QTest::newRow("4 fill to std") << int(Qt::Key_4) << "4" << 0 << QStringList{"PressFill 0"} << 0;
  QTest::newRow("5 fill to var") << int(Qt::Key_5) << "5" << 1 << QStringList{"PressFill 1"} << 1;
  QTest::newRow("6 end") << int(Qt::Key_6) << "6" << 1 << QStringList{"PressEnd"} << -1;
  QTest::newRow("7 percs") << int(Qt::Key_7) << "7" << 1 << QStringList{"PressPercs"} << -1;
  QTest::newRow("q fade") << int(Qt::Key_Q) << "q" << 1 << QStringList{"ToggleFade"} << -1;
  QTest::newRow("Q fade") << int(Qt::Key_Q) << "Q" << 0 << QStringList{"ToggleFade"} << -1;
  QTest::newRow("t tap") << int(Qt::Key_T) << "t" << 0 << QStringList{"Tap"} << -1;
  QTest::newRow("T tap") << int(Qt::Key_T) << "T" << 1 << QStringList{"Tap"} << -1;
  // Keys without a binding, such as 8 and a, cause no call whether playing or stopped.
  QTest::newRow("8 nothing") << int(Qt::Key_8) << "8" << 1 << QStringList{} << -1;
  QTest::newRow("a nothing") << int(Qt::Key_A) << "a" << 0 << QStringList{} << -1;
}

void TestMainWindow::keys() {
  QFETCH(int, key);
  QFETCH(QString, text);
  QFETCH(int, activity);
  QFETCH(QStringList, calls);
  QFETCH(int, mainSection);
  backend_->activity = activity;
  // "2" and "3" select their section whatever was selected before.
  PlayerState.MainSection = mainSection == 0 ? 1 : 0;
  // Only a press is sent; sendEvent delivers it synchronously, so the calls are recorded before
  // the comparison.
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(win_.get(), &press);
  QCOMPARE(backend_->calls, calls);
  if (mainSection >= 0) QCOMPARE(PlayerState.MainSection.load(), mainSection);
}

// With key skip on, every bound key is ignored, Escape included, which otherwise opens the exit
// panel, and the percussion flag stays off.
void TestMainWindow::keySkipSilencesKeys() {
  win_->SetKeySkip(true);
  for (const char* k : {" ", "0", "1", "2", "4", "7", "q", "t", "+"}) {
    QTest::keyClick(win_.get(), k[0]);
  }
  QTest::keyClick(win_.get(), Qt::Key_Return);
  QTest::keyClick(win_.get(), Qt::Key_PageUp);
  QTest::keyClick(win_.get(), Qt::Key_Escape);
  QVERIFY(backend_->calls.isEmpty());
  QVERIFY(Find("PanelExit")->isHidden());
  QCOMPARE(PlayerState.PercOn.load(), false);
  // Showing the window again clears the flag.
  win_->hide();
  win_->show();
  QVERIFY(!win_->KeySkip());
  QTest::keyClick(win_.get(), ' ');
  QCOMPARE(backend_->calls, QStringList{"StartStyle"});
}

void TestMainWindow::heldSpaceDoesNotRepeatStart() {
  // The last argument marks the event as auto-repeat: a repeated Space must not start the style
  // again, while each repeated tempo key steps once.
  QKeyEvent repeatSpace(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
  QApplication::sendEvent(win_.get(), &repeatSpace);
  // Every tempo key repeats while held; page-turner pedals send Page Up and
  // Page Down.
  const std::pair<int, QString> tempoKeys[] = {
      {Qt::Key_Plus, "+"}, {Qt::Key_Minus, "-"}, {Qt::Key_PageUp, ""}, {Qt::Key_PageDown, ""}};
  for (const auto& [key, text] : tempoKeys) {
    QKeyEvent repeat(QEvent::KeyPress, key, Qt::NoModifier, text, true);
    QApplication::sendEvent(win_.get(), &repeat);
  }
  QCOMPARE(backend_->calls,
           (QStringList{"TempoStepUp", "TempoStepDown", "TempoStepUp", "TempoStepDown"}));
}

// Activity 2 is the stalled state: START then starts rather than stops. The tempo buttons report
// press and release as separate calls, since a click sends both. A right click on TAP resets the
// tempo.
void TestMainWindow::mouse_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("mouseButton");
  QTest::addColumn<int>("activity");
  QTest::addColumn<QStringList>("calls");
  const int L = Qt::LeftButton;
  QTest::newRow("START stopped") << "ButtonStart" << L << 0 << QStringList{"StartStyle"};
  QTest::newRow("START playing") << "ButtonStart" << L << 1 << QStringList{"StopStyle"};
  QTest::newRow("START stalled starts") << "ButtonStart" << L << 2 << QStringList{"StartStyle"};
  QTest::newRow("INTRO") << "ButtonIntro" << L << 0 << QStringList{"PressIntro"};
  QTest::newRow("STD/VAR") << "ButtonStdVar" << L << 0 << QStringList{"PressStdVar"};
  QTest::newRow("FILL TO STD") << "ButtonFill1" << L << 1 << QStringList{"PressFill 0"};
  QTest::newRow("FILL TO VAR") << "ButtonFill2" << L << 1 << QStringList{"PressFill 1"};
  QTest::newRow("END") << "ButtonEnd" << L << 1 << QStringList{"PressEnd"};
  QTest::newRow("PERCS") << "ButtonPerc" << L << 1 << QStringList{"PressPercs"};
  QTest::newRow("FADE") << "ButtonFade" << L << 1 << QStringList{"ToggleFade"};
  QTest::newRow("RIT") << "ButtonRit" << L << 1 << QStringList{"ToggleRitardando"};
  QTest::newRow("ACC") << "ButtonAcc" << L << 1 << QStringList{"ToggleAccelerando"};
  QTest::newRow("TEMPO +") << "Button3" << L << 0 << QStringList{"TempoUpPress", "TempoUpRelease"};
  QTest::newRow("TEMPO -") << "Button5" << L << 0 << QStringList{"TempoDownPress", "TempoDownRelease"};
  QTest::newRow("TAP left") << "ButtonTap" << L << 0 << QStringList{"Tap"};
  QTest::newRow("TAP right resets") << "ButtonTap" << int(Qt::RightButton) << 1 << QStringList{"TempoReset"};
  QTest::newRow("Tempo LOCK") << "ButtonTlock" << L << 0 << QStringList{"ToggleTempoLock"};
}

void TestMainWindow::mouse() {
  QFETCH(QString, button);
  QFETCH(int, mouseButton);
  QFETCH(int, activity);
  QFETCH(QStringList, calls);
  backend_->activity = activity;
  auto* b = win_->findChild<QPushButton*>(button);
  QVERIFY(b != nullptr);
  // A button without focus cannot take Space or Return from the window after it has been clicked.
  QCOMPARE(b->focusPolicy(), Qt::NoFocus);
  QTest::mouseClick(b, Qt::MouseButton(mouseButton));
  QCOMPARE(backend_->calls, calls);
}

// Presses while stopped, the requests they leave and the lights drawn.
void TestMainWindow::requestLights_data() {
  QTest::addColumn<QStringList>("presses");
  QTest::addColumn<QStringList>("lit");
  QTest::newRow("intro") << QStringList{"ButtonIntro"} << QStringList{"Rectangle2"};
  QTest::newRow("intro twice disarms") << QStringList{"ButtonIntro", "ButtonIntro"} << QStringList{};
  QTest::newRow("intro then end") << QStringList{"ButtonIntro", "ButtonEnd"} << QStringList{"Rectangle5"};
  QTest::newRow("fill to std") << QStringList{"ButtonFill1"} << QStringList{"Rectangle3"};
  QTest::newRow("fill to var") << QStringList{"ButtonFill2"} << QStringList{"Rectangle4"};
  QTest::newRow("fill then intro") << QStringList{"ButtonFill2", "ButtonIntro"} << QStringList{"Rectangle2"};
  QTest::newRow("std/var cancels fill") << QStringList{"ButtonFill1", "ButtonStdVar"} << QStringList{};
}

void TestMainWindow::requestLights() {
  QFETCH(QStringList, presses);
  QFETCH(QStringList, lit);
  for (const QString& p : presses) QTest::mouseClick(win_->findChild<QPushButton*>(p), Qt::LeftButton);
  // All four lights are checked on every row, so a light left on from an earlier request fails.
  for (const char* r : {"Rectangle2", "Rectangle3", "Rectangle4", "Rectangle5"}) {
    QCOMPARE(Lit(r), lit.contains(QLatin1String(r)));
  }
}

void TestMainWindow::metronomeDisablesSections() {
  PlayerState.PercOn = true;
  PlayerState.IntroRequest = true;
  // Drawn first so the pending intro is seen lit before the metronome clears it.
  win_->DrawFixedLed();
  QVERIFY(Lit("Rectangle2"));
  // The engine switches to metronome sections first, then the window reconfigures. Section buttons
  // are disabled while start, tempo, fade, ACC, RIT and tap stay usable, and the intro and
  // percussion lights go out.
  ritmello::engine::ApplyMetronomeSections(true);
  win_->MetronomeConfig(true);
  for (const char* b : {"ButtonIntro", "ButtonStdVar", "ButtonFill1", "ButtonFill2", "ButtonEnd", "ButtonPerc"}) {
    QVERIFY2(!Find(b)->isEnabled(), b);
  }
  for (const char* b : {"ButtonStart", "Button3", "Button5", "ButtonFade", "ButtonAcc", "ButtonRit", "ButtonTap"}) {
    QVERIFY2(Find(b)->isEnabled(), b);
  }
  QVERIFY(!Lit("Rectangle2"));
  QVERIFY(!Lit("RectanglePerc"));
  win_->MetronomeConfig(false);
  QVERIFY(Find("ButtonIntro")->isEnabled());
}

void TestMainWindow::beatFlash() {
  backend_->activity = 1;
  PlayerState.BeatFlash = true;
  PlayerState.ChannelOn[4] = true;  // intro playing
  PlayerState.ChannelOn[10] = true;  // percussion playing
  // Beat 1 of the pattern flashes the start light red; other beats flash green.
  ritmello::engine::PublishHeardBeat(1, 1);
  win_->Timer1Timer();
  auto* start = win_->findChild<Overlay*>("Rectangle1");
  QVERIFY(Lit("Rectangle1"));
  QCOMPARE(start->Colour(), QColor(0xFF, 0, 0));
  // Heard channel 4 lights the intro rectangle and channel 10 the percussion rectangle. After the
  // reset, main section 0 lights RectangleV1.
  QVERIFY(Lit("Rectangle2") && Lit("RectanglePerc") && Lit("RectangleV1"));
  QVERIFY(!Lit("Rectangle5") && !Lit("RectangleV2"));
  QVERIFY(win_->TimerLed().isActive());
  QCOMPARE(Opacity(1), 1.0);
  // The end-of-flash tick clears BeatFlash, hides the flash lights and stops its own timer.
  win_->TimerLedTimer();
  QVERIFY(!PlayerState.BeatFlash);
  QVERIFY(!Lit("Rectangle1") && !Lit("Rectangle2") && !Lit("RectanglePerc"));
  QVERIFY(!win_->TimerLed().isActive());
  // The next beat flashes green.
  PlayerState.BeatFlash = true;
  ritmello::engine::PublishHeardBeat(2, 2);
  win_->Timer1Timer();
  QCOMPARE(start->Colour(), QColor(0, 0x80, 0));
  // Beats already passed in the bar drop to 0.3 while the current one is 1.0.
  QCOMPARE(Opacity(1), 0.3);
  QCOMPARE(Opacity(2), 1.0);
  // Without a flash the end-of-flash tick changes nothing.
  PlayerState.BeatFlash = false;
  win_->TimerLedTimer();
  QVERIFY(Lit("Rectangle1"));
}

void TestMainWindow::returnToMainBlinks() {
  // While a return to the main section is pending, the variation light is on during the flash and
  // goes out at its end. Without the return it stays lit after the flash.
  PlayerState.MainSection = 1;
  PlayerState.ReturnToMain = true;
  PlayerState.BeatFlash = true;
  win_->Timer1Timer();
  QVERIFY(Lit("RectangleV2") && !Lit("RectangleV1"));
  win_->TimerLedTimer();
  QVERIFY(!Lit("RectangleV2"));
  PlayerState.ReturnToMain = false;
  PlayerState.BeatFlash = true;
  win_->Timer1Timer();
  win_->TimerLedTimer();
  QVERIFY(Lit("RectangleV2"));
}

void TestMainWindow::displayTexts() {
  // 8 pattern beats with beat 3 heard gives "3/8", and channel 0 makes the status "Playing STD".
  // Holding drum parts shows LabelDpHold.
  PlayerState.Bpm = 120;
  PlayerState.PatternBeats = 8;
  PlayerState.ChannelOn[0] = true;
  ritmello::engine::PublishHeardBeat(3, 3);
  PlayerState.HoldDrumParts = true;
  backend_->activity = 1;
  win_->TimerCtrlsTimer();
  QCOMPARE(Text("LabelInfo"), QStringLiteral("4/4  Tempo:120"));
  QCOMPARE(Text("LabelPos"), QStringLiteral("3/8"));
  QCOMPARE(Text("LabelStatus"), QStringLiteral("Playing STD"));
  QCOMPARE(Text("LabelInstrument"), QStringLiteral("Standard"));
  QCOMPARE(Text("labeltempoinfo"), QStringLiteral("Moderato"));
  QCOMPARE(Text("LabelDpOff"), QStringLiteral("SN HAT "));
  QVERIFY(!Find("LabelDpHold")->isHidden());
  QVERIFY(Find("labelClick")->isHidden());
  PlayerState.MainSection = 1;
  backend_->activity = 0;
  // A negative acceleration direction lights RIT alone, and a non-zero fade direction lights FADE;
  // both at zero clear all three.
  PlayerState.AccDirection = -1.0f;
  PlayerState.FadeDirection = 1.0f;
  win_->TimerCtrlsTimer();
  QCOMPARE(Text("LabelStatus"), QStringLiteral("Ready VAR"));
  QVERIFY(Lit("RectangleRit") && !Lit("RectangleAcc") && Lit("RectangleFade"));
  PlayerState.AccDirection = 0.0f;
  PlayerState.FadeDirection = 0.0f;
  win_->TimerCtrlsTimer();
  QVERIFY(!Lit("RectangleRit") && !Lit("RectangleAcc") && !Lit("RectangleFade"));
}

// A closed output reads "Invalid Device" whether stopped or playing, with no section word.
void TestMainWindow::statusShowsInvalidDeviceWhenOutputClosed() {
  backend_->outputOpen = false;
  for (int activity : {0, 1}) {
    backend_->activity = activity;
    win_->TimerCtrlsTimer();
    QCOMPARE(Text("LabelStatus"), QStringLiteral("Invalid Device"));
  }
}

// Why the output does not play, or what plays instead of the chosen one,
// whole over the second display panel while the player is stopped; the
// output is watched on every control tick, before anything else.
void TestMainWindow::outputStateOnTheDisplay_data() {
  QTest::addColumn<QString>("message");
  QTest::addColumn<QSize>("window");
  QTest::newRow("fallback") << "JACK: alpha is not there; playing on JACK: system" << QSize(669, 541);
  QTest::newRow("server gone, small window")
      << "The JACK server stopped. No JACK server is running: start one, or choose ALSA" << QSize(420, 360);
  QTest::newRow("long name")
      << "ALSA: Scarlett 2i2 USB: USB Audio is not there; playing on ALSA: HDA Intel PCH: ALC892 Analog"
      << QSize(669, 541);
}

// The first tick without a problem keeps the line hidden and counts one output check. Each control
// tick checks the output once: five ticks in all.
void TestMainWindow::outputStateOnTheDisplay() {
  QFETCH(QString, message);
  QFETCH(QSize, window);
  Relayout(window.width(), window.height());
  auto* line = win_->OutputStateLine();
  auto* panel = Find("RectangleDisplay2");
  win_->TimerCtrlsTimer();
  QVERIFY(line->isHidden());
  QCOMPARE(backend_->outputTicks, 1);

  backend_->outputProblem = message.toStdString();
  win_->TimerCtrlsTimer();
  QVERIFY(line->isVisible());
  QCOMPARE(line->text(), message);
  // The line covers the second display panel exactly, its wrapped text must fit the panel height,
  // and the font must not shrink below 9 pixels.
  QCOMPARE(line->geometry(), panel->rect());
  QVERIFY2(line->heightForWidth(line->width()) <= line->height(), "every line fits the panel");
  QVERIFY(line->fontInfo().pixelSize() >= 9);
  // While a song plays on a fallback the panel shows its own texts.
  backend_->activity = 1;
  win_->TimerCtrlsTimer();
  QVERIFY(line->isHidden());
  backend_->activity = 0;
  win_->TimerCtrlsTimer();
  QVERIFY(line->isVisible());
  backend_->outputProblem.clear();
  win_->TimerCtrlsTimer();
  QVERIFY(line->isHidden());
  QCOMPARE(backend_->outputTicks, 5);
}

// The bar length from the time signature, then one beat lit.
void TestMainWindow::beatLights_data() {
  QTest::addColumn<QString>("before");
  QTest::addColumn<QString>("sig");
  QTest::addColumn<int>("beat");
  QTest::addColumn<QList<double>>("opacities");
  // Enabled circles up to the numerator show 0.3, the current beat 1.0, and circles beyond the bar
  // 0.1. Beat 4 in 3/4 lights none of the three.
  QTest::newRow("3/4 after 4/4") << "4/4" << "3/4" << 2
      << QList<double>{0.3, 1.0, 0.3, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1};
  QTest::newRow("4/4 after 3/4") << "3/4" << "4/4" << 4
      << QList<double>{0.3, 0.3, 0.3, 1.0, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1};
  QTest::newRow("12/8") << "4/4" << "12/8" << 12
      << QList<double>{0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 0.3, 1.0};
  QTest::newRow("beat beyond the bar lights none") << "4/4" << "3/4" << 4
      << QList<double>{0.3, 0.3, 0.3, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1};
}

// A control tick with the earlier signature and a lit first circle come before the new signature,
// so the change of bar length is what gets tested.
void TestMainWindow::beatLights() {
  QFETCH(QString, before);
  QFETCH(QString, sig);
  QFETCH(int, beat);
  QFETCH(QList<double>, opacities);
  backend_->timeSig = before.toStdString();
  win_->TimerCtrlsTimer();
  win_->LightCircles(1);
  backend_->timeSig = sig.toStdString();
  win_->TimerCtrlsTimer();
  // The number of enabled circles follows the numerator of the new signature.
  QCOMPARE(win_->EnabledCircles(), sig.section('/', 0, 0).toInt());
  backend_->activity = 1;
  PlayerState.BeatFlash = true;
  ritmello::engine::PublishHeardBeat(beat, beat);
  win_->Timer1Timer();
  for (int i = 1; i <= 12; ++i) QCOMPARE(Opacity(i), opacities[i - 1]);
}

void TestMainWindow::twoBarPatternRunsLightsTwice() {
  win_->TimerCtrlsTimer();
  auto* start = win_->findChild<Overlay*>("Rectangle1");
  PlayerState.PatternBeats = 8;
  backend_->activity = 1;
  for (int beat = 1; beat <= 8; ++beat) {
    // The second argument is the beat within the bar: the 8-beat pattern runs positions 1 to 8
    // while the four lights run twice. Beat 6 gives (6-1)%4+1 = 2. Only position 1 is red, so beat
    // 5 is green although it starts a bar.
    ritmello::engine::PublishHeardBeat(beat, beat > 4 ? beat - 4 : beat);
    PlayerState.BeatFlash = true;
    win_->Timer1Timer();
    win_->TimerCtrlsTimer();
    QCOMPARE(Text("LabelPos"), QStringLiteral("%1/8").arg(beat));
    QCOMPARE(start->Colour(), beat == 1 ? QColor(0xFF, 0, 0) : QColor(0, 0x80, 0));
    const int lit = (beat - 1) % 4 + 1;
    for (int i = 1; i <= 4; ++i) QCOMPARE(Opacity(i), i == lit ? 1.0 : 0.3);
    win_->TimerLedTimer();
  }
}

// Presses on bank buttons mark the bank and open the browser there; a right
// press on a user bank opens it in save mode; a resize hides the mark.
void TestMainWindow::bankButtonsOpenTheBrowser() {
  // The catalogue is loaded before the browser window is built on the main window.
  ritmello::library::LoadCatalogue();
  FormDisplay browser(*win_);
  // The browser lives on this stack, so it is unregistered at the end before it is destroyed while
  // the window lives on.
  win_->SetSecondaryWindows(&browser, nullptr, nullptr);
  QWidget* mark = Find("RectangleFamily");
  Relayout(669, 541);
  QVERIFY(mark->isHidden());
  auto* rock = win_->findChild<QPushButton*>("ButtonBank2");
  QTest::mouseClick(rock, Qt::LeftButton);
  QVERIFY(browser.isVisible());
  QCOMPARE(ritmello::library::SelectedBank.load(), 2);
  QVERIFY(!ritmello::library::BrowserSaveMode);
  QVERIFY(!mark->isHidden());
  // The mark sits one pixel up and left of the pressed button, moved into the family grid's parent
  // coordinates.
  QCOMPARE(mark->geometry().topLeft(),
           rock->geometry().topLeft() - QPoint(1, 1) + Find("GridLayoutFamily")->pos());
  // Bank 256 opened with a right click turns on save mode; a right click on bank 6 opens it
  // without save mode.
  QTest::mouseClick(win_->findChild<QPushButton*>("ButtonBank256"), Qt::RightButton);
  QCOMPARE(ritmello::library::SelectedBank.load(), 256);
  QVERIFY(ritmello::library::BrowserSaveMode);
  QTest::mouseClick(win_->findChild<QPushButton*>("ButtonBank6"), Qt::RightButton);
  QCOMPARE(ritmello::library::SelectedBank.load(), 6);
  QVERIFY(!ritmello::library::BrowserSaveMode);
  win_->SetSecondaryWindows(nullptr, nullptr, nullptr);
}

// Landscape gives the family grid 10 columns, Portrait 5 and LongPortrait 4. Row and strip heights
// follow the window height as in RowHeightsFor.
void TestMainWindow::layoutAtSizes_data() {
  QTest::addColumn<int>("w");
  QTest::addColumn<int>("h");
  QTest::addColumn<T_VIEW>("view");
  QTest::addColumn<int>("displayHeight");
  QTest::addColumn<int>("columns");
  QTest::addColumn<int>("rowHeight");
  QTest::addColumn<int>("stripHeight");
  QTest::newRow("design 669x541") << 669 << 541 << T_VIEW::Landscape << 50 << 10 << 72 << 14;
  QTest::newRow("portrait 400x700") << 400 << 700 << T_VIEW::Portrait << 102 << 5 << 96 << 16;
  QTest::newRow("long portrait 400x800") << 400 << 800 << T_VIEW::LongPortrait << 102 << 4 << 96 << 16;
  QTest::newRow("height 320") << 700 << 320 << T_VIEW::Landscape << 50 << 10 << 40 << 10;
  QTest::newRow("height 321") << 700 << 321 << T_VIEW::Landscape << 50 << 10 << 52 << 12;
  QTest::newRow("large 1280x1024") << 1280 << 1024 << T_VIEW::Landscape << 50 << 10 << 128 << 20;
}

void TestMainWindow::layoutAtSizes() {
  QFETCH(int, w);
  QFETCH(int, h);
  QFETCH(T_VIEW, view);
  QFETCH(int, displayHeight);
  QFETCH(int, columns);
  QFETCH(int, rowHeight);
  QFETCH(int, stripHeight);
  Relayout(w, h);
  QCOMPARE(win_->View(), view);
  QCOMPARE(Find("GridLayoutDisplay")->height(), displayHeight);
  QCOMPARE(Find("LayoutCupper")->height(), rowHeight);
  QCOMPARE(Find("LayoutCBottom")->height(), rowHeight);
  QCOMPARE(Find("layoutPanelMeters")->height(), stripHeight);
  // Each beat light is one pixel shorter than the meter strip.
  QCOMPARE(Find("Circle5")->height(), stripHeight - 1);
  auto* family = win_->findChild<FlowGrid*>("GridLayoutFamily");
  QCOMPARE(family->Columns(), columns);
  QVERIFY(family->ItemHeight() >= 12 && family->ItemHeight() <= 76);
  // The twentieth button ends the last row, so all of them are on screen.
  const QWidget* last = Find("ButtonFile");
  QVERIFY(last->geometry().bottom() <= family->height());
  // The last button's right edge plus one equals 3 plus the total width of the columns, rounded.
  QCOMPARE(last->x() + last->width() + 1, static_cast<int>(std::lround(3 + columns * family->ItemWidth())));
  // The display panels are centred.
  auto* display = win_->findChild<FlowGrid*>("GridLayoutDisplay");
  // The landscape display centres two 300-wide panels (600), the portrait views centre one.
  const double expected = view == T_VIEW::Landscape ? (display->width() - 600) / 2.0
                                                    : (display->width() - 300) / 2.0;
  QCOMPARE(display->LeftInset(), expected);
  const int fontSize = Find("ButtonBank1")->property("fontSize").toInt();
  // Button fonts are derived from the current cell width and START button width, so they change
  // with each relayout.
  QCOMPARE(fontSize, FamilyFontSize(family->ItemWidth()));
  QCOMPARE(Find("ButtonEnd")->property("fontSize").toInt(),
           ControlFontSize(Find("ButtonStart")->width()));
}

// Sizes of 100x700 and 800x100 keep the previous Portrait view and its 96 row height; a normal
// 800x600 then switches to Landscape.
void TestMainWindow::tinyWindowKeepsLayout() {
  Relayout(400, 700);
  win_->resize(100, 700);
  win_->Timer1Timer();
  QCOMPARE(win_->View(), T_VIEW::Portrait);
  QCOMPARE(Find("LayoutCBottom")->height(), 96);
  win_->resize(800, 100);
  win_->Timer1Timer();
  QCOMPARE(win_->View(), T_VIEW::Portrait);
  Relayout(800, 600);
  QCOMPARE(win_->View(), T_VIEW::Landscape);
}

// A panel control named as the language texts expect takes the current text
// at the initialisation tick, replacing its design caption.
void TestMainWindow::languageTextsReachPanelControls() {
  // Both controls are created as children of PanelOptions, which finds them by name and owns them.
  // The design caption, including its prefix, is replaced on the tick.
  auto* ok = new QLabel(">>OK / ACCEPT", Find("PanelOptions"));
  ok->setObjectName("LabelOk");
  auto* apply = new QPushButton("design", Find("PanelOptions"));
  apply->setObjectName("ButtonApply");
  ritmello::services::SetLanguage("it");
  win_->TimerInitTimer();
  QCOMPARE(ok->text(), QStringLiteral("OK / ACCETTA"));
  QCOMPARE(apply->text(), QStringLiteral("Applica opzioni"));
  ritmello::services::SetLanguage("en");
  win_->TimerInitTimer();
  QCOMPARE(ok->text(), QStringLiteral("OK / ACCEPT"));
}

// With confirmation on, the first close only shuts the open options panel. The second close shows
// the exit panel, and the window stays up without a shutdown.
void TestMainWindow::exitWithOptionsOpen() {
  ConfirmExit = true;
  win_->OpenOptions();
  QVERIFY(Lit("PanelOptions"));
  QVERIFY(!win_->close());
  QVERIFY(!Lit("PanelOptions"));
  QVERIFY(!Lit("PanelExit"));
  QVERIFY(!win_->close());
  QVERIFY(Lit("PanelExit"));
  QVERIFY(win_->isVisible());
  QVERIFY(!backend_->calls.contains("Shutdown"));
  // Escape with the options panel open only closes the panel.
  win_->ButtonCancelClick();
  win_->OpenOptions();
  QTest::keyClick(win_.get(), Qt::Key_Escape);
  QVERIFY(!Lit("PanelOptions"));
  QVERIFY(!Lit("PanelExit"));
}

// Escape while playing only asks for a stop and opens no panel. Escape while stopped opens the
// exit panel and adds no call.
void TestMainWindow::escapeWhilePlayingStops() {
  ConfirmExit = true;
  backend_->activity = 1;
  QTest::keyClick(win_.get(), Qt::Key_Escape);
  QCOMPARE(backend_->calls, QStringList{"EscapeStop"});
  QVERIFY(!Lit("PanelExit"));
  backend_->activity = 0;
  QTest::keyClick(win_.get(), Qt::Key_Escape);
  QVERIFY(Lit("PanelExit"));
  QCOMPARE(backend_->calls, QStringList{"EscapeStop"});
}

// Cancel hides the exit panel without any call and keeps ConfirmExit, so the next close asks
// again.
void TestMainWindow::cancelLeavesEverything() {
  ConfirmExit = true;
  backend_->activity = 1;
  QVERIFY(!win_->close());
  QVERIFY(Lit("PanelExit"));
  QTest::mouseClick(win_->findChild<QPushButton*>("ButtonCancel"), Qt::LeftButton);
  QVERIFY(!Lit("PanelExit"));
  QVERIFY(backend_->calls.isEmpty());
  QVERIFY(ConfirmExit);
  QVERIFY(win_->isVisible());
}

// Exit clears ConfirmExit, hides the window, asks for a single shutdown with no separate stop
// despite playing, and stops the display and control timers.
void TestMainWindow::exitProgramShutsDown() {
  ConfirmExit = true;
  backend_->activity = 1;
  QVERIFY(!win_->close());
  QTest::mouseClick(win_->findChild<QPushButton*>("ButtonExit"), Qt::LeftButton);
  QVERIFY(!ConfirmExit);
  QVERIFY(!win_->isVisible());
  QCOMPARE(backend_->calls, QStringList{"Shutdown"});
  QVERIFY(!win_->Timer1().isActive() && !win_->TimerCtrls().isActive());
}

// The full application object is needed because real widgets are built and shown.
QTEST_MAIN(TestMainWindow)
#include "test_mainwindow.moc"
