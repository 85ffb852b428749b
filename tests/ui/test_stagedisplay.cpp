// SPDX-License-Identifier: GPL-3.0-or-later
// The stage display, full screen, the minimum window size and the small
// faults mended with them: the display's texts for the player's states, its
// place and size in the window, and every caption drawn whole at the sizes a
// musician uses.
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include "CaptionCheck.h"
#include "FakeBackend.h"
#include "engine/player/Heard.h"
#include "engine/player/PlayerState.h"
#include "ui/main/AppGlobals.h"
#include "ui/main/ExtraFilePanel.h"
#include "ui/main/FlowGrid.h"
#include "ui/main/LayoutRules.h"
#include "ui/main/MainW.h"
#include "ui/main/StageDisplay.h"
#include "ui/main/StageTexts.h"
#include "ui/main/Style.h"

using namespace ritmello::ui;
using ritmello::engine::PlayerState;
using ritmello::ui::test::FakeBackend;

namespace {

// A player state written the short way: channels let through, flags set.
struct State {
  bool playing = true;
  std::vector<int> channels;
  int main = 0;
  QStringList flags;  // fill, fillReturn, return, intro, end, percChange, percOn, metronome
  std::string nextStyle;
  int barBeat = 0;
};

StageInput InputOf(const State& s) {
  StageInput in;
  in.playing = s.playing;
  for (int c : s.channels) in.channelOn[c] = true;
  in.mainSection = s.main;
  in.fillRequest = s.flags.contains("fill");
  in.fillReturn = s.flags.contains("fillReturn");
  in.returnToMain = s.flags.contains("return");
  in.introRequest = s.flags.contains("intro");
  in.endRequest = s.flags.contains("end");
  in.percChange = s.flags.contains("percChange");
  in.percOn = s.flags.contains("percOn");
  in.metronome = s.flags.contains("metronome");
  in.nextStyle = s.nextStyle;
  in.barBeat = s.barBeat;
  in.timeSig = "3/4";
  in.beatsInBar = 3;
  in.bpm = 96;
  return in;
}

}  // namespace

Q_DECLARE_METATYPE(State)

class TestStageDisplay : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void texts_data();
  void texts();
  void followsThePlayerThroughTheDisplayTimers();
  void displaysAgreeAtTheHeardPosition();
  void setListLine();
  void placeBySize_data();
  void placeBySize();
  void outputMessageOverTheSmallestStage();
  void chartKeepsTheStageInSight_data();
  void chartKeepsTheStageInSight();
  void fullScreen();
  void minimumSize();
  void nothingCut_data();
  void nothingCut();
  void drumPartsTitleOnlyWhileAPartIsOff();
  void equalsKeyStepsTheTempoUp();

 private:
  // The text with its no-break spaces read as blanks.
  QString Text(const char* name) const {
    return win_->findChild<QLabel*>(QString::fromLatin1(name))->text().replace(QChar(0xA0), ' ');
  }
  void Relayout(int w, int h);

  QTemporaryDir home_;
  std::unique_ptr<FakeBackend> backend_;
  std::unique_ptr<FormMain> win_;
};

void TestStageDisplay::initTestCase() {
  QVERIFY(home_.isValid());
  qputenv("HOME", home_.path().toUtf8());
  // Captions are judged as the program draws them, with its style book.
  ApplyStyleSheet(*qApp);
}

void TestStageDisplay::init() {
  ritmello::engine::ResetPlayerState();
  PlayerState.Bpm = 120;
  ConfirmExit = false;
  backend_ = std::make_unique<FakeBackend>();
  win_ = std::make_unique<FormMain>(*backend_);
  win_->resize(669, 541);
  win_->show();
  QVERIFY(QTest::qWaitForWindowExposed(win_.get()));
  for (QTimer* t : {&win_->Timer1(), &win_->TimerLed(), &win_->TimerCtrls(), &win_->TimerInit()}) {
    t->stop();
  }
  Relayout(669, 541);
}

void TestStageDisplay::cleanup() {
  ConfirmExit = false;
  win_.reset();
  backend_.reset();
}

