// SPDX-License-Identifier: GPL-3.0-or-later
// The JACK transport options: the stored settings shown and applied at once,
// each change applied and saved, a failed save said, and the line that says
// whether the options are in effect.
#include <QCheckBox>
#include <QLabel>
#include <QTemporaryDir>
#include <QtTest>
#include <filesystem>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/Transport.h"
#include "library/Messages.h"
#include "library/ProgramSettings.h"
#include "ui/main/TransportOptions.h"

using namespace ritmello;
using namespace ritmello::ui;

namespace {

// Keeps each shown text so a test can count and read the messages; any yes/no question is answered
// no at once, so nothing waits on a reply.
class RecordingSink : public library::MessageSink {
 public:
  void ShowMessage(const std::string& text) override { shown.push_back(text); }
  void AskYesNo(const std::string&, std::function<void(bool)> answer) override { answer(false); }
  std::vector<std::string> shown;
};

}  // namespace

class TestTransportOptions : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void storedSettingsAreShownAndApplied_data();
  void storedSettingsAreShownAndApplied();
  void aChangeIsAppliedAndSaved();
  void aFailedSaveIsSaidAndStillApplied();
  void offJackTheLineSaysSo();

 private:
  // Loads a separate ProgramSettings from path_, so the checks read what actually reached the file
  // rather than the in-memory Settings().
  library::ProgramSettings Reread() const {
    library::ProgramSettings s;
    s.Load(path_);
    return s;
  }

  // One folder serves every test function for the object's lifetime; init rebuilds path_ inside it
  // each time.
  QTemporaryDir dir_;
  std::filesystem::path path_;
  RecordingSink sink_;
};

void TestTransportOptions::init() {
  // Before each test the settings file is deleted, and Settings() is cleared and reloaded from the
  // missing file, so no stored value carries over from an earlier test.
  path_ = std::filesystem::path(dir_.path().toStdString()) / "settings.txt";
  std::filesystem::remove(path_);
  library::Settings().Clear();
  library::Settings().Load(path_);
  library::SetMessageSink(&sink_);
  sink_.shown.clear();
  // Both engine flags start off, so a test sees only what the options widget sets.
  audio::SetTransportMaster(false);
  audio::SetTransportFollow(false);
}

void TestTransportOptions::cleanup() {
  // Unhooks the sink and turns both flags off, so a test that ticked them leaves nothing on for
  // the next.
  library::SetMessageSink(nullptr);
  audio::SetTransportMaster(false);
  audio::SetTransportFollow(false);
}

// The four rows cover every combination of the two flags.
void TestTransportOptions::storedSettingsAreShownAndApplied_data() {
  QTest::addColumn<bool>("master");
  QTest::addColumn<bool>("follow");
  QTest::newRow("neither") << false << false;
  QTest::newRow("lead") << true << false;
  QTest::newRow("follow") << false << true;
  QTest::newRow("both") << true << true;
}

void TestTransportOptions::storedSettingsAreShownAndApplied() {
  QFETCH(bool, master);
  QFETCH(bool, follow);
  library::Settings().SetBool(kTransportMasterKey, master);
  library::Settings().SetBool(kTransportFollowKey, follow);
  // The engine holds the opposite until the options are read.
  audio::SetTransportMaster(!master);
  audio::SetTransportFollow(!follow);
  // Constructing the widget must both tick the boxes and apply them to the engine; the engine was
  // just set the other way, so a widget that only showed the settings would fail the last two
  // checks.
  TransportOptions options;
  QCOMPARE(options.findChild<QCheckBox*>("CheckTransportMaster")->isChecked(), master);
  QCOMPARE(options.findChild<QCheckBox*>("CheckTransportFollow")->isChecked(), follow);
  QCOMPARE(audio::TransportMaster(), master);
  QCOMPARE(audio::TransportFollow(), follow);
  // Start-up without the widget does the same.
  audio::SetTransportMaster(!master);
  audio::SetTransportFollow(!follow);
  // Same check without the widget: for the row "lead" the engine starts at master false and follow
  // true, and it must end at true and false.
  ApplyStoredTransport(library::Settings());
  QCOMPARE(audio::TransportMaster(), master);
  QCOMPARE(audio::TransportFollow(), follow);
}

void TestTransportOptions::aChangeIsAppliedAndSaved() {
  TransportOptions options;
  auto* master = options.findChild<QCheckBox*>("CheckTransportMaster");
  auto* follow = options.findChild<QCheckBox*>("CheckTransportFollow");
  QVERIFY(master && follow);
  // Reread is given defaults opposite to the expected values (false for master, true for follow),
  // so a key missing from the file fails the check instead of passing on the default.
  master->click();
  QVERIFY(audio::TransportMaster());
  QVERIFY(!audio::TransportFollow());
  QVERIFY(Reread().GetBool(kTransportMasterKey, false));
  QVERIFY(!Reread().GetBool(kTransportFollowKey, true));
  // Follow is ticked before master is unticked; each click saves, and the end state (master off,
  // follow on) must hold in both the engine and the file.
  follow->click();
  master->click();
  QVERIFY(!audio::TransportMaster());
  QVERIFY(audio::TransportFollow());
  QVERIFY(!Reread().GetBool(kTransportMasterKey, true));
  QVERIFY(Reread().GetBool(kTransportFollowKey, false));
  // No save failed, so no message may have been shown.
  QVERIFY(sink_.shown.empty());
}

void TestTransportOptions::aFailedSaveIsSaidAndStillApplied() {
  // A folder where the file should be: it cannot be written.
  std::filesystem::create_directories(path_);
  // Saving is pointed at the folder, so the next write fails.
  library::Settings().SetPath(path_);
  TransportOptions options;
  options.findChild<QCheckBox*>("CheckTransportFollow")->click();
  // The engine takes the change even though saving it failed.
  QVERIFY(audio::TransportFollow());
  QCOMPARE(sink_.shown.size(), size_t{1});
  QVERIFY(QString::fromStdString(sink_.shown[0]).startsWith("ERROR :Cannot save"));
  // path_ is now a folder, and the temporary folder outlives this test, so it is removed here.
  std::filesystem::remove_all(path_);
}

void TestTransportOptions::offJackTheLineSaysSo() {
  // No output at all, then the offline renderer: neither is JACK.
  for (bool offline : {false, true}) {
    // The first pass has no output at all; the second starts the offline renderer at 44100 Hz.
    if (offline) QVERIFY(audio::OfflineInit(44100));
    QVERIFY(!audio::TransportOnJack());
    TransportOptions options;
    // A tick made off JACK must still leave the line saying that the settings wait for JACK.
    options.findChild<QCheckBox*>("CheckTransportMaster")->click();
    const QString line = options.findChild<QLabel*>("LabelTransportState")->text();
    QVERIFY2(line.startsWith("Not on JACK"), qPrintable(line));
    QVERIFY(line.contains("apply when the sound is on JACK"));
    // Frees the offline output so later passes and tests start without one.
    if (offline) audio::OutputFree();
  }
}

QTEST_MAIN(TestTransportOptions)
#include "test_transportoptions.moc"
