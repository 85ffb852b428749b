// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI clock out ports on the MIDI page: ticking chooses a port for the
// sender and keeps the choice in the settings file, a chosen port that is
// away stays listed and ticked, and the list follows the ports as the
// sender sees them come and go. The sender is a fake whose own list lags
// behind the choice, as the real one's does until its next look.

#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "FakeBackend.h"
#include "engine/clock/ClockSender.h"
#include "engine/player/PlayerState.h"
#include "library/ProgramSettings.h"
#include "library/StyleCatalogue.h"
#include "ui/main/AppGlobals.h"
#include "ui/main/ClockPorts.h"
#include "ui/main/MainW.h"
#include "ui/main/MidiLink.h"
#include "ui/main/MidiSetup.h"

using namespace ritmello::ui;
using ritmello::ui::test::FakeBackend;
namespace library = ritmello::library;
namespace clk = ritmello::clock;

namespace {

constexpr const char* kThrough = "ALSA: Midi Through Port-0";
constexpr const char* kLooper = "JACK: looper:midi_in";
constexpr const char* kSynth = "JACK: synth:clock";

class FakeClockPorts : public ClockPorts {
 public:
  std::vector<clk::ClockPortInfo> Ports() const override {
    ++looks;
    return seen;
  }
  void SetPorts(std::vector<std::string> names) override { chosen.push_back(std::move(names)); }

  std::vector<clk::ClockPortInfo> seen;
  std::vector<std::vector<std::string>> chosen;  // every SetPorts call
  mutable int looks = 0;
};

using Names = std::vector<std::string>;

}  // namespace

class TestClockPorts : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void tickingChoosesAndSaves();
  void absentChosenPortStaysTicked();
  void listFollowsThePortsWhileOpen();
  void withoutSender();

 private:
  void OpenPage() {
    win_->ShowMidiSetup();
    QVERIFY(win_->MidiSetupPage()->isVisible());
  }
  QListWidget* List() const {
    auto* l = win_->findChild<QListWidget*>(QStringLiteral("ListClockPorts"));
    if (l == nullptr) qFatal("no ListClockPorts");
    return l;
  }
  // Each line as "[x] text" (ticked), "[ ] text", or "text" (a notice).
  QStringList Lines() const {
    QStringList out;
    for (int i = 0; i < List()->count(); ++i) {
      const QListWidgetItem* item = List()->item(i);
      QString mark;
      if (item->flags() & Qt::ItemIsUserCheckable) {
        mark = item->checkState() == Qt::Checked ? QStringLiteral("[x] ") : QStringLiteral("[ ] ");
      }
      out << mark + item->text();
    }
    return out;
  }
  void Tick(const char* name, bool on) {
    for (int i = 0; i < List()->count(); ++i) {
      QListWidgetItem* item = List()->item(i);
      if (item->text().startsWith(QLatin1String(name))) {
        item->setCheckState(on ? Qt::Checked : Qt::Unchecked);
        return;
      }
    }
    QFAIL(qPrintable(QStringLiteral("no line for ") + QLatin1String(name)));
  }
  static Names OnDisk() {
    library::ProgramSettings file;
    if (file.Load(library::Settings().Path()) != library::SettingsLoad::Ok) return {"(unreadable)"};
    return clk::ReadClockPorts(file);
  }

  QTemporaryDir home_;
  std::unique_ptr<FakeBackend> backend_;
  std::unique_ptr<FormMain> win_;
  FakeClockPorts sender_;
};

void TestClockPorts::initTestCase() {
  QVERIFY(home_.isValid());
  qputenv("HOME", home_.path().toUtf8());
  library::Settings().Load(std::filesystem::path(home_.path().toStdString()) / "ritmello.conf");
  library::LoadCatalogue();
}

void TestClockPorts::init() {
  ritmello::engine::ResetPlayerState();
  ConfirmExit = false;
  library::Settings().Remove("midiclock.ports");
  QVERIFY(library::Settings().Save());
  sender_ = FakeClockPorts{};
  sender_.seen = {{kThrough, false, false}, {kLooper, false, false}, {kSynth, false, false}};
  backend_ = std::make_unique<FakeBackend>();
  win_ = std::make_unique<FormMain>(*backend_);
  win_->Midi().SetClockPorts(&sender_);
  win_->resize(669, 541);
  win_->show();
  QVERIFY(QTest::qWaitForWindowExposed(win_.get()));
}

void TestClockPorts::cleanup() {
  win_.reset();
  backend_.reset();
}