void TestStageDisplay::Relayout(int w, int h) {
  win_->resize(w, h);
  QCoreApplication::processEvents();
  win_->Timer1Timer();
  win_->TimerCtrlsTimer();
}

// What sounds, what waits and what START plays, for the states a player
// goes through. Channels: 0 STANDARD, 1 VARIATION, 4 INTRO, 6 END, 8 fill,
// 10 PERCS.
void TestStageDisplay::texts_data() {
  QTest::addColumn<State>("state");
  QTest::addColumn<QString>("section");
  QTest::addColumn<QString>("waiting");
  QTest::addColumn<QString>("beat");
  QTest::addColumn<int>("lit");
  const auto row = [](const char* name, State s, const char* section, const char* waiting,
                      const char* beat, int lit) {
    QTest::newRow(name) << s << QString::fromUtf8(section) << QString::fromUtf8(waiting)
                        << QString::fromLatin1(beat) << lit;
  };
  State stopped;
  stopped.playing = false;
  row("stopped: START plays the main section", stopped, "STOPPED", "START  STANDARD", "3/4", 0);
  State armed = stopped;
  armed.flags = {"intro", "percOn"};
  row("stopped: intro armed, PERCS on", armed, "STOPPED", "START  INTRO + PERCS", "3/4", 0);
  armed.flags = {"fill"};
  armed.main = 1;
  row("stopped: fill armed", armed, "STOPPED", "START  FILL TO VAR", "3/4", 0);
  armed.flags = {"metronome"};
  armed.main = 0;
  row("stopped: metronome", armed, "STOPPED", "START  METRONOME", "3/4", 0);

  row("standard, third beat", State{true, {0}, 0, {}, "", 3}, "STANDARD", "", "3", 3);
  row("variation with PERCS", State{true, {1, 10}, 1, {}, "", 1}, "VARIATION + PERCS", "", "1", 1);
  row("intro, then the main section", State{true, {4}, 0, {"return"}, "", 2}, "INTRO",
      "NEXT  STANDARD", "2", 2);
  row("ending", State{true, {6}, 0, {}, "", 2}, "END", "", "2", 2);
  row("fill pressed: joins, waits for the beat", State{true, {0, 8}, 1, {"fill"}, "", 2},
      "STANDARD", "NEXT  FILL TO VAR", "2", 2);
  row("fill to std sounding", State{true, {8}, 0, {"fillReturn"}, "", 3}, "FILL TO STD",
      "NEXT  STANDARD", "3", 3);
  row("fill to var sounding, PERCS over it", State{true, {8, 10}, 1, {"fillReturn"}, "", 3},
      "FILL TO VAR + PERCS", "NEXT  VARIATION", "3", 3);
  row("fill pressed then STANDARD / VARIATION: the fill joined but is off",
      State{true, {0, 8}, 1, {"return"}, "", 2}, "STANDARD", "NEXT  VARIATION", "2", 2);
  row("STANDARD / VARIATION twice: nothing changes", State{true, {0}, 0, {"return"}, "", 2},
      "STANDARD", "", "2", 2);
  row("END wins over INTRO and the return", State{true, {1}, 0, {"return", "intro", "end"}, "", 1},
      "VARIATION", "NEXT  END", "1", 1);
  row("PERCS joins at the pattern start", State{true, {0}, 0, {"percChange", "percOn"}, "", 1},
      "STANDARD", "NEXT  PERCS ON", "1", 1);
  row("PERCS leaves at the pattern start", State{true, {0, 10}, 0, {"percChange"}, "", 1},
      "STANDARD + PERCS", "NEXT  PERCS OFF", "1", 1);
  row("everything at once", State{true, {0}, 1, {"fill", "percChange", "percOn"}, "Bossa Nova", 2},
      "STANDARD", "NEXT  FILL TO VAR \u00B7 PERCS ON \u00B7 STYLE Bossa Nova", "2", 2);
  row("metronome: no return named", State{true, {0}, 0, {"return", "metronome"}, "", 1},
      "METRONOME", "", "1", 1);
  row("before the first beat", State{true, {0}, 0, {}, "", 0}, "STANDARD", "", "3/4", 0);
  row("beat beyond the bar", State{true, {0}, 0, {}, "", 4}, "STANDARD", "", "3/4", 0);
}

