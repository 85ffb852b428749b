// SPDX-License-Identifier: GPL-3.0-or-later
// The options panel, opened from the main window's "Settings": opening
// steps, value labels, the order of Apply, closing without applying,
// language texts, and damaged options read through the real library.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <iterator>

#include "FakeBackend.h"
#include "engine/player/PlayerState.h"
#include "library/AppSettings.h"
#include "library/DataFolder.h"
#include "services/lang/UnitLang.h"
#include "library/ProgramSettings.h"
#include "ui/main/AppGlobals.h"
#include "ui/main/DrumsOutOptions.h"
#include "ui/main/EngineBackend.h"
#include "ui/main/MainW.h"
#include "ui/main/OptionsPanel.h"

using namespace ritmello::ui;
using ritmello::ui::test::FakeBackend;
using Option = Backend::Option;

namespace {

// Counts Apply calls and offers no ports, so the wheel test can see whether the drums channel
// applied anything.
class QuietDrumsLink : public DrumsOutLink {
 public:
  void Apply(const ritmello::drumsout::DrumsOutSettings&) override { ++applied; }
  std::vector<ritmello::drumsout::DrumsPortInfo> Ports() const override { return {}; }
  int applied = 0;
};

// One notch of the wheel, down, over the middle of `w`.
void WheelDown(QWidget* w) {
  // The event is placed at the widget's centre; an angle delta of -120 is one standard notch
  // downward.
  const QPointF at(w->width() / 2.0, w->height() / 2.0);
  QWheelEvent e(at, w->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                false);
  // sendEvent delivers at once, so the caller can check the effect on the next line.
  QCoreApplication::sendEvent(w, &e);
}

}  // namespace

// Each test gets a new FakeBackend and window with the timers stopped and the call log empty, so
// every recorded call comes from the test's own steps.
class TestOptionsPanel : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void openingShowsStoredValues();
  void openingResendsOnlyChangedLevels();
  void valueLabels_data();
  void valueLabels();
  void volumeAndGainActWhileSliding();
  void applyOrder();
  void applyDevice_data();
  void applyDevice();
  void closeAndEscapeWriteNothing();
  void midiSetupButtonOnlySignals();
  void outputStateLine();
  void languageTexts();
  void bandOutputsTakeNoWheelOnTheWayDown();
  void damagedOptionsFile_data();
  void damagedOptionsFile();

 private:
  template <typename T>
  T* Find(const char* name) const {
    auto* w = win_->findChild<T*>(QString::fromLatin1(name));
    if (w == nullptr) qFatal("no widget %s", name);
    return w;
  }
  QString Text(const char* name) const { return Find<QLabel>(name)->text(); }
  // Opens through the real Settings button, the same path as a user's click; a QVERIFY failure
  // here only leaves the helper, and the test goes on.
  void Open() {
    QTest::mouseClick(Find<QPushButton>("ButtonOptions"), Qt::LeftButton);
    QVERIFY(Find<QWidget>("PanelOptions")->isVisible());
  }

  QTemporaryDir home_;
  std::unique_ptr<FakeBackend> backend_;
  std::unique_ptr<FormMain> win_;
};

void TestOptionsPanel::initTestCase() {
  QVERIFY(home_.isValid());
  // Anything the window writes under HOME lands in the temporary folder.
  qputenv("HOME", home_.path().toUtf8());
}

void TestOptionsPanel::init() {
  ritmello::engine::ResetPlayerState();
  ConfirmExit = false;
  InitTimerDone = false;
  // Set for each test, because languageTexts switches the language.
  ritmello::services::SetLanguage("en");
  backend_ = std::make_unique<FakeBackend>();
  win_ = std::make_unique<FormMain>(*backend_);
  win_->resize(669, 541);
  win_->show();
  QVERIFY(QTest::qWaitForWindowExposed(win_.get()));
  // The four window timers are stopped so no timer-driven call lands in the call log between a
  // test's steps; languageTexts runs the init timer's slot itself.
  for (QTimer* t : {&win_->Timer1(), &win_->TimerLed(), &win_->TimerCtrls(), &win_->TimerInit()}) t->stop();
  // Calls made while the window was built are dropped.
  backend_->calls.clear();
}

void TestOptionsPanel::cleanup() {
  ConfirmExit = false;
  // The window goes first, before the backend it was built on.
  win_.reset();
  backend_.reset();
}