void TestClockPorts::tickingChoosesAndSaves() {
  OpenPage();
  QCOMPARE(Lines(), (QStringList{QStringLiteral("[ ] ") + kThrough, QStringLiteral("[ ] ") + kLooper,
                                 QStringLiteral("[ ] ") + kSynth}));
  // The sender's list still says "not chosen" after each tick: the page
  // keeps the choice of the settings, and each tick adds to what is there.
  Tick(kSynth, true);
  Tick(kThrough, true);
  QCOMPARE(sender_.chosen, (std::vector<Names>{{kSynth}, {kSynth, kThrough}}));
  QCOMPARE(OnDisk(), (Names{kSynth, kThrough}));
  QVERIFY(Lines().contains(QStringLiteral("[x] %1  (not connected)").arg(kSynth)));

  Tick(kSynth, false);
  QCOMPARE(sender_.chosen.back(), Names{kThrough});
  QCOMPARE(OnDisk(), Names{kThrough});
  Tick(kThrough, false);
  QCOMPARE(sender_.chosen.back(), Names{});
  library::ProgramSettings file;
  file.Load(library::Settings().Path());
  QVERIFY(!file.Get("midiclock.ports").has_value());
  QCOMPARE(Lines(), (QStringList{QStringLiteral("[ ] ") + kThrough, QStringLiteral("[ ] ") + kLooper,
                                 QStringLiteral("[ ] ") + kSynth}));
}

void TestClockPorts::absentChosenPortStaysTicked() {
  // Chosen in an earlier session; the looper is not running now and the
  // sender does not list it.
  clk::WriteClockPorts(library::Settings(), {kLooper, "JACK: drummer:in"});
  QVERIFY(library::Settings().Save());
  sender_.seen = {{kThrough, false, false}, {kSynth, false, false}};
  OpenPage();
  QCOMPARE(Lines(), (QStringList{QStringLiteral("[ ] ") + kThrough,
                                 QStringLiteral("[x] JACK: drummer:in  (not connected)"),
                                 QStringLiteral("[x] %1  (not connected)").arg(kLooper),
                                 QStringLiteral("[ ] ") + kSynth}));
  // Choosing another port keeps the absent ones.
  Tick(kThrough, true);
  QCOMPARE(OnDisk(), (Names{kLooper, "JACK: drummer:in", kThrough}));
  // An absent port can be let go.
  Tick("JACK: drummer:in", false);
  QCOMPARE(sender_.chosen.back(), (Names{kLooper, kThrough}));
  QVERIFY(!Lines().join('\n').contains(QLatin1String("drummer")));
}

void TestClockPorts::listFollowsThePortsWhileOpen() {
  sender_.seen.clear();
  OpenPage();
  QCOMPARE(Lines(), QStringList{QStringLiteral("(no MIDI output found)")});

  // Ports appear: the page's own timer picks them up, and the notice line
  // becomes a port that can be ticked.
  sender_.seen = {{kLooper, false, false}, {kSynth, false, false}};
  QTRY_COMPARE_WITH_TIMEOUT(List()->count(), 2, 2000);
  Tick(kLooper, true);
  sender_.seen = {{kLooper, true, true}, {kSynth, false, false}};
  win_->MidiSetupPage()->DrawClockPorts();
  QCOMPARE(Lines(), (QStringList{QStringLiteral("[x] %1  (connected)").arg(kLooper),
                                 QStringLiteral("[ ] ") + kSynth}));

  // The looper goes away and comes back: still ticked throughout, and the
  // coming and going changes neither the choice nor the file.
  const size_t calls = sender_.chosen.size();
  sender_.seen = {{kLooper, true, false}, {kSynth, false, false}};
  QTRY_VERIFY_WITH_TIMEOUT(Lines().contains(QStringLiteral("[x] %1  (not connected)").arg(kLooper)), 2000);
  sender_.seen = {{kSynth, false, false}};  // a sender that lists only what it sees
  win_->MidiSetupPage()->DrawClockPorts();
  QCOMPARE(Lines(), (QStringList{QStringLiteral("[x] %1  (not connected)").arg(kLooper),
                                 QStringLiteral("[ ] ") + kSynth}));
  sender_.seen = {{kLooper, true, true}, {kSynth, false, false}};
  QTRY_VERIFY_WITH_TIMEOUT(Lines().contains(QStringLiteral("[x] %1  (connected)").arg(kLooper)), 2000);
  QCOMPARE(sender_.chosen.size(), calls);
  QCOMPARE(OnDisk(), Names{kLooper});

  // Closed, the page stops asking.
  win_->MidiSetupPage()->Close();
  const int looks = sender_.looks;
  QTest::qWait(700);
  QCOMPARE(sender_.looks, looks);
}

void TestClockPorts::withoutSender() {
  win_->Midi().SetClockPorts(nullptr);
  OpenPage();
  QCOMPARE(Lines(), QStringList{QStringLiteral("(MIDI clock out not started)")});
}

QTEST_MAIN(TestClockPorts)
#include "test_clockports.moc"
