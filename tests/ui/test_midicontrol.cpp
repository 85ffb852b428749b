// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI control on the main window: mapped messages run the handlers of the
// buttons and keys, the set list and family steps, and the mapping page
// (learn, a message moved from another control, clear, defaults, count-in),
// with the settings in a file of the test's own.

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "FakeBackend.h"
#include "engine/midi/MidiInbox.h"
#include "engine/player/PlayerState.h"
#include "library/CountIn.h"
#include "library/ProgramSettings.h"
#include "library/Selection.h"
#include "library/StyleCatalogue.h"
#include "library/UserBanks.h"
#include "ui/main/AppGlobals.h"
#include "ui/main/MainW.h"
#include "ui/main/MidiLink.h"
#include "ui/main/MidiSetup.h"

using namespace ritmello::ui;
using ritmello::engine::PlayerState;
using ritmello::ui::test::FakeBackend;
namespace library = ritmello::library;
namespace midi = ritmello::midi;

// Qt Test case that drives the main window with MIDI messages and key clicks, then checks the
// calls recorded by the fake backend, the widgets, and the settings file. The HOME variable and
// the settings file point into a temporary directory for the whole run, and the style catalogue is
// loaded once. Before each test, init resets the shared player state, user banks and selection,
// builds a fresh window over a new FakeBackend, and drops the calls made while building it. Each
// test therefore compares only the calls it caused. cleanup destroys the window before the backend
// it holds a reference to.
class TestMidiControl : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void mappedMessagesRunTheHandlers_data();
  void mappedMessagesRunTheHandlers();
  void metronomeStyleKeepsSectionsOff();
  void setListByPedalAndArrowKeys();
  void arrowKeysWhereverTheFocusIs_data();
  void arrowKeysWhereverTheFocusIs();
  void escapeClosesTheChartFirst();
  void midiPageCloseReturnsToTheMainWindow();
  void familySteps();
  void learnClearDefaultsOnThePage();
  void countInSettingOnThePage();

 private:
  // A message as if a port had just received it.
  void Send(uint8_t status, uint8_t d1, uint8_t d2 = 0) {
    // Each message is stamped one second after the previous one, so stamps strictly increase; the
    // first is 1'000'000'000 ns.
    nanos_ += 1'000'000'000;
    win_->Midi().Handle({{status, d1, d2}, nanos_});
  }
  template <typename T>
  T* Find(const char* name) const {
    auto* w = win_->findChild<T*>(QString::fromLatin1(name));
    // qFatal aborts the whole run, so a wrong widget name stops every remaining test instead of
    // failing one.
    if (w == nullptr) qFatal("no widget %s", name);
    return w;
  }

  QTemporaryDir home_;
  std::unique_ptr<FakeBackend> backend_;
  std::unique_ptr<FormMain> win_;
  // init never resets this, so stamps keep growing across tests as well.
  uint64_t nanos_ = 0;
};

void TestMidiControl::initTestCase() {
  QVERIFY(home_.isValid());
  // HOME is set before any settings are loaded, so nothing reads or writes the real home folder.
  qputenv("HOME", home_.path().toUtf8());
  // Later tests read this same file back through Settings().Path() to check what was saved.
  library::Settings().Load(std::filesystem::path(home_.path().toStdString()) / "ritmello.conf");
  library::LoadCatalogue();
}

void TestMidiControl::init() {
  // Player state, user banks and selection are process-wide globals that outlive a window, so each
  // test starts them from the same values.
  ritmello::engine::ResetPlayerState();
  for (int b = 0; b < library::kUserBankCount; ++b) library::EmptyUserBank(b);
  library::SelectedBank = 0;
  library::SelectedUserSlot = -1;
  // Off by default; only escapeClosesTheChartFirst turns it on, and cleanup turns it off again.
  ConfirmExit = false;
  backend_ = std::make_unique<FakeBackend>();
  win_ = std::make_unique<FormMain>(*backend_);
  win_->resize(669, 541);
  win_->show();
  QVERIFY(QTest::qWaitForWindowExposed(win_.get()));
  // Calls the window made while it was built and shown are dropped, so each test compares only its
  // own.
  backend_->calls.clear();
}

void TestMidiControl::cleanup() {
  ConfirmExit = false;
  win_.reset();
  backend_.reset();
}