void TestOptionsPanel::openingShowsStoredValues() {
  QVERIFY(!Find<QWidget>("PanelOptions")->isVisible());
  // Opening with a stored buffer of 20 lowers this lower end to 20.
  QCOMPARE(Find<QSlider>("TrackBuffer")->minimum(), 100);  // the design's lower end
  // Volume 37 and gain 150 differ from the sliders' starting values, so opening moves both
  // sliders.
  backend_->options = {{Option::EffectsMode, 2}, {Option::BufferMs, 20},  {Option::AccStepBpm, 3},
                       {Option::AccEveryBars, 4}, {Option::Volume, 37},    {Option::Gain, 150},
                       {Option::VibrationLevel, 3}, {Option::SaveToGallery, 0}, {Option::OutputDevice, 2}};
  Open();
  QCOMPARE(Find<QSlider>("TrackBuffer")->minimum(), 20);
  QCOMPARE(Find<QSlider>("TrackBuffer")->value(), 20);
  QCOMPARE(Text("LabelBuffMs"), QStringLiteral("20 ms"));
  QCOMPARE(Find<QSlider>("TrackEFX")->value(), 2);
  QCOMPARE(Text("LabelEFXmode"), QStringLiteral("Ultra EFX"));
  QCOMPARE(Text("LabelVol"), QStringLiteral("37"));
  QCOMPARE(Text("LabelGain"), QStringLiteral("150 %"));
  QCOMPARE(Find<QComboBox>("ComboAcc")->currentText(), QStringLiteral("3"));
  QCOMPARE(Find<QComboBox>("ComboBars")->currentText(), QStringLiteral("4"));
  // ComboAcc offers 32 entries and ComboAudio the fake's three outputs, index 2 being "JACK:
  // system".
  QCOMPARE(Find<QComboBox>("ComboAcc")->count(), 32);
  QCOMPARE(Find<QComboBox>("ComboAudio")->count(), 3);
  QCOMPARE(Find<QComboBox>("ComboAudio")->currentText(), QStringLiteral("JACK: system"));
  // Loaded although hidden: Apply writes them back.
  QCOMPARE(Find<QComboBox>("ComboVibration")->currentIndex(), 3);
  QVERIFY(!Find<QCheckBox>("CheckBoxSaveGallery")->isChecked());
  for (const char* hidden : {"ComboVibration", "LabelVib", "CheckBoxSaveGallery"})
    QVERIFY2(Find<QWidget>(hidden)->isHidden(), hidden);
  // The panel covers the performance controls.
  QWidget* start = Find<QWidget>("ButtonStart");
  // The centre of ButtonStart, mapped into window coordinates, lies inside the panel.
  QVERIFY(Find<QWidget>("PanelOptions")->geometry().contains(start->mapTo(win_.get(), start->rect().center())));
}

// Opening re-sends volume and gain only when a slider had to move.
void TestOptionsPanel::openingResendsOnlyChangedLevels() {
  Open();  // stored 100 / 100, the design values
  // With both already at the stored values, opening sends no Set_ call.
  QVERIFY(!backend_->calls.join(',').contains("Set_"));
  Find<QPushButton>("ButtonCloseOpt")->click();
  // Only the volume now differs, so only Set_MidiVol is re-sent on the next opening.
  backend_->options[Option::Volume] = 64;
  Open();
  QCOMPARE(backend_->calls.filter("Set_"), QStringList{"Set_MidiVol 64"});
}

void TestOptionsPanel::valueLabels_data() {
  QTest::addColumn<QString>("slider");
  QTest::addColumn<int>("value");
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("text");
  QTest::newRow("volume lowest") << "TrackVol" << 1 << "LabelVol" << "1";
  // 0 is below the slider's range; QSlider clamps it to 1, so the label shows 1.
  QTest::newRow("volume below range") << "TrackVol" << 0 << "LabelVol" << "1";
  QTest::newRow("gain lowest") << "TrackGain" << 50 << "LabelGain" << "50 %";
  QTest::newRow("gain highest") << "TrackGain" << 200 << "LabelGain" << "200 %";
  QTest::newRow("buffer 20 ms") << "TrackBuffer" << 20 << "LabelBuffMs" << "20 ms";
  QTest::newRow("buffer highest") << "TrackBuffer" << 1000 << "LabelBuffMs" << "1000 ms";
  // The buffer label shows the value rounded to the nearest 10 ms, halves up: 34 gives 30 and 995
  // gives 1000.
  QTest::newRow("buffer between steps") << "TrackBuffer" << 34 << "LabelBuffMs" << "30 ms";
  QTest::newRow("buffer half a step") << "TrackBuffer" << 995 << "LabelBuffMs" << "1000 ms";
  QTest::newRow("no effects") << "TrackEFX" << 0 << "LabelEFXmode" << "No EFX";
  QTest::newRow("normal effects") << "TrackEFX" << 1 << "LabelEFXmode" << "Normal EFX";
  QTest::newRow("ultra effects") << "TrackEFX" << 2 << "LabelEFXmode" << "Ultra EFX";
}

