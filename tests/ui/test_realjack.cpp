// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on a JACK dummy server of the test's own, as a new user
// without a sound card meets it: Settings, pick the JACK output, Apply,
// START, and the style is heard on the server; the choice survives a
// restart; a server that dies leaves the program running and the panel
// saying why, and another device can be chosen; a server that comes back is
// played on again without a restart.
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "engine/audio/AudioLayer.h"
#include "engine/output/OutputKeeper.h"
#include "engine/player/PlayerState.h"
#include "library/AppSettings.h"
#include "ui/main/AppGlobals.h"
#include "ui/main/EngineBackend.h"
#include "ui/main/MainW.h"
#include "tests/engine/support/JackListener.h"
#include "tests/engine/support/JackServer.h"

using namespace ritmello;

class TestRealJack : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void pickJackApplyStartAndRestart();
  void serverThatComesBackIsPlayedOnAgain();
  void cleanup();

 private:
  void Launch();
  template <typename T>
  T* Find(const char* name) const {
    auto* w = win_->findChild<T*>(QString::fromLatin1(name));
    if (w == nullptr) qFatal("no widget %s", name);
    return w;
  }
  QString Status() const { return Find<QLabel>("LabelStatus")->text(); }
  QString Shown() const {
    const QLabel* line = win_->OutputStateLine();
    return line->isVisible() ? line->text() : QString();
  }
  void Apply(const QString& device);

  QTemporaryDir home_;
  std::unique_ptr<ui::EngineBackend> backend_;
  std::unique_ptr<ui::FormMain> win_;
};

void TestRealJack::initTestCase() {
  QVERIFY(home_.isValid());
  qputenv("HOME", home_.path().toUtf8());
  qputenv("XDG_CONFIG_HOME", (home_.path() + "/.config").toUtf8());
  // A first run would stop at the welcome box: options on device 0 exist.
  QVERIFY(QDir().mkpath(home_.path() + "/Documents/Ritmello"));
  library::OptionsValues options;
  options.OutputDevice = 0;
  const auto image = library::EncodeOptions(options);
  QFile file(home_.path() + "/Documents/Ritmello/rlopt.ini");
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
}

void TestRealJack::Launch() {
  backend_ = std::make_unique<ui::EngineBackend>();
  win_ = std::make_unique<ui::FormMain>(*backend_);
  win_->resize(669, 541);
  win_->show();
  QVERIFY(QTest::qWaitForWindowExposed(win_.get()));
}

void TestRealJack::Apply(const QString& device) {
  QTest::mouseClick(Find<QPushButton>("ButtonOptions"), Qt::LeftButton);
  auto* combo = Find<QComboBox>("ComboAudio");
  const int index = combo->findText(device);
  QVERIFY2(index >= 0, qPrintable(device + " is not in the list"));
  combo->setCurrentIndex(index);
  QTest::mouseClick(Find<QPushButton>("ButtonApply"), Qt::LeftButton);
  QVERIFY(!Find<QWidget>("PanelOptions")->isVisible());
}

void TestRealJack::pickJackApplyStartAndRestart() {
  test::JackServer jack;
  if (!jack.Running()) QSKIP(jack.Why().c_str());
  Launch();
  QTRY_COMPARE(Status(), QStringLiteral("Invalid Device"));  // device 0

  Apply("JACK: system");
  QTRY_COMPARE(Status(), QStringLiteral("Ready STD"));
  {
    // Closed before the server dies: libjack cannot close a client of a
    // dead server once another client failed to open.
    test::JackListener listener;
    QVERIFY(listener.Ready());
    QVERIFY(listener.ConnectFrom(listener.OutputPorts("Ritmello:")));
    QTest::keyClick(win_.get(), Qt::Key_Space);
    QTRY_COMPARE(Status(), QStringLiteral("Playing STD"));
    QTRY_VERIFY_WITH_TIMEOUT(listener.Peak() > 0.05f, 5000);

    // Restart: the stored choice opens the JACK output again.
    ui::ConfirmExit = false;
    win_->close();
    win_.reset();
    backend_.reset();
    QVERIFY(!listener.ClientExists("Ritmello"));
    Launch();
    QTRY_COMPARE(Status(), QStringLiteral("Ready STD"));
    QCOMPARE(listener.OutputPorts("Ritmello:").size(), size_t{4});  // out_1/2 and monitor_1/2
  }

  // The server dies while a style plays.
  QTest::keyClick(win_.get(), Qt::Key_Space);
  QTRY_COMPARE(Status(), QStringLiteral("Playing STD"));
  jack.Kill();
  QTRY_COMPARE_WITH_TIMEOUT(Status(), QStringLiteral("Invalid Device"), 5000);
  QTest::mouseClick(Find<QPushButton>("ButtonOptions"), Qt::LeftButton);
  QVERIFY(Find<QLabel>("LabelOutputProblem")->text().contains(engine::kNoJackServer));
  QCOMPARE(Find<QComboBox>("ComboAudio")->findText("JACK: system"), -1);
  Find<QPushButton>("ButtonCloseOpt")->click();
  Apply("No sound");
  QCOMPARE(audio::OutputDevice(), 0);
  QCOMPARE(QString::fromStdString(audio::OutputProblem()), QString());
}