void TestStageDisplay::texts() {
  QFETCH(State, state);
  QFETCH(QString, section);
  QFETCH(QString, waiting);
  QFETCH(QString, beat);
  QFETCH(int, lit);
  const StageTexts t = StageTextsFor(InputOf(state));
  QCOMPARE(QString::fromStdString(t.section), section);
  QCOMPARE(QString::fromStdString(WaitingLine(t, state.playing)).replace(QChar(0xA0), ' '),
           waiting);
  QCOMPARE(QString::fromStdString(t.beat), beat);
  QCOMPARE(t.litBeat, lit);
  QCOMPARE(QString::fromStdString(t.tempo), QStringLiteral("96"));
}

// The window's own timers feed the display from the player's record: a
// fill pressed shows as waiting, then as sounding on the beat that takes it.
void TestStageDisplay::followsThePlayerThroughTheDisplayTimers() {
  Relayout(1280, 1024);
  QVERIFY(win_->Stage()->isVisible());
  backend_->activity = 1;
  PlayerState.ChannelOn[0] = true;
  ritmello::engine::PublishHeardBeat(1, 1);
  PlayerState.BeatFlash = true;
  win_->Timer1Timer();
  QCOMPARE(Text("LabelStageBeat"), QStringLiteral("1"));
  QCOMPARE(Text("LabelStageSection"), QStringLiteral("STANDARD"));
  QCOMPARE(Text("LabelStageNext"), QString());

  QTest::keyClick(win_.get(), Qt::Key_5, Qt::NoModifier);  // FILL TO VAR
  backend_->nextStyle = "Bossa Nova";
  win_->TimerCtrlsTimer();
  QCOMPARE(Text("LabelStageSection"), QStringLiteral("STANDARD"));
  QCOMPARE(Text("LabelStageNext"), QStringLiteral("NEXT  FILL TO VAR \u00B7 STYLE Bossa Nova"));

  // The beat callback takes the fill; the display shows it with the beat.
  PlayerState.FillRequest = false;
  PlayerState.FillReturn = true;
  PlayerState.ChannelOn[0] = false;
  PlayerState.ChannelOn[8] = true;
  ritmello::engine::PublishHeardBeat(2, 2);
  PlayerState.BeatFlash = true;
  win_->Timer1Timer();
  QCOMPARE(Text("LabelStageBeat"), QStringLiteral("2"));
  QCOMPARE(Text("LabelStageSection"), QStringLiteral("FILL TO VAR"));
  QCOMPARE(Text("LabelStageNext"), QStringLiteral("NEXT  VARIATION \u00B7 STYLE Bossa Nova"));
  QCOMPARE(win_->Stage()->findChild<StageBeatLights*>()->Lit(), 2);
  QCOMPARE(win_->Stage()->findChild<StageBeatLights*>()->Count(), 4);

  backend_->activity = 0;
  win_->TimerCtrlsTimer();
  QCOMPARE(Text("LabelStageSection"), QStringLiteral("STOPPED"));
  QCOMPARE(Text("LabelStageBeat"), QStringLiteral("4/4"));
  QCOMPARE(win_->Stage()->findChild<StageBeatLights*>()->Lit(), 0);
}