void TestOptionsPanel::valueLabels() {
  QFETCH(QString, slider);
  QFETCH(int, value);
  QFETCH(QString, label);
  QFETCH(QString, text);
  Open();
  auto* s = Find<QSlider>(slider.toLatin1().constData());
  // A setValue to the current value emits no change and leaves the label as it was; moving to 2 or
  // 1 first forces a change, and 0 then clamps to 1, still a change from 2.
  s->setValue(value == 1 || value == 0 ? 2 : 1);  // move away first, so the value changes
  s->setValue(value);
  QCOMPARE(Text(label.toLatin1().constData()), text);
}

void TestOptionsPanel::volumeAndGainActWhileSliding() {
  Open();
  // Volume and gain act at once even while a style plays.
  backend_->activity = 1;
  // One Left step lowers the volume from 100 to 99.
  QTest::keyClick(Find<QSlider>("TrackVol"), Qt::Key_Left);
  Find<QSlider>("TrackGain")->setValue(180);
  // Each value is stored before it is sent to the engine.
  QCOMPARE(backend_->calls, (QStringList{"Store Volume 99", "Set_MidiVol 99", "Store Gain 180", "Set_Gain 180"}));
  // The others wait for Apply.
  Find<QSlider>("TrackBuffer")->setValue(500);
  Find<QSlider>("TrackEFX")->setValue(0);
  // Buffer and effects changes add no call until Apply.
  QCOMPARE(backend_->calls.size(), 4);
}

// Apply takes the values over in their order; 3 and 4 in the accelerando
// row mean 3 BPM every 4 bars.
void TestOptionsPanel::applyOrder() {
  Open();
  Find<QSlider>("TrackEFX")->setValue(0);
  Find<QSlider>("TrackBuffer")->setValue(20);
  // Index 2 in ComboAcc is 3 BPM and index 3 in ComboBars is 4 bars.
  Find<QComboBox>("ComboAcc")->setCurrentIndex(2);
  Find<QComboBox>("ComboBars")->setCurrentIndex(3);
  Find<QComboBox>("ComboAudio")->setCurrentIndex(2);
  backend_->calls.clear();
  QTest::mouseClick(Find<QPushButton>("ButtonApply"), Qt::LeftButton);
  // Effects first, then the buffer stored and applied to the engine, the accelerando pair, the
  // hidden vibration and gallery values as loaded, the output by index and name, SaveOptions, and
  // ReopenOutput last.
  QCOMPARE(backend_->calls,
           (QStringList{"Store EffectsMode 0", "Store BufferMs 20", "ApplyBufferMs 20", "Store AccStepBpm 3",
                        "Store AccEveryBars 4", "Store VibrationLevel 1", "Store SaveToGallery 1",
                        "Store OutputDevice 2", "StoreOutputName JACK: system", "SaveOptions",
                        "ReopenOutput"}));
  // Apply also closes the panel.
  QVERIFY(!Find<QWidget>("PanelOptions")->isVisible());
}

