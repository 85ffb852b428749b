// SPDX-License-Identifier: GPL-3.0-or-later
// The drum parts window: the tiles switch the player's record, the timer
// redraws the overlays from it, keys reach the main window.
#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QtTest>
#include <memory>

#include "WindowsTestSupport.h"
#include "library/DisplayTables.h"
#include "ui/windows/DrumEditDisplay.h"

using namespace ritmello;
using namespace ritmello::ui;
using namespace ritmello::ui::test;

// Each test gets a fresh player record, a cleared FakeLink and a new window at 800x484 that is
// already shown.
class TestDrumEdit : public QObject {
  Q_OBJECT

 private:
  FakeLink link_;
  std::unique_ptr<FormEditDrum> form_;

  // Children are found by object name: PanelN is tile N and RectangleN is its overlay; tiles 1..7
  // match part groups 0..6, tile 8 is hold and tile 9 is exit.
  QWidget* Child(const QString& name) { return form_->findChild<QWidget*>(name); }
  QWidget* Panel(int i) { return Child(QStringLiteral("Panel%1").arg(i)); }
  QWidget* Rect(int i) { return Child(QStringLiteral("Rectangle%1").arg(i)); }

 private slots:
  // The player record is reset before the form is built, so the form starts on default switches.
  void init() {
    engine::ResetPlayerState();
    link_ = FakeLink();
    form_ = std::make_unique<FormEditDrum>(link_);
    form_->resize(800, 484);
    form_->show();
  }
  void cleanup() { form_.reset(); }

  // Every group is tried with the left button, and two rows check that the right and middle
  // buttons toggle the same way.
  void groupTilesToggleTheirSwitch_data() {
    QTest::addColumn<int>("tag");
    QTest::addColumn<int>("button");
    for (int tag = 0; tag < 7; ++tag) {
      QTest::addRow("group %d, left", tag) << tag << int(Qt::LeftButton);
    }
    QTest::addRow("group 2, right") << 2 << int(Qt::RightButton);
    QTest::addRow("group 6, middle") << 6 << int(Qt::MiddleButton);
  }
  void groupTilesToggleTheirSwitch() {
    QFETCH(int, tag);
    QFETCH(int, button);
    const auto b = static_cast<Qt::MouseButton>(button);
    // For tag 2 the press goes to Panel3, and only PartMuted[2] of the eight may be set, so group
    // 7 and the others stay clear.
    QTest::mousePress(Panel(tag + 1), b);
    for (int g = 0; g < 8; ++g) QCOMPARE(engine::PlayerState.PartMuted[g].load(), g == tag);
    QVERIFY(Rect(tag + 1)->isVisible());
    // A second press with the same button turns the part back on, and hold stays off throughout.
    QTest::mousePress(Panel(tag + 1), b);
    QVERIFY(!engine::PlayerState.PartMuted[tag]);
    QVERIFY(!Rect(tag + 1)->isVisible());
    QVERIFY(!engine::PlayerState.HoldDrumParts);
  }

  // The fault seen: the grey veil made a switched-off tile lighter than the
  // others, which read as "on". Off must be the darker tile, as drawn, and
  // the part that plays is marked lit.
  void aPartSwitchedOffLooksDarker() {
    QTest::mousePress(Panel(1), Qt::LeftButton);
    // Mean grey value over every pixel of the tile's grab.
    const auto brightness = [](QWidget* tile) {
      const QImage img = tile->grab().toImage();
      double sum = 0;
      for (int y = 0; y < img.height(); ++y) {
        for (int x = 0; x < img.width(); ++x) sum += qGray(img.pixel(x, y));
      }
      return sum / (img.width() * img.height());
    };
    // The off tile must be below 80% of an on tile's brightness; if it fails, the message prints
    // both means.
    QVERIFY2(brightness(Panel(1)) < brightness(Panel(2)) * 0.8,
             qPrintable(QStringLiteral("off %1, on %2").arg(brightness(Panel(1))).arg(brightness(Panel(2)))));
    QCOMPARE(Panel(1)->property("lit").toBool(), false);
    QCOMPARE(Panel(2)->property("lit").toBool(), true);
    QTest::mousePress(Panel(1), Qt::LeftButton);
    QCOMPARE(Panel(1)->property("lit").toBool(), true);
  }

  void drumPartsOffLineFollowsTheTiles() {
    QTest::mousePress(Panel(1), Qt::LeftButton);
    QTest::mousePress(Panel(4), Qt::LeftButton);
    // Tiles 1 and 4 mute groups 0 and 3, which PartGroupText writes as "BD HAT ", each name
    // followed by a space.
    QCOMPARE(library::PartGroupText(engine::PlayerState.PartMuted), std::string("BD HAT "));
  }

