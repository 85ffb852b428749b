// SPDX-License-Identifier: GPL-3.0-or-later
// The drums out options: what the settings file holds is shown, every change
// reaches the sender at once and is in the file when it returns, and the
// ports list follows the sender while a chosen port that is away stays
// ticked. The sender is a fake.

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "engine/drumsout/DrumsSender.h"
#include "library/ProgramSettings.h"
#include "ui/main/DrumsOutOptions.h"

using namespace ritmello::ui;
namespace library = ritmello::library;
namespace drumsout = ritmello::drumsout;

namespace {

constexpr const char* kModule = "ALSA: Drum Module MIDI 1";
constexpr const char* kSampler = "JACK: sampler:midi_in";
constexpr const char* kAway = "JACK: studio:drums";

class FakeLink : public DrumsOutLink {
 public:
  void Apply(const drumsout::DrumsOutSettings& s) override { applied.push_back(s); }
  std::vector<drumsout::DrumsPortInfo> Ports() const override { return seen; }
  std::vector<drumsout::DrumsOutSettings> applied;
  std::vector<drumsout::DrumsPortInfo> seen;
};

}  // namespace

class TestDrumsOutOptions : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void showsWhatTheFileHolds();
  void eachChangeIsAppliedAndSaved();
  void portsFollowTheSenderAndAwayPortStaysTicked();

 private:
  template <typename T>
  T* Child(const char* name) const {
    auto* w = widget_->findChild<T*>(QString::fromLatin1(name));
    if (w == nullptr) qFatal("no %s", name);
    return w;
  }
  drumsout::DrumsOutSettings Saved() const {
    library::ProgramSettings fromDisk;
    fromDisk.Load(settings_.Path());
    return drumsout::ReadDrumsOut(fromDisk);
  }
  QStringList Lines() const {
    QStringList out;
    auto* list = Child<QListWidget>("ListDrumsPorts");
    for (int i = 0; i < list->count(); ++i) {
      const QListWidgetItem* item = list->item(i);
      out << ((item->checkState() == Qt::Checked ? "[x] " : "[ ] ") + item->text());
    }
    return out;
  }
  void Make() {
    widget_ = std::make_unique<DrumsOutOptions>(link_, settings_);
    widget_->show();
  }

  QTemporaryDir dir_;
  library::ProgramSettings settings_;
  FakeLink link_;
  std::unique_ptr<DrumsOutOptions> widget_;
};

void TestDrumsOutOptions::init() {
  settings_.Clear();
  settings_.SetPath(dir_.filePath(QStringLiteral("ritmello.conf")).toStdString());
  link_ = FakeLink{};
  link_.seen = {{kModule, false, false}, {kSampler, false, false}};
}

void TestDrumsOutOptions::cleanup() { widget_.reset(); }

void TestDrumsOutOptions::showsWhatTheFileHolds() {
  // Off by default: channel 10, nothing muted, the rest greyed.
  Make();
  QVERIFY(!Child<QCheckBox>("CheckDrumsOut")->isChecked());
  QCOMPARE(Child<QComboBox>("ComboDrumsChannel")->currentText(), QStringLiteral("10"));
  QVERIFY(!Child<QComboBox>("ComboDrumsChannel")->isEnabled());
  QVERIFY(!Child<QCheckBox>("CheckDrumsMute")->isEnabled());
  QVERIFY(link_.applied.empty());  // the program applied the file at start-up

  drumsout::WriteDrumsOut(settings_, {true, 3, true, {kModule}});
  Make();
  QVERIFY(Child<QCheckBox>("CheckDrumsOut")->isChecked());
  QCOMPARE(Child<QComboBox>("ComboDrumsChannel")->currentText(), QStringLiteral("3"));
  QVERIFY(Child<QCheckBox>("CheckDrumsMute")->isChecked());
  QVERIFY(Child<QCheckBox>("CheckDrumsMute")->isEnabled());
  QVERIFY(link_.applied.empty());
}

void TestDrumsOutOptions::eachChangeIsAppliedAndSaved() {
  Make();
  Child<QCheckBox>("CheckDrumsOut")->click();
  QCOMPARE(link_.applied.size(), size_t{1});
  QVERIFY(link_.applied.back().on);
  QVERIFY(Saved().on);
  QVERIFY(Child<QComboBox>("ComboDrumsChannel")->isEnabled());

  // The last and the first channel.
  for (int channel : {16, 1}) {
    Child<QComboBox>("ComboDrumsChannel")->setCurrentIndex(channel - 1);
    QCOMPARE(link_.applied.back().channel, channel);
    QCOMPARE(Saved().channel, channel);
  }
  Child<QCheckBox>("CheckDrumsMute")->click();
  QVERIFY(link_.applied.back().mute);
  QVERIFY(Saved().mute);

  // Off again: the choices stay (and come back with it).
  Child<QCheckBox>("CheckDrumsOut")->click();
  const drumsout::DrumsOutSettings off = Saved();
  QVERIFY(!off.on);
  QCOMPARE(off.channel, 1);
  QVERIFY(off.mute);
  QCOMPARE(link_.applied.back(), off);
}

void TestDrumsOutOptions::portsFollowTheSenderAndAwayPortStaysTicked() {
  drumsout::WriteDrumsOut(settings_, {true, 10, false, {kAway}});
  Make();
  QCOMPARE(Lines(), (QStringList{QString("[ ] ") + kModule, QString("[ ] ") + kSampler,
                                 QString("[x] ") + kAway + "  (not connected)"}));
  // Ticking a port chooses it, for the sender and in the file.
  auto* list = Child<QListWidget>("ListDrumsPorts");
  list->item(1)->setCheckState(Qt::Checked);
  QCOMPARE(link_.applied.back().ports, (std::vector<std::string>{kAway, kSampler}));
  QCOMPARE(Saved().ports, (std::vector<std::string>{kAway, kSampler}));
  // The sender connects it and the module goes away: the list follows at
  // its next look.
  link_.seen = {{kSampler, true, true}};
  QTRY_COMPARE_WITH_TIMEOUT(Lines(), (QStringList{QString("[x] ") + kSampler, QString("[x] ") + kAway + "  (not connected)"}),
                            3000);
  // Unticking the away port drops it from the list.
  list->item(1)->setCheckState(Qt::Unchecked);
  QCOMPARE(Saved().ports, (std::vector<std::string>{kSampler}));
  QCOMPARE(Lines(), (QStringList{QString("[x] ") + kSampler}));
}

QTEST_MAIN(TestDrumsOutOptions)
#include "test_drumsoutoptions.moc"