void TestMidiControl::mappedMessagesRunTheHandlers_data() {
  QTest::addColumn<QByteArray>("bytes");  // status, data1, data2 triples
  QTest::addColumn<QStringList>("calls");
  auto b = [](std::initializer_list<int> v) {
    QByteArray a;
    for (int x : v) a.append(static_cast<char>(x));
    return a;
  };
  // Status 0xB6 is control change on channel 7 (0xB0 plus channel minus one).
  QTest::newRow("START by default CC on channel 7") << b({0xB6, 102, 127}) << QStringList{"StartStyle"};
  // A controller value of 63 is below 64, so it presses nothing.
  QTest::newRow("CC below 64 presses nothing") << b({0xB0, 106, 63}) << QStringList{};
  QTest::newRow("fill to var") << b({0xB0, 106, 127}) << QStringList{"PressFill 1"};
  // Two values of 64 or more with no release between them count as one press.
  QTest::newRow("held controller presses once") << b({0xB0, 105, 100, 0xB0, 105, 127})
                                                << QStringList{"PressFill 0"};
  // Status 0x90 is a note-on on channel 1; note 36 has no mapping in the defaults.
  QTest::newRow("standard directly is unbound") << b({0x90, 36, 100}) << QStringList{};
  QTest::newRow("tempo + is one step") << b({0xB0, 110, 127}) << QStringList{"TempoStepUp"};
  QTest::newRow("tap and fade") << b({0xB0, 109, 127, 0xB0, 115, 127})
                                << QStringList{"Tap", "ToggleFade"};
}

void TestMidiControl::mappedMessagesRunTheHandlers() {
  QFETCH(QByteArray, bytes);
  QFETCH(QStringList, calls);
  // Only whole triples are sent: 6 bytes give i = 0 and 3, and a trailing partial triple is
  // skipped.
  for (int i = 0; i + 2 < bytes.size(); i += 3) {
    Send(static_cast<uint8_t>(bytes[i]), static_cast<uint8_t>(bytes[i + 1]),
         static_cast<uint8_t>(bytes[i + 2]));
  }
  QCOMPARE(backend_->calls, calls);
}

void TestMidiControl::metronomeStyleKeepsSectionsOff() {
  // With the metronome style on, intro and fill messages must not reach the backend, while START
  // still does.
  win_->MetronomeConfig(true);
  Send(0xB0, 103, 127);  // INTRO
  Send(0xB0, 106, 127);  // FILL TO VAR
  Send(0xB0, 102, 127);  // START still works
  QCOMPARE(backend_->calls, QStringList{"StartStyle"});
  QVERIFY(!PlayerState.IntroRequest.load());
}

void TestMidiControl::setListByPedalAndArrowKeys() {
  auto fill = [](int bank, int slot, int family, int index) {
    library::UserBanks[bank].Slots[slot].Family = static_cast<uint8_t>(family);
    library::UserBanks[bank].Slots[slot].Index = static_cast<uint8_t>(index);
  };
  // Bank 0 slot 1 and bank 3 slot 0 are the only filled entries, with banks 1 and 2 empty between
  // them.
  fill(0, 1, 2, 3);
  fill(3, 0, 4, 5);
  Send(0xB0, 116, 127);                       // next: the first entry
  QTest::keyClick(win_.get(), Qt::Key_Right);  // next: across two empty banks
  QTest::keyClick(win_.get(), Qt::Key_Right);  // the end stays
  QTest::keyClick(win_.get(), Qt::Key_Left);
  // Trace: the pedal picks the first entry (2 3), Right skips to 4 5, the second Right at the end
  // applies nothing, and Left returns to 2 3.
  QCOMPARE(backend_->calls, (QStringList{"ApplyStyle 2 3", "ApplyStyle 4 5", "ApplyStyle 2 3"}));
  QCOMPARE(library::SelectedBank.load(), 255);
  QCOMPARE(library::SelectedUserSlot.load(), 1);
}

// Left and Right reach the set list with the focus on any area of the
// window: a button takes them otherwise, to move the focus.
void TestMidiControl::arrowKeysWhereverTheFocusIs_data() {
  QTest::addColumn<QString>("focus");
  QTest::newRow("nothing focused") << QString();
  QTest::newRow("a bank button") << "ButtonBank1";
  QTest::newRow("a section button") << "ButtonStart";
  QTest::newRow("a tempo button") << "Button5";
  QTest::newRow("the caption bar") << "ButtonOptions";
  QTest::newRow("the function buttons") << "ButtonFile";
  QTest::newRow("the chart") << "TextExtraFile";
}