// The stage display, the position, the state word and the beat strip read
// one record at one tick: the mixer's choice for the next boundary shows only
// once it is heard, a press that waits says so everywhere, and STOP leaves no
// beat lit.
void TestStageDisplay::displaysAgreeAtTheHeardPosition() {
  Relayout(1280, 1024);
  auto* lights = win_->Stage()->findChild<StageBeatLights*>();
  const auto strip = [this](int i) {
    return win_->findChild<QWidget*>(QStringLiteral("Circle%1").arg(i))
        ->property("opacity").toDouble();
  };
  const auto expectBeat = [&](int beat, const char* section, const char* status) {
    QCOMPARE(Text("LabelStageBeat"), QString::number(beat));
    QCOMPARE(lights->Lit(), beat);
    QCOMPARE(Text("LabelPos"), QStringLiteral("%1/4").arg(beat));
    for (int i = 1; i <= 4; ++i) QCOMPARE(strip(i), i == beat ? 1.0 : 0.3);
    QCOMPARE(Text("LabelStageSection"), QString::fromLatin1(section));
    QCOMPARE(Text("LabelStatus"), QString::fromLatin1(status));
  };
  PlayerState.PatternBeats = 4;
  win_->ButtonIntroMouseDown();
  backend_->activity = 1;
  PlayerState.IntroRequest = false;
  PlayerState.ChannelOn[4] = true;
  ritmello::engine::PublishHeardBeat(1, 1);
  win_->Timer1Timer();
  expectBeat(1, "INTRO", "Playing INTRO");
  ritmello::engine::PublishHeardBeat(4, 4);
  win_->Timer1Timer();
  expectBeat(4, "INTRO", "Playing INTRO");

  // The mixer has switched to STANDARD at the pattern start; the listener
  // still hears the intro's last beat.
  PlayerState.ChannelOn[4] = false;
  PlayerState.ChannelOn[0] = true;
  PlayerState.ReturnToMain = false;
  win_->Timer1Timer();
  win_->TimerCtrlsTimer();
  expectBeat(4, "INTRO", "Playing INTRO");
  ritmello::engine::PublishHeardBeat(1, 1);
  win_->Timer1Timer();
  expectBeat(1, "STANDARD", "Playing STD");

  // VARIATION pressed: it waits, and no display says it plays.
  win_->ButtonStdVarMouseDown();
  ritmello::engine::PublishHeardBeat(2, 2);
  win_->Timer1Timer();
  win_->TimerCtrlsTimer();
  expectBeat(2, "STANDARD", "Playing STD");
  QCOMPARE(Text("LabelStageNext"), QStringLiteral("NEXT  VARIATION"));

  backend_->activity = 0;
  win_->Timer1Timer();
  QCOMPARE(Text("LabelStageSection"), QStringLiteral("STOPPED"));
  QCOMPARE(lights->Lit(), 0);
  QCOMPARE(Text("LabelPos"), QStringLiteral("0/4"));
  for (int i = 1; i <= 4; ++i) QCOMPARE(strip(i), 0.3);
}

// The set list line is read from two metres: naming two entries it keeps
// that size, a line each, and a long name is cut rather than drawn smaller.
void TestStageDisplay::setListLine() {
  for (const QSize size : {QSize(669, 541), QSize(1280, 1024)}) {
    Relayout(size.width(), size.height());
    QLabel* line = win_->Stage()->findChild<QLabel*>("LabelStageSetList");
    QVERIFY(line->isHidden());
    win_->Stage()->SetSetListLine("U1-1 Autumn leaves", "U1-2 Take five");
    QVERIFY(line->isVisible());
    QVERIFY(line->text().contains("Autumn leaves"));
    QVERIFY(line->text().contains("Take five"));
    QVERIFY(line->geometry().bottom() <= win_->Stage()->height());
    QVERIFY2(line->property("fontDrawn").toInt() >= 18,
             qPrintable(QString::number(line->property("fontDrawn").toInt())));
    win_->Stage()->SetSetListLine("U1-3 Il ragazzo della via Gluck (versione lunga)",
                                  "U1-4 Quando quando quando, seconda parte");
    QVERIFY(line->property("fontDrawn").toInt() >= 18);
    const QFontMetrics fm(line->font());
    for (const QString& l : line->text().split('\n')) {
      QVERIFY2(fm.horizontalAdvance(l) <= line->width(), qPrintable(l));
    }
    win_->Stage()->SetSetListLine({}, {});
    QVERIFY(line->isHidden());
  }
}