// The output is chosen by its name; a number alone (stored before names
// were kept) chooses by position. The same output chosen again is opened
// again only when it does not play.
void TestOptionsPanel::applyDevice_data() {
  QTest::addColumn<int>("stored");
  QTest::addColumn<QString>("storedName");
  QTest::addColumn<bool>("playing");   // the chosen output is open and plays
  QTest::addColumn<int>("chosen");     // -2: leave the selection as opened
  QTest::addColumn<int>("selected");   // as opened
  QTest::addColumn<int>("written");
  QTest::addColumn<QString>("writtenName");
  QTest::addColumn<bool>("reopens");
  QTest::newRow("same device") << 1 << "" << true << -2 << 1 << 1 << "Default" << false;
  QTest::newRow("no sound") << 1 << "" << true << 0 << 1 << 0 << "No sound" << true;
  QTest::newRow("last in the list") << 0 << "" << true << 2 << 0 << 2 << "JACK: system" << true;
  // A stored position beyond the three outputs selects nothing, writes -1 and reopens; a stored -1
  // does the same without reopening.
  QTest::newRow("stored beyond the list") << 3 << "" << true << -2 << -1 << -1 << "" << true;
  QTest::newRow("stored default -1") << -1 << "" << true << -2 << -1 << -1 << "" << false;
  QTest::newRow("name at another position") << 1 << "JACK: system" << true << -2 << 2 << 2 << "JACK: system" << false;
  // A stored name that is not in the list keeps nothing selected, keeps the name and reopens,
  // since the chosen output does not play.
  QTest::newRow("name away: kept") << 2 << "JACK: alpha" << false << -2 << -1 << -1 << "JACK: alpha" << true;
  QTest::newRow("same name, not playing") << 2 << "JACK: system" << false << -2 << 2 << 2 << "JACK: system" << true;
  QTest::newRow("another name") << 2 << "JACK: system" << true << 1 << 2 << 1 << "Default" << true;
}

void TestOptionsPanel::applyDevice() {
  QFETCH(int, stored);
  QFETCH(QString, storedName);
  QFETCH(bool, playing);
  QFETCH(int, chosen);
  QFETCH(int, selected);
  QFETCH(int, written);
  QFETCH(QString, writtenName);
  QFETCH(bool, reopens);
  // The stored position, stored name and whether that output plays are put in the fake before
  // opening.
  backend_->options[Option::OutputDevice] = stored;
  backend_->chosenOutput = storedName.toStdString();
  backend_->playsChosen = playing;
  Open();
  auto* combo = Find<QComboBox>("ComboAudio");
  QCOMPARE(combo->currentIndex(), selected);
  // An output that is away is named, with nothing selected.
  QCOMPARE(combo->placeholderText(),
           selected < 0 && !storedName.isEmpty() ? storedName + " (not there)" : QString());
  if (chosen != -2) combo->setCurrentIndex(chosen);
  Find<QPushButton>("ButtonApply")->click();
  QCOMPARE(backend_->options[Option::OutputDevice], written);
  QCOMPARE(QString::fromStdString(backend_->chosenOutput), writtenName);
  QVERIFY(backend_->calls.contains("SaveOptions"));
  QCOMPARE(backend_->calls.contains("ReopenOutput"), reopens);
  // Changing the output never stops a playing style.
  QVERIFY(!backend_->calls.contains("StopStyle"));
}

// X and Escape hide the panel and take nothing over; a volume moved before
// stays in memory but is not written.
void TestOptionsPanel::closeAndEscapeWriteNothing() {
  // Set so Escape can be seen to close only this panel and not bring up the exit panel.
  ConfirmExit = true;
  Open();
  Find<QSlider>("TrackBuffer")->setValue(20);
  Find<QComboBox>("ComboAudio")->setCurrentIndex(0);
  QTest::mouseClick(Find<QPushButton>("ButtonCloseOpt"), Qt::LeftButton);
  QVERIFY(!Find<QWidget>("PanelOptions")->isVisible());
  QVERIFY(backend_->calls.isEmpty());
  // The buffer moved to 20 was never stored; the fake still holds its 250.
  QCOMPARE(backend_->options[Option::BufferMs], 250);

  Open();
  // Reopening refills every control from the stored values, so unapplied changes are gone.
  QCOMPARE(Find<QSlider>("TrackBuffer")->value(), 250);  // refilled
  // The volume acts at once, so its two calls are the only ones the Escape pass records.
  Find<QSlider>("TrackVol")->setValue(40);
  Find<QComboBox>("ComboAudio")->setCurrentIndex(0);
  QTest::keyClick(win_.get(), Qt::Key_Escape);
  QVERIFY(!Find<QWidget>("PanelOptions")->isVisible());
  QVERIFY(!Find<QWidget>("PanelExit")->isVisible());
  QCOMPARE(backend_->calls, (QStringList{"Store Volume 40", "Set_MidiVol 40"}));
}

void TestOptionsPanel::midiSetupButtonOnlySignals() {
  Open();
  auto* button = Find<QPushButton>("ButtonMidiSetup");
  QCOMPARE(button->text(), QStringLiteral("MIDI / count-in..."));
  QSignalSpy spy(win_->PanelOptions(), &OptionsPanel::midiSetupRequested);
  QTest::mouseClick(button, Qt::LeftButton);
  QCOMPARE(spy.count(), 1);
  // The button makes no backend call and leaves the panel open; it only emits the signal.
  QVERIFY(backend_->calls.isEmpty());
  QVERIFY(Find<QWidget>("PanelOptions")->isVisible());
}