void TestMidiControl::arrowKeysWhereverTheFocusIs() {
  QFETCH(QString, focus);
  // Two adjacent entries in bank 0, so Right, Right, Left gives 2 3, then 4 5, then 2 3 again.
  library::UserBanks[0].Slots[0].Family = 2;
  library::UserBanks[0].Slots[0].Index = 3;
  library::UserBanks[0].Slots[1].Family = 4;
  library::UserBanks[0].Slots[1].Index = 5;
  QTemporaryDir charts;
  const QString chart = charts.filePath("chart.txt");
  QFile f(chart);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("Am7 D7 Gmaj7\n");
  f.close();
  win_->RequestExtraFile(chart.toStdString());
  // The chart is shown on the timer tick, so the tick is called directly instead of waiting for
  // it.
  win_->Timer1Timer();
  QVERIFY(win_->findChild<QWidget*>("TextExtraFile")->isVisible());
  // The window must be active for setFocus to land; QTRY_COMPARE waits until it has.
  win_->activateWindow();
  QWidget* target = win_.get();
  if (!focus.isEmpty()) {
    target = win_->findChild<QWidget*>(focus);
    QVERIFY(target != nullptr);
    target->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), target);
  }
  // Calls caused by loading the chart and moving the focus are dropped.
  backend_->calls.clear();
  QTest::keyClick(target, Qt::Key_Right);
  QTest::keyClick(target, Qt::Key_Right);
  QTest::keyClick(target, Qt::Key_Left);
  QCOMPARE(backend_->calls, (QStringList{"ApplyStyle 2 3", "ApplyStyle 4 5", "ApplyStyle 2 3"}));
}

// Stopped, Escape closes a chart before it asks about leaving; playing, it
// stops the music and the chart stays.
void TestMidiControl::escapeClosesTheChartFirst() {
  QTemporaryDir charts;
  const QString chart = charts.filePath("chart.txt");
  QFile f(chart);
  QVERIFY(f.open(QIODevice::WriteOnly));
  f.write("Am7 D7 Gmaj7\n");
  f.close();
  ConfirmExit = true;
  auto* panel = win_->findChild<QWidget*>("PanelExtraFile");
  auto* exitPanel = win_->findChild<QWidget*>("PanelExit");
  win_->RequestExtraFile(chart.toStdString());
  win_->Timer1Timer();
  QVERIFY(panel->isVisible());
  // A non-zero activity makes the fake backend report playing, so Escape stops the music and
  // leaves the chart open.
  backend_->activity = 1;
  QTest::keyClick(win_.get(), Qt::Key_Escape);
  QCOMPARE(backend_->calls, QStringList{"EscapeStop"});
  QVERIFY(panel->isVisible());
  backend_->activity = 0;
  // Stopped: the first Escape only hides the chart, and the exit panel stays hidden until the next
  // Escape.
  QTest::keyClick(win_.get(), Qt::Key_Escape);
  QVERIFY(panel->isHidden());
  QVERIFY(exitPanel->isHidden());
  QTest::keyClick(win_.get(), Qt::Key_Escape);
  QVERIFY(exitPanel->isVisible());
}

void TestMidiControl::midiPageCloseReturnsToTheMainWindow() {
  // The options panel is opened first, so closing the MIDI page has to hide that panel as well.
  win_->OpenOptions();
  win_->ShowMidiSetup();
  QVERIFY(win_->MidiSetupPage()->isVisible());
  QTest::mouseClick(Find<QPushButton>("ButtonCloseMidi"), Qt::LeftButton);
  QVERIFY(win_->MidiSetupPage()->isHidden());
  QVERIFY(win_->findChild<QWidget*>("PanelOptions")->isHidden());
}

void TestMidiControl::familySteps() {
  PlayerState.CurBank = 1;
  PlayerState.CurStyle = 0;
  // Controller 119 steps back; at style 0 there is no earlier style, so no call is made.
  Send(0xB0, 119, 127);  // previous at the first style: nothing
  Send(0xB0, 118, 127);
  // Controller 118 steps forward to style 1 of bank 1, and a family step leaves the user slot
  // unselected.
  QCOMPARE(backend_->calls, QStringList{"ApplyStyle 1 1"});
  QCOMPARE(library::SelectedUserSlot.load(), -1);
}