// The display is on screen at every size the window allows: below the bank
// buttons where they leave room, else a strip they give way to (their
// captions whole), else over the small display panels. It never covers a
// button.
void TestStageDisplay::placeBySize_data() {
  QTest::addColumn<int>("w");
  QTest::addColumn<int>("h");
  QTest::addColumn<int>("minNumerals");
  QTest::newRow("design 669x541") << 669 << 541 << 60;
  QTest::newRow("800x480") << 800 << 480 << 30;
  QTest::newRow("1280x1024: read across a room") << 1280 << 1024 << 120;
  QTest::newRow("1280x800") << 1280 << 800 << 60;
  QTest::newRow("portrait 480x800") << 480 << 800 << 60;
  QTest::newRow("minimum") << kMinWindowWidth << kMinWindowHeight << 30;
  QTest::newRow("minimum width, 480 high") << kMinWindowWidth << 480 << 30;
  QTest::newRow("1920x1080") << 1920 << 1080 << 120;
}

void TestStageDisplay::placeBySize() {
  QFETCH(int, w);
  QFETCH(int, h);
  QFETCH(int, minNumerals);
  Relayout(w, h);
  StageDisplay* stage = win_->Stage();
  QVERIFY(stage->isVisible());
  auto* family = win_->findChild<FlowGrid*>("GridLayoutFamily");
  const Cell cell = FamilyCell(win_->View(), family->width(), family->height());
  QCOMPARE(family->ItemWidth(), cell.width);
  QVERIFY(family->ItemHeight() == cell.height || family->ItemHeight() >= 34);
  QCOMPARE(win_->findChild<QWidget*>("LayoutCupper")->height(), RowHeightsFor(h).controlRow);
  const QRect area(stage->mapTo(win_.get(), QPoint(0, 0)), stage->size());
  QVERIFY(win_->rect().contains(area));
  for (QPushButton* b : win_->findChildren<QPushButton*>()) {
    if (!b->isVisible()) continue;
    const QRect r(b->mapTo(win_.get(), QPoint(0, 0)), b->size());
    QVERIFY2(!area.intersects(r), qPrintable(b->objectName()));
  }
  const QStringList faults = test::CaptionFaults(win_.get());
  QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
  // Playing, with the longest texts: every text of the display fits its
  // place, and the beat numerals are as large as the place allows.
  PlayerState.ChannelOn[8] = true;
  PlayerState.ChannelOn[10] = true;
  PlayerState.MainSection = 1;
  PlayerState.PercChange = true;
  ritmello::engine::PublishHeardBeat(4, 4);
  backend_->activity = 1;
  backend_->nextStyle = "Rhythm and blues shuffle";
  win_->TimerCtrlsTimer();
  QVERIFY2(stage->NumeralHeight() >= minNumerals,
           qPrintable(QString::number(stage->NumeralHeight())));
  for (QLabel* l : stage->findChildren<QLabel*>()) {
    if (l->isHidden()) continue;
    QFontMetrics fm(l->font());
    const int lines = l->wordWrap() ? l->property("lines").toInt() : 1;
    QVERIFY2(fm.horizontalAdvance(l->text()) <= l->width() * std::max(1, lines),
             qPrintable(l->objectName() + ": " + l->text()));
    QVERIFY2(fm.height() * std::max(1, lines) <= l->height() + l->height() / 3,
             qPrintable(l->objectName()));
  }
}

// In the smallest windows the stage display lies over the small panels: a
// message about the output, read while stopped, comes before it.
void TestStageDisplay::outputMessageOverTheSmallestStage() {
  Relayout(kMinWindowWidth, kMinWindowHeight);
  QVERIFY(win_->Stage()->isVisible());
  backend_->outputProblem = "The JACK server stopped";
  win_->TimerCtrlsTimer();
  QVERIFY(win_->OutputStateLine()->isVisible());
  QVERIFY(win_->Stage()->isHidden());
  backend_->activity = 1;
  win_->TimerCtrlsTimer();
  QVERIFY(win_->OutputStateLine()->isHidden());
  QVERIFY(win_->Stage()->isVisible());
}