  void holdTileTogglesHold() {
    // Hold shows its overlay without muting any group, and the right button turns it off again.
    QTest::mousePress(Panel(8), Qt::LeftButton);
    QVERIFY(engine::PlayerState.HoldDrumParts);
    QVERIFY(Rect(8)->isVisible());
    for (int g = 0; g < 8; ++g) QVERIFY(!engine::PlayerState.PartMuted[g]);
    QTest::mousePress(Panel(8), Qt::RightButton);
    QVERIFY(!engine::PlayerState.HoldDrumParts);
    QVERIFY(!Rect(8)->isVisible());
  }

  void clickTileTogglesTheClickAndTheTimerShowsIt() {
    QTest::mousePress(Child(QStringLiteral("PanelClick")), Qt::LeftButton);
    QVERIFY(engine::PlayerState.ClickOn);
    // Timer1Timer is called directly, so the overlay check does not wait for the real timer.
    form_->Timer1Timer();
    QVERIFY(Child(QStringLiteral("RectangleCLICK"))->isVisible());
    QTest::mousePress(Child(QStringLiteral("PanelClick")), Qt::LeftButton);
    form_->Timer1Timer();
    QVERIFY(!engine::PlayerState.ClickOn);
    QVERIFY(!Child(QStringLiteral("RectangleCLICK"))->isVisible());
  }

  void timerRedrawsSwitchesChangedElsewhere() {
    // A style load from a user slot, for instance, sets the switches.
    engine::PlayerState.PartMuted[5] = true;
    engine::PlayerState.HoldDrumParts = true;
    // A switch written straight into the record is not drawn until the timer runs.
    QVERIFY(!Rect(6)->isVisible());
    form_->Timer1Timer();
    QVERIFY(Rect(6)->isVisible());
    QVERIFY(Rect(8)->isVisible());
    engine::PlayerState.PartMuted[5] = false;
    form_->Timer1Timer();
    QVERIFY(!Rect(6)->isVisible());
    // The timer stays running with a 400 ms interval.
    QVERIFY(form_->Timer1().isActive());
    QCOMPARE(form_->Timer1().interval(), 400);
  }

  void showingDrawsTheCurrentSwitchesAtOnce() {
    form_->hide();
    engine::PlayerState.PartMuted[0] = true;
    // Showing the window draws the current switches without any timer tick.
    form_->show();
    QVERIFY(Rect(1)->isVisible());
  }

  // It blinks by its colour: a label that vanished left an empty button.
  void exitBlinks() {
    QWidget* exit = Child(QStringLiteral("LabelExit"));
    form_->Timer1Timer();
    // The blink property swaps between two values on each tick, so the third tick matches the
    // first, and the label is never hidden.
    const QString first = exit->property("blink").toString();
    form_->Timer1Timer();
    const QString second = exit->property("blink").toString();
    QVERIFY(first != second);
    form_->Timer1Timer();
    QCOMPARE(exit->property("blink").toString(), first);
    QVERIFY(!exit->isHidden());
  }

  void exitPanelHidesAndActivatesTheMainWindow() {
    // The exit tile hides the window and asks the main window to activate exactly once.
    QTest::mousePress(Child(QStringLiteral("Panel9")), Qt::LeftButton);
    QVERIFY(!form_->isVisible());
    QCOMPARE(link_.activations, 1);
  }

  void tileTextsScaleWithTheWindow() {
    // Doubling the window to 1600x968 must give titles of 36 px and descriptions of 28 px.
    form_->resize(1600, 968);
    QCOMPARE(Child(QStringLiteral("LabelTitle1"))->font().pixelSize(), 36);
    QCOMPARE(Child(QStringLiteral("LabelDesc8"))->font().pixelSize(), 28);
  }

  void keysButEscapeGoToTheMainWindow() {
    // Space and Plus reach the main window in order; Escape is not forwarded and hides the window
    // instead.
    QTest::keyClick(form_.get(), Qt::Key_Space);
    QTest::keyClick(form_.get(), Qt::Key_Plus);
    QCOMPARE(link_.forwardedKeys, (std::vector<int>{Qt::Key_Space, Qt::Key_Plus}));
    QTest::keyClick(form_.get(), Qt::Key_Escape);
    QCOMPARE(link_.forwardedKeys.size(), size_t(2));
    QVERIFY(!form_->isVisible());
  }
};

QTEST_MAIN(TestDrumEdit)
#include "test_drumedit.moc"