void TestMidiControl::learnClearDefaultsOnThePage() {
  win_->OpenOptions();
  QTest::mouseClick(Find<QPushButton>("ButtonMidiSetup"), Qt::LeftButton);
  auto* page = win_->MidiSetupPage();
  QVERIFY(page->isVisible());
  auto* grid = Find<QTableWidget>("GridMidiMap");
  // One grid row per action, in the order of the MidiAction values, so an action cast to int is
  // its row.
  QCOMPARE(grid->rowCount(), midi::kActionCount);
  const int fillVar = static_cast<int>(midi::MidiAction::FillVar);
  const int start = static_cast<int>(midi::MidiAction::Start);
  QCOMPARE(grid->item(start, 1)->text(), QStringLiteral("CC 102, any channel"));

  // Learn FILL TO VAR from a note on channel 10 only; the learning press
  // plays nothing.
  grid->setCurrentCell(fillVar, 0);
  // With any-channel unticked, the learned mapping keeps the channel of the learning message.
  Find<QCheckBox>("CheckMidiAnyChannel")->setChecked(false);
  QTest::mouseClick(Find<QPushButton>("ButtonMidiLearn"), Qt::LeftButton);
  // Status 0x99 is a note-on on channel 10; this press is used up by learning.
  Send(0x99, 40, 100);
  QCOMPARE(backend_->calls, QStringList{});
  QCOMPARE(grid->item(fillVar, 1)->text(), QStringLiteral("Note 40 (E2), channel 10"));
  Send(0x99, 40, 100);
  // Status 0x98 is channel 9, which the learned mapping does not match.
  Send(0x98, 40, 100);  // another channel: not mapped
  QCOMPARE(backend_->calls, QStringList{"PressFill 1"});

  // Learn START's controller for END: START loses it, and the page says so.
  grid->setCurrentCell(static_cast<int>(midi::MidiAction::End), 0);
  Find<QCheckBox>("CheckMidiAnyChannel")->setChecked(true);
  QTest::mouseClick(Find<QPushButton>("ButtonMidiLearn"), Qt::LeftButton);
  // A controller on channel 4 with any-channel ticked is stored as "cc 102 any"; START held it, so
  // START becomes unmapped.
  Send(0xB3, 102, 127);
  QCOMPARE(grid->item(start, 1)->text(), QStringLiteral("-"));
  QVERIFY2(page->StatusText().contains("START / STOP"), qPrintable(page->StatusText()));

  // Everything learned is in the settings file at once.
  library::ProgramSettings onDisk;
  // A separate ProgramSettings reads the file itself, which shows each learn wrote it straight
  // away.
  QCOMPARE(onDisk.Load(library::Settings().Path()), library::SettingsLoad::Ok);
  QCOMPARE(onDisk.GetString("midi.map.fill-var", ""), std::string("note 40 ch 10"));
  QCOMPARE(onDisk.GetString("midi.map.end", ""), std::string("cc 102 any"));
  QCOMPARE(onDisk.GetString("midi.map.start", ""), std::string("none"));

  grid->setCurrentCell(fillVar, 0);
  QTest::mouseClick(Find<QPushButton>("ButtonMidiClear"), Qt::LeftButton);
  // Calls are cleared after the clear button, so only the note's effect is checked.
  backend_->calls.clear();
  Send(0x99, 40, 100);
  QCOMPARE(backend_->calls, QStringList{});

  QTest::mouseClick(Find<QPushButton>("ButtonMidiDefaults"), Qt::LeftButton);
  QCOMPARE(grid->item(start, 1)->text(), QStringLiteral("CC 102, any channel"));
  // Escape closes the page and must also end any learning in progress.
  QTest::keyClick(win_.get(), Qt::Key_Escape);
  QVERIFY(!page->isVisible());
  QVERIFY(!win_->Midi().Control().Learning());
}

void TestMidiControl::countInSettingOnThePage() {
  win_->ShowMidiSetup();
  // Each combo change is sent to the backend and saved at once, giving one SetCountIn call per
  // change.
  Find<QComboBox>("ComboCountIn")->setCurrentIndex(2);
  Find<QComboBox>("ComboCountInSound")->setCurrentIndex(1);
  library::ProgramSettings onDisk;
  onDisk.Load(library::Settings().Path());
  QCOMPARE(library::LoadCountIn(onDisk), (library::CountInSettings{2, true}));
  QCOMPARE(backend_->calls, (QStringList{"SetCountIn 2 clicks", "SetCountIn 2 spoken"}));
  // Reopening the page must read the stored count-in rather than keep the old widget state.
  win_->MidiSetupPage()->Close();
  win_->ShowMidiSetup();  // reopened: shows what is stored
  QCOMPARE(Find<QComboBox>("ComboCountIn")->currentIndex(), 2);
}

QTEST_MAIN(TestMidiControl)
#include "test_midicontrol.moc"