// A chart shown full size leaves a strip below it with the beat, the
// section and the tempo; reduced to its box it covers no control and no
// text of the display panels, and the stage display gives way to it.
void TestStageDisplay::chartKeepsTheStageInSight_data() {
  QTest::addColumn<QSize>("size");
  QTest::newRow("minimum") << QSize(kMinWindowWidth, kMinWindowHeight);
  QTest::newRow("800x480") << QSize(800, 480);
  QTest::newRow("669x541") << QSize(669, 541);
  QTest::newRow("1280x800") << QSize(1280, 800);
}

void TestStageDisplay::chartKeepsTheStageInSight() {
  QFETCH(QSize, size);
  Relayout(size.width(), size.height());
  const QString chart = home_.filePath("chart.txt");
  QFile f(chart);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("Am7 | D7 | Gmaj7 | Cmaj7\n");
  f.close();
  backend_->activity = 1;
  PlayerState.ChannelOn[1] = true;
  ritmello::engine::PublishHeardBeat(3, 3);
  win_->RequestExtraFile(chart.toStdString());
  win_->Timer1Timer();
  QWidget* panel = win_->findChild<QWidget*>("PanelExtraFile");
  QVERIFY(panel->isVisible());
  StageDisplay* stage = win_->Stage();
  QVERIFY(stage->isVisible());
  const QRect strip = stage->geometry();
  QVERIFY(!strip.intersects(panel->geometry()));
  QVERIFY(win_->rect().contains(strip));
  QVERIFY2(stage->NumeralHeight() >= 24, qPrintable(QString::number(stage->NumeralHeight())));
  QCOMPARE(Text("LabelStageBeat"), QStringLiteral("3"));
  QCOMPARE(Text("LabelStageSection"), QStringLiteral("VARIATION"));
  QCOMPARE(Text("LabelStageTempo"), QStringLiteral("120"));
  for (const char* name : {"LabelStageBeat", "LabelStageSection", "LabelStageTempo"}) {
    QVERIFY2(stage->findChild<QLabel*>(name)->isVisible(), name);
  }
  for (QPushButton* b : win_->findChildren<QPushButton*>()) {
    if (!b->isVisible() || panel->isAncestorOf(b)) continue;
    const QRect r(b->mapTo(win_.get(), QPoint(0, 0)), b->size());
    QVERIFY2(!strip.intersects(r), qPrintable(b->objectName()));
  }

  // The small box.
  win_->PanelExtraFile()->ImageFullSCrClick();
  win_->Timer1Timer();
  QVERIFY(win_->PanelExtraFile()->ExtraReduced());
  const QRect box = panel->geometry();
  QVERIFY(box.width() >= 60 && box.height() >= 40);
  // In the smallest windows the stage display lies over the small display
  // panels; their texts are out of sight with or without the box.
  const QWidget* panels = win_->findChild<QWidget*>("GridLayoutDisplay");
  const bool overPanels =
      stage->geometry().intersects(QRect(panels->mapTo(win_.get(), QPoint(0, 0)), panels->size()));
  for (QWidget* w : win_->findChildren<QWidget*>()) {
    const bool control = qobject_cast<QPushButton*>(w) != nullptr;
    const auto* label = qobject_cast<QLabel*>(w);
    const bool displayText = label != nullptr && !label->text().isEmpty() && !overPanels &&
                             (label->parentWidget()->objectName().startsWith("RectangleDisplay") ||
                              label->parentWidget()->objectName() == "layoutcaptions");
    if ((!control && !displayText) || !w->isVisible() || panel->isAncestorOf(w)) continue;
    const QRect r(w->mapTo(win_.get(), QPoint(0, 0)), w->size());
    QVERIFY2(!box.intersects(r), qPrintable(w->objectName()));
  }
  QVERIFY(stage->isVisible());
  QVERIFY(!stage->geometry().intersects(box));
}