// The server stops under a playing style and comes back under the same
// name: the player stops and the display says why; the chosen output (a
// client of the test's own, which records it) opens again by itself once it
// is back, with the style loaded and stopped, and START plays.
void TestRealJack::serverThatComesBackIsPlayedOnAgain() {
  test::JackServer jack;
  if (!jack.Running()) QSKIP(jack.Why().c_str());
  auto recorder = std::make_unique<test::JackListener>("recorder");
  QVERIFY(recorder->Ready());
  Launch();
  QTRY_VERIFY(!win_->TimerInit().isActive());  // start-up has applied the gain
  library::AppSettings.Gain.store(150);        // as the slider stores it
  Apply("JACK: recorder");
  QTRY_COMPARE(Status(), QStringLiteral("Ready STD"));
  // The device change loads the SoundFont again, at the stored gain.
  QCOMPARE(audio::FontGetVolume(engine::PlayerState.FontHandle.load()), 1.5f);
  QTest::keyClick(win_.get(), Qt::Key_Space);
  QTRY_COMPARE(Status(), QStringLiteral("Playing STD"));
  QTRY_VERIFY_WITH_TIMEOUT(recorder->Peak() > 0.05f, 5000);

  win_->ButtonFadeClick();  // a fade-out under way, which STOP ends
  QTRY_VERIFY(Find<QWidget>("RectangleFade")->isVisible());
  recorder.reset();  // a client of a dead server cannot be closed safely
  jack.Kill();
  QTRY_COMPARE_WITH_TIMEOUT(Status(), QStringLiteral("Invalid Device"), 5000);
  // As after STOP: stopped, the section lit steady, the fade ended.
  QCOMPARE(backend_->StreamActivity(), 0);
  QVERIFY(Find<QWidget>("RectangleV1")->isVisible());
  QTRY_VERIFY(!Find<QWidget>("RectangleFade")->isVisible());
  QVERIFY(Shown().contains(engine::kNoJackServer));
  QTest::mouseClick(Find<QPushButton>("ButtonOptions"), Qt::LeftButton);
  QCOMPARE(Find<QLabel>("LabelOutputProblem")->text(), Shown());
  QCOMPARE(Find<QComboBox>("ComboAudio")->currentIndex(), -1);
  Find<QPushButton>("ButtonCloseOpt")->click();

  QVERIFY(jack.Restart());
  recorder = std::make_unique<test::JackListener>("recorder");
  QVERIFY(recorder->Ready());
  // At the display timer's next look (a second at most; the keeper's test
  // counts the ticks): a loaded machine only stretches the wait.
  QTRY_COMPARE_WITH_TIMEOUT(Status(), QStringLiteral("Ready STD"), 10000);
  QVERIFY(recorder->FedBy("Ritmello"));
  QVERIFY(Shown().contains("is open again"));
  QTest::keyClick(win_.get(), Qt::Key_Space);
  QTRY_COMPARE(Status(), QStringLiteral("Playing STD"));
  QTRY_VERIFY_WITH_TIMEOUT(recorder->Peak() > 0.05f, 5000);
  QTRY_COMPARE(QString::fromStdString(backend_->OutputProblem()), QString());
  QVERIFY(Shown().isEmpty());
  QTest::mouseClick(Find<QPushButton>("ButtonOptions"), Qt::LeftButton);
  QCOMPARE(Find<QComboBox>("ComboAudio")->currentText(), QStringLiteral("JACK: recorder"));
  Find<QPushButton>("ButtonCloseOpt")->click();
  QTest::keyClick(win_.get(), Qt::Key_Space);
  recorder.reset();
}

void TestRealJack::cleanup() {
  ui::ConfirmExit = false;
  if (win_) win_->close();
  win_.reset();
  backend_.reset();
}

QTEST_MAIN(TestRealJack)
#include "test_realjack.moc"
