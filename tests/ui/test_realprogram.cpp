// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on device 0 (no sound) with a fresh data folder: START by
// key, then the beat position and the beat lights must move.
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>

#include "library/AppSettings.h"
#include "ui/main/AppGlobals.h"
#include "ui/main/BeatLight.h"
#include "ui/main/EngineBackend.h"
#include "ui/main/MainW.h"
#include "ui/main/StageDisplay.h"
#include "ui/main/Style.h"

using namespace ritmello;

class TestRealProgram : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void startPlaysAndShowsBeats();
  void cleanupTestCase();

 private:
  QString Text(const char* name) const {
    return win_->findChild<QLabel*>(QString::fromLatin1(name))->text();
  }
  int LitCircle() const;
  void Shoot(const QString& name, int w, int h);

  QTemporaryDir home_;
  std::unique_ptr<ui::EngineBackend> backend_;
  std::unique_ptr<ui::FormMain> win_;
};

void TestRealProgram::initTestCase() {
  QVERIFY(home_.isValid());
  qputenv("HOME", home_.path().toUtf8());
  // Options on device 0, so the run needs no sound hardware.
  QVERIFY(QDir().mkpath(home_.path() + "/Documents/Ritmello"));
  library::OptionsValues options;
  options.OutputDevice = 0;
  const auto image = library::EncodeOptions(options);
  QFile file(home_.path() + "/Documents/Ritmello/rlopt.ini");
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(reinterpret_cast<const char*>(image.data()), static_cast<qint64>(image.size()));
  file.close();
  ui::ApplyStyleSheet(*qApp);
  backend_ = std::make_unique<ui::EngineBackend>();
  win_ = std::make_unique<ui::FormMain>(*backend_);
  win_->resize(669, 541);
  win_->show();
  QVERIFY(QTest::qWaitForWindowExposed(win_.get()));
}

int TestRealProgram::LitCircle() const {
  for (int i = 1; i <= 12; ++i) {
    if (win_->findChild<ui::BeatLight*>(QStringLiteral("Circle%1").arg(i))->opacity() == 1.0) {
      return i;
    }
  }
  return 0;
}

// Window pictures for looking at the layout, when RITMELLO_UI_SHOTS names a
// folder.
void TestRealProgram::Shoot(const QString& name, int w, int h) {
  const QString dir = qEnvironmentVariable("RITMELLO_UI_SHOTS");
  if (dir.isEmpty()) return;
  win_->resize(w, h);
  QTest::qWait(250);
  win_->grab().save(dir + "/" + name + ".png");
}

void TestRealProgram::startPlaysAndShowsBeats() {
  QTRY_COMPARE_WITH_TIMEOUT(Text("LabelStatus"), QStringLiteral("Invalid Device"), 2000);
  QCOMPARE(Text("LabelInfo").section("  ", 1), QStringLiteral("Tempo:%1").arg(engine::PlayerState.Bpm.load()));
  QVERIFY(Text("LabelStyleName") != QStringLiteral("-"));
  QCOMPARE(Text("LabelPos").section('/', 0, 0), QStringLiteral("0"));
  Shoot("landscape-stopped", 669, 541);

  QTest::keyClick(win_.get(), Qt::Key_Space);
  QTRY_COMPARE_WITH_TIMEOUT(backend_->StreamActivity(), 1, 1000);
  QTRY_VERIFY_WITH_TIMEOUT(Text("LabelPos").section('/', 0, 0).toInt() >= 1, 3000);
  const int firstPos = Text("LabelPos").section('/', 0, 0).toInt();
  QTRY_VERIFY_WITH_TIMEOUT(LitCircle() != 0, 2000);
  const int firstLight = LitCircle();
  // The next beat at any catalogue tempo comes within 1.5 s.
  QTRY_VERIFY_WITH_TIMEOUT(Text("LabelPos").section('/', 0, 0).toInt() != firstPos, 3000);
  QTRY_VERIFY_WITH_TIMEOUT(LitCircle() != firstLight && LitCircle() != 0, 3000);

  Shoot("landscape-playing", 669, 541);
  Shoot("portrait-playing", 480, 800);
  Shoot("longportrait-playing", 400, 900);
  Shoot("large-playing", 1280, 800);

  // The stage display follows the player itself: FILL TO VAR sounds from the
  // next beat; a style chosen while playing waits under NEXT for the end of
  // the pattern and then becomes the style name.
  win_->resize(1280, 1024);
  QTRY_VERIFY_WITH_TIMEOUT(win_->Stage()->isVisible(), 1000);
  QTest::keyClick(win_.get(), Qt::Key_5);
  QTRY_COMPARE_WITH_TIMEOUT(Text("LabelStageSection"), QStringLiteral("FILL TO VAR"), 3000);
  backend_->ApplyStyle(2, 1);
  const QString next = QString::fromStdString(backend_->NextStyleName());
  QVERIFY(!next.isEmpty());
  QTRY_VERIFY_WITH_TIMEOUT(
      Text("LabelStageNext").replace(QChar(0xA0), ' ').endsWith(QStringLiteral("STYLE ") + next),
      1000);
  Shoot("large-stylewaiting", 1280, 1024);
  QTRY_COMPARE_WITH_TIMEOUT(Text("LabelStyleName"), next, 15000);
  QTRY_VERIFY_WITH_TIMEOUT(!Text("LabelStageNext").contains(QStringLiteral("STYLE")), 1000);

  QTest::keyClick(win_.get(), Qt::Key_Space);
  QTRY_COMPARE_WITH_TIMEOUT(backend_->StreamActivity(), 0, 1000);
  Shoot("portrait-stopped", 480, 800);
  Shoot("longportrait-stopped", 400, 900);
}

void TestRealProgram::cleanupTestCase() {
  ui::ConfirmExit = false;
  win_->close();
  win_.reset();
  backend_.reset();
}

QTEST_MAIN(TestRealProgram)
#include "test_realprogram.moc"