void TestOptionsPanel::outputStateLine() {
  backend_->outputProblem = "JACK: system: Device unavailable";
  backend_->underruns = 7;
  Open();
  QVERIFY(Find<QLabel>("LabelOutputProblem")->isVisible());
  QCOMPARE(Text("LabelOutputProblem"), QStringLiteral("JACK: system: Device unavailable"));
  QCOMPARE(Text("LabelUnderruns"), QStringLiteral("Underruns: 7"));
  // Refreshed while the panel is open.
  backend_->outputProblem.clear();
  backend_->underruns = 12;
  // The panel refreshes on its own while open; QTRY_COMPARE runs the event loop until the text
  // changes or its timeout ends.
  QTRY_COMPARE(Text("LabelUnderruns"), QStringLiteral("Underruns: 12"));
  // An empty problem hides the line.
  QVERIFY(!Find<QLabel>("LabelOutputProblem")->isVisible());
  // A long reason is there whole, wrapped within the panel's width, not cut
  // off and not kept in a tooltip.
  Find<QPushButton>("ButtonCloseOpt")->click();
  const QString longReason = QStringLiteral(
      "The output device stopped answering. JACK: alpha is not there; "
      "No JACK server is running: start one, or choose ALSA");
  backend_->outputProblem = longReason.toStdString();
  Open();
  auto* line = Find<QLabel>("LabelOutputProblem");
  QTRY_VERIFY(line->isVisible());
  QCOMPARE(line->text(), longReason);
  QVERIFY(line->toolTip().isEmpty());
  QVERIFY(line->wordWrap());
  auto* combo = Find<QComboBox>("ComboAudio");
  // The line's width follows the device list, with 40 px of slack, rather than the length of its
  // text.
  QVERIFY2(line->width() <= combo->width() + 40, "as wide as the device list, not the text");
  const int oneLine = line->fontMetrics().height();
  QVERIFY2(line->height() >= 2 * oneLine, "wrapped over more than one line");
  // heightForWidth gives the height the whole text needs at this width; the label must be at least
  // that tall.
  QVERIFY2(line->height() >= line->heightForWidth(line->width()), "every line shown");
  // The line's right edge stays inside the window.
  QVERIFY(line->mapTo(win_.get(), QPoint(line->width(), 0)).x() <= win_->width());
}

void TestOptionsPanel::languageTexts() {
  // Italian comes first so the test ends with English texts set.
  const struct { const char* code; const char* apply; const char* every; const char* bars; } rows[] = {
      {"it", "Applica opzioni", "BPM ogni", "Misura/e"},
      {"en", "Apply Options", "BPM every", "Bar/s"},
  };
  for (const auto& row : rows) {
    ritmello::services::SetLanguage(row.code);
    // The init timer's slot puts the current language's texts on the widgets.
    win_->TimerInitTimer();
    QCOMPARE(Find<QPushButton>("ButtonApply")->text(), QString::fromUtf8(row.apply));
    QCOMPARE(Text("LabelBPMevery"), QString::fromUtf8(row.every));
    QCOMPARE(Text("LabelBars"), QString::fromUtf8(row.bars));
  }
}

namespace {

// The real options of the library, with the device change recorded instead
// of run.
class LibraryOptions : public EngineBackend {
 public:
  bool reopened = false;
  void ReopenOutput() override { reopened = true; }
  // Only two outputs, so a stored position of 12 matches none.
  std::vector<std::string> OutputDeviceNames() override { return {"No sound", "Default"}; }
};

}  // namespace

void TestOptionsPanel::damagedOptionsFile_data() {
  QTest::addColumn<uint32_t>("buffer");
  QTest::addColumn<uint32_t>("shownBuffer");
  // Out-of-range buffers are clamped into the slider's 20 to 1000 ms range.
  QTest::newRow("buffer 0") << 0u << 20u;
  QTest::newRow("buffer 10^9") << 1000000000u << 1000u;
}

