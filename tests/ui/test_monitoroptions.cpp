// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor options on their own: the grid shows what the settings file
// says (the defaults without it), a tick is heard at once (the audio layer's
// routes) and is in the file at once, and the line says where the monitor
// goes.

#include <QCheckBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

#include "engine/audio/AudioLayer.h"
#include "engine/output/MonitorRoutes.h"
#include "library/ProgramSettings.h"
#include "ui/main/MonitorOptions.h"

using namespace ritmello::ui;
using ritmello::engine::RouteOutput;
using ritmello::engine::RoutePart;
namespace audio = ritmello::audio;
namespace library = ritmello::library;

class TestMonitorOptions : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    path_ = std::filesystem::path(dir_->path().toStdString()) / "ritmello.conf";
    library::Settings().Load(path_);
    library::Settings().Clear();
    audio::OutputSetParts(audio::kMainPartsDefault, audio::kMonitorPartsDefault);
  }

  void defaultsKeepTheMainOutputAsItWas() {
    MonitorOptions w;
    const bool expected[2][3] = {{true, true, true}, {false, true, true}};
    for (int o = 0; o < 2; ++o) {
      for (int p = 0; p < 3; ++p) {
        QCOMPARE(w.Check(static_cast<RouteOutput>(o), static_cast<RoutePart>(p))->isChecked(), expected[o][p]);
      }
    }
    QCOMPARE(w.Check(RouteOutput::Main, RoutePart::Drums)->objectName(), QString("CheckMainDrums"));
    QCOMPARE(w.Check(RouteOutput::Ears, RoutePart::CountIn)->objectName(), QString("CheckEarsCountIn"));
  }

  // Drums to the PA, click and count-in only to the ears.
  void aTickIsHeardAndSavedAtOnce() {
    MonitorOptions w;
    w.Check(RouteOutput::Main, RoutePart::Click)->setChecked(false);
    w.Check(RouteOutput::Main, RoutePart::CountIn)->setChecked(false);
    QCOMPARE(audio::OutputMainParts(), audio::kPartDrums);
    QCOMPARE(audio::OutputMonitorParts(), audio::kPartClick | audio::kPartCountIn);
    w.Check(RouteOutput::Ears, RoutePart::Drums)->setChecked(true);
    QCOMPARE(audio::OutputMonitorParts(), audio::kPartDrums | audio::kPartClick | audio::kPartCountIn);
    QVERIFY(!w.ProblemLabel()->isVisibleTo(&w));

    library::ProgramSettings onDisk;
    QCOMPARE(onDisk.Load(path_), library::SettingsLoad::Ok);
    QCOMPARE(onDisk.GetString("monitor.main.drums", ""), std::string("true"));
    QCOMPARE(onDisk.GetString("monitor.main.click", ""), std::string("false"));
    QCOMPARE(onDisk.GetString("monitor.main.countin", ""), std::string("false"));
    QCOMPARE(onDisk.GetString("monitor.ears.drums", ""), std::string("true"));

    // Read back at the next start: the grid, and the routes applied.
    audio::OutputSetParts(audio::kMainPartsDefault, audio::kMonitorPartsDefault);
    library::Settings().Load(path_);
    ritmello::engine::ApplyStoredMonitorRoutes();
    QCOMPARE(audio::OutputMainParts(), audio::kPartDrums);
    MonitorOptions again;
    QVERIFY(!again.Check(RouteOutput::Main, RoutePart::Click)->isChecked());
    QVERIFY(again.Check(RouteOutput::Ears, RoutePart::Drums)->isChecked());
  }

  // A settings file that cannot be written: the routes still apply, and the
  // widget says the choice was not kept.
  void aSaveThatFailsIsShown() {
    // Its folder is a file.
    const std::filesystem::path blocker = std::filesystem::path(dir_->path().toStdString()) / "blocker";
    std::ofstream(blocker) << "x";
    library::Settings().SetPath(blocker / "ritmello.conf");
    MonitorOptions w;
    w.Check(RouteOutput::Ears, RoutePart::Click)->setChecked(false);
    QCOMPARE(audio::OutputMonitorParts(), audio::kPartCountIn);
    QVERIFY(w.ProblemLabel()->isVisibleTo(&w));
    QVERIFY(w.ProblemLabel()->text().startsWith("Not saved"));
  }

  void thePlaceLine_data() {
    QTest::addColumn<QString>("place");
    QTest::addColumn<QString>("line");
    QTest::newRow("jack") << "JACK: Ritmello:monitor_1/2" << "The monitor goes to JACK: Ritmello:monitor_1/2";
    QTest::newRow("alsa") << "channels 3/4" << "The monitor goes to channels 3/4";
    QTest::newRow("none") << "" << "This device has two channels: no monitor output";
  }
  void thePlaceLine() {
    QFETCH(QString, place);
    QFETCH(QString, line);
    MonitorOptions w;
    w.SetPlaceSource([place] { return place.toStdString(); });
    QCOMPARE(w.PlaceLabel()->text(), line);
  }

  // Without an open output the line says there is no monitor.
  void noOutputNoMonitor() {
    MonitorOptions w;
    QCOMPARE(w.PlaceLabel()->text(), MonitorOptions::PlaceText(""));
  }

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  std::filesystem::path path_;
};

QTEST_MAIN(TestMonitorOptions)
#include "test_monitoroptions.moc"