// F11 and the caption-bar button switch full screen; Escape keeps its own
// meaning (here: the exit confirmation) and does not leave full screen.
void TestStageDisplay::fullScreen() {
  auto* button = win_->findChild<QPushButton*>("ButtonFullScreen");
  QVERIFY(button != nullptr && button->isVisible());
  QCOMPARE(button->focusPolicy(), Qt::NoFocus);
  QTest::keyClick(win_.get(), Qt::Key_F11);
  QVERIFY(win_->isFullScreen());
  QTest::keyClick(win_.get(), Qt::Key_Escape);
  QVERIFY(win_->isFullScreen());
  QVERIFY(win_->findChild<QWidget*>("PanelExit")->isVisible());
  win_->ButtonCancelClick();
  QTest::keyClick(win_.get(), Qt::Key_F11);
  QVERIFY(!win_->isFullScreen());
  QTest::mouseClick(button, Qt::LeftButton);
  QVERIFY(win_->isFullScreen());
  QCOMPARE(button->text(), QStringLiteral("Window"));
  QTest::mouseClick(button, Qt::LeftButton);
  QVERIFY(!win_->isFullScreen());
  QCOMPARE(button->text(), QStringLiteral("Full screen"));
  QVERIFY(backend_->calls.filter("StartStyle").isEmpty());
}

void TestStageDisplay::minimumSize() {
  win_->resize(300, 200);
  QCOMPARE(win_->size(), QSize(kMinWindowWidth, kMinWindowHeight));
  // Just below the minimum the captions do run into their hints: the
  // minimum is the size the check below needs, not a guess.
  win_->setMinimumSize(0, 0);
  Relayout(kMinWindowWidth, kMinWindowHeight - 1);
  QVERIFY(!test::CaptionFaults(win_.get()).isEmpty());
  Relayout(kMinWindowWidth - 30, kMinWindowHeight);
  QVERIFY(!test::CaptionFaults(win_.get()).isEmpty());
}

void TestStageDisplay::nothingCut_data() {
  QTest::addColumn<int>("w");
  QTest::addColumn<int>("h");
  QTest::newRow("minimum") << kMinWindowWidth << kMinWindowHeight;
  QTest::newRow("669x541") << 669 << 541;
  QTest::newRow("narrow landscape 560x420") << 560 << 420;
  QTest::newRow("800x480") << 800 << 480;
  QTest::newRow("1280x1024") << 1280 << 1024;
  QTest::newRow("portrait 480x800") << 480 << 800;
  QTest::newRow("long portrait 460x960") << 460 << 960;
  QTest::newRow("1920x1080") << 1920 << 1080;
}

void TestStageDisplay::nothingCut() {
  QFETCH(int, w);
  QFETCH(int, h);
  Relayout(w, h);
  const QStringList faults = test::CaptionFaults(win_.get());
  QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
  // Both display panels stay in sight, side by side or one above the other.
  const QWidget* grid = win_->findChild<QWidget*>("GridLayoutDisplay");
  for (const char* name : {"RectangleDisplay1", "RectangleDisplay2"}) {
    const QWidget* panel = win_->findChild<QWidget*>(name);
    QVERIFY2(grid->rect().contains(panel->geometry()), name);
  }
}

void TestStageDisplay::drumPartsTitleOnlyWhileAPartIsOff() {
  QLabel* title = win_->findChild<QLabel*>("LabelTitDPoff");
  backend_->partGroups.clear();
  win_->TimerCtrlsTimer();
  QVERIFY(title->isHidden());
  backend_->partGroups = "BD ";
  win_->TimerCtrlsTimer();
  QVERIFY(title->isVisible());
  QCOMPARE(Text("LabelDpOff"), QStringLiteral("BD "));
}

// "=" is "+" without Shift: it steps like "+", and repeats while held.
void TestStageDisplay::equalsKeyStepsTheTempoUp() {
  backend_->calls.clear();
  win_->FormKeyDown(Qt::Key_Equal, QStringLiteral("="));
  win_->FormKeyDown(Qt::Key_Equal, QStringLiteral("="), true);
  QCOMPARE(backend_->calls, QStringList({"TempoStepUp", "TempoStepUp"}));
}

QTEST_MAIN(TestStageDisplay)
#include "test_stagedisplay.moc"