// An options file with values no panel could have written: the panel opens
// with them clamped, and Apply writes valid values.
void TestOptionsPanel::damagedOptionsFile() {
  QFETCH(uint32_t, buffer);
  QFETCH(uint32_t, shownBuffer);
  namespace library = ritmello::library;
  QTemporaryDir data;
  // The options file lives in this temporary data folder, set up before it is written.
  QVERIFY(library::InitDataFolder(data.path().toStdString()));
  // Every field is outside what the panel's controls could produce.
  library::OptionsValues bad;
  bad.EffectsMode = 7;
  bad.BufferMs = buffer;
  bad.AccStepBpm = 0;
  bad.AccEveryBars = 99;
  bad.Volume = 0;
  bad.Gain = 1000;
  bad.VibrationLevel = 9;
  bad.OutputDevice = 12;
  // The values are encoded as the library writes them and loaded through it, so the panel reads
  // them as it would at start.
  const auto image = library::EncodeOptions(bad);
  std::ofstream(library::OptionsFilePath, std::ios::binary)
      .write(reinterpret_cast<const char*>(image.data()), image.size());
  QVERIFY(library::LoadOptions());

  LibraryOptions real;
  // The panel is built on its own, with no main window, over the library's real options.
  OptionsPanel panel(real, nullptr);
  auto find = [&](const char* n) { return panel.findChild<QWidget*>(QString::fromLatin1(n)); };
  panel.OpenOptions();
  // Opening clamps: effects 7 to 2, volume 0 to 1, gain 1000 to 200, accelerando 0 to 1 BPM and 99
  // to 32 bars, output 12 to no selection.
  QCOMPARE(static_cast<QSlider*>(find("TrackEFX"))->value(), 2);
  QCOMPARE(static_cast<QSlider*>(find("TrackBuffer"))->value(), static_cast<int>(shownBuffer));
  QCOMPARE(static_cast<QSlider*>(find("TrackVol"))->value(), 1);
  QCOMPARE(static_cast<QSlider*>(find("TrackGain"))->value(), 200);
  QCOMPARE(static_cast<QComboBox*>(find("ComboAcc"))->currentText(), QStringLiteral("1"));
  QCOMPARE(static_cast<QComboBox*>(find("ComboBars"))->currentText(), QStringLiteral("32"));
  QCOMPARE(static_cast<QComboBox*>(find("ComboAudio"))->currentIndex(), -1);
  static_cast<QPushButton*>(find("ButtonApply"))->click();
  // Apply with nothing selected still reopens the output.
  QVERIFY(real.reopened);

  std::ifstream in(library::OptionsFilePath, std::ios::binary);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  library::OptionsValues written;
  QVERIFY(library::DecodeOptions(bytes, written));
  QCOMPARE(written.EffectsMode, 2);
  QCOMPARE(written.BufferMs, shownBuffer);
  QCOMPARE(written.AccStepBpm, 1u);
  QCOMPARE(written.AccEveryBars, 32u);
  QCOMPARE(written.Volume, 1);
  QCOMPARE(written.Gain, 200);
  // The hidden vibration level 9 is written back as 4.
  QCOMPARE(written.VibrationLevel, uint8_t{4});
  QCOMPARE(written.OutputDevice, -1);
  // The library's options are replaced with a value-initialised set, so the damaged values do not
  // stay loaded.
  library::SetOptions({});
}

// The band outputs sit in the panel; scrolling down over the drums' channel
// leaves the channel as it was (it applies and saves at once).
void TestOptionsPanel::bandOutputsTakeNoWheelOnTheWayDown() {
  ritmello::library::ProgramSettings settings;
  QuietDrumsLink link;
  win_->PanelOptions()->SetDrumsOut(link, settings);
  Open();
  QVERIFY(win_->findChild<QWidget*>(QStringLiteral("MonitorOptions")) != nullptr);
  QVERIFY(win_->findChild<QWidget*>(QStringLiteral("TransportOptions")) != nullptr);
  // The channel box is only usable while the drums output is on.
  Find<QCheckBox>("CheckDrumsOut")->setChecked(true);  // the channel can be chosen
  auto* channel = Find<QComboBox>("ComboDrumsChannel");
  QVERIFY(channel->isEnabled());
  // Index and Apply count are taken before the notch, so any change by the wheel shows.
  const int before = channel->currentIndex();
  const int applied = link.applied;
  WheelDown(channel);
  QCOMPARE(channel->currentIndex(), before);
  QCOMPARE(link.applied, applied);
  // The same notch does turn a box that is not guarded.
  QComboBox loose;
  loose.addItems({QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")});
  loose.show();
  WheelDown(&loose);
  QCOMPARE(loose.currentIndex(), 1);
}

QTEST_MAIN(TestOptionsPanel)
#include "test_optionspanel.moc"
