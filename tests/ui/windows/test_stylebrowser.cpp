// SPDX-License-Identifier: GPL-3.0-or-later
// The style browser: opening it from the bank buttons and the style name,
// its pages and texts, picking, storing into user slots and renaming.
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>
#include <memory>

#include "WindowsTestSupport.h"
#include "library/FixedText.h"
#include "services/lang/UnitLang.h"
#include "ui/windows/BigDisplay.h"

using namespace ritmello;
using namespace ritmello::ui;
using namespace ritmello::ui::test;

namespace {

// Bank numbers for the first two user banks as BankButtonPressed takes them. The tests show that
// kUser1 works on user bank 0 and kUser2 on user bank 1, for example a save after pressing kUser2
// lands in bank file 1.
constexpr int kUser1 = 255;
constexpr int kUser2 = 256;

// Returns an empty array when the file cannot be opened, so a missing bank file compares like an
// empty one.
QByteArray ReadBankFile(int bank) {
  QFile f(QString::fromStdString(library::UserBankFilePaths[bank].string()));
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The decode result is not checked, so a missing or short file gives whatever fromFile holds after
// the attempt.
library::UserBankSlot SlotInFile(int bank, int slot) {
  const QByteArray bytes = ReadBankFile(bank);
  library::UserBank fromFile;
  library::DecodeUserBank(
      std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), bytes.size()), fromFile);
  return fromFile.Slots[slot];
}

}  // namespace

class TestStyleBrowser : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QTemporaryDir> dir_;
  FakeLink link_;
  FakeSink sink_;
  // Built anew in init and destroyed in cleanup, so each test starts with the form hidden and on
  // no bank.
  std::unique_ptr<FormDisplay> form_;

  // These helpers find children by object name and dereference the result directly. Tiles are
  // numbered from 1 to 8 on each page.
  QFrame* Panel(int i) { return form_->findChild<QFrame*>(QStringLiteral("Panel%1").arg(i)); }
  QLabel* Label(const QString& name) { return form_->findChild<QLabel*>(name); }
  QString StyleText(int i) { return Label(QStringLiteral("LabelStyle%1").arg(i))->text(); }
  QString InfoText(int i) { return Label(QStringLiteral("LabelInfo%1").arg(i))->text(); }
  QWidget* Gray() { return form_->findChild<QWidget*>(QStringLiteral("rectanglegray")); }
  QLineEdit* Edit() { return form_->findChild<QLineEdit*>(QStringLiteral("EditRename")); }
  QWidget* RenameBar() { return form_->findChild<QWidget*>(QStringLiteral("PanelRename")); }
  void Click(int tile, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(Panel(tile), button);
  }

 private slots:
  // Order matters here. Program state is reset into a fresh temporary folder, and the sink is
  // registered before the form exists, so anything the form reports while it is built reaches this
  // test's sink. 395x636 is the size at which the entry fonts are 18 and 14 px.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    ResetProgramState(*dir_);
    link_ = FakeLink();
    sink_ = FakeSink();
    library::SetMessageSink(&sink_);
    form_ = std::make_unique<FormDisplay>(link_);
    form_->resize(395, 636);
  }

  // The form goes first, while the sink is still registered. Then the sink is cleared so the
  // library keeps no pointer into this test object.
  void cleanup() {
    form_.reset();
    library::SetMessageSink(nullptr);
  }

  // ---- Opening from the main window ----------------------------------------

  void sameBankTwiceKeepsThePage() {
    // Pages hold eight styles, so tile 1 of page 3 is index (3-1)*8 + 0 = 16, shown as "2-16".
    // Pressing the same bank again must not reset the page.
    form_->BankButtonPressed(2, Qt::LeftButton);
    QCOMPARE(int(library::BrowserPage), 1);
    form_->LabelPageMouseDown(3);
    form_->BankButtonPressed(2, Qt::LeftButton);
    QVERIFY(form_->isVisible());
    QCOMPARE(int(library::BrowserPage), 3);
    QCOMPARE(StyleText(1), QStringLiteral("2-16"));
  }

  // A different bank starts again at page 1, so tile 1 shows "3-0".
  void anotherBankOpensAtPageOne() {
    form_->BankButtonPressed(2, Qt::LeftButton);
    form_->LabelPageMouseDown(3);
    form_->BankButtonPressed(3, Qt::LeftButton);
    QCOMPARE(int(library::SelectedBank), 3);
    QCOMPARE(int(library::BrowserPage), 1);
    QCOMPARE(StyleText(1), QStringLiteral("3-0"));
  }

  // A right click on a user bank enters save mode. A left click on the same bank leaves save mode
  // but keeps the page, and the hint switches to renaming.
  void rightClickOnUserBankThenLeftClick() {
    form_->BankButtonPressed(kUser2, Qt::RightButton);
    QVERIFY(library::BrowserSaveMode);
    QCOMPARE(Label("LabelUserSave")->text(), QStringLiteral("SAVE in User Location"));
    form_->LabelPageMouseDown(2);
    form_->BankButtonPressed(kUser2, Qt::LeftButton);
    QVERIFY(!library::BrowserSaveMode);
    QCOMPARE(int(library::BrowserPage), 2);
    QCOMPARE(Label("LabelUserSave")->text(), QStringLiteral("RIGHT CLICK to Rename"));
    QVERIFY(form_->isVisible());
  }

  // Family banks cannot be saved into, so a right click opens them in normal mode. The hint line
  // stays hidden after a timer tick.
  void rightClickOnFamilyOpensNormalMode() {
    form_->BankButtonPressed(4, Qt::RightButton);
    QVERIFY(!library::BrowserSaveMode);
    QCOMPARE(int(library::SelectedBank), 4);
    QVERIFY(!form_->BrowserShowsUserBank());
    form_->Timer1Timer();
    QVERIFY(!Label("LabelUserSave")->isVisible());
  }

  // The hint is visible on both ticks, so on user banks outside save mode it does not blink.
  void hintLineShowsOnUserBanks() {
    form_->BankButtonPressed(kUser1, Qt::LeftButton);
    QVERIFY(form_->BrowserShowsUserBank());
    for (int tick = 0; tick < 2; ++tick) {
      form_->Timer1Timer();
      QVERIFY(Label("LabelUserSave")->isVisible());
    }
  }

  // The grey highlight is placed at the tile's top-left mapped into form coordinates. Leaving the
  // tile hides it.
  void hoverHighlightsTheTileUnderTheMouse() {
    form_->BankButtonPressed(2, Qt::LeftButton);
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QCoreApplication::sendEvent(Panel(6), &enter);
    QVERIFY(Gray()->isVisible());
    QCOMPARE(Gray()->geometry().topLeft(), Panel(6)->mapTo(form_.get(), QPoint(0, 0)));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(Panel(6), &leave);
    QVERIFY(!Gray()->isVisible());
  }

  // A long tap on a family bank leaves the form hidden; on a user bank it opens save mode.
  void longTapOpensSaveModeOnUserBanksOnly() {
    form_->BankLongTap(4);
    QVERIFY(!library::BrowserSaveMode);
    QVERIFY(!form_->isVisible());
    form_->BankLongTap(kUser1);
    QVERIFY(library::BrowserSaveMode);
    QVERIFY(form_->isVisible());
  }

  // The page is curStyle/8 + 1 and the tile is curStyle%8 + 1. For example, 18 gives page 3, tile
  // 3, and 15 gives page 2, tile 8.
  void styleNameOpensAtTheCurrentStyle_data() {
    QTest::addColumn<int>("curStyle");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("tile");
    QTest::newRow("19th style") << 18 << 3 << 3;
    QTest::newRow("18th style") << 17 << 3 << 2;
    QTest::newRow("first style") << 0 << 1 << 1;
    QTest::newRow("last of a page") << 15 << 2 << 8;
  }
  void styleNameOpensAtTheCurrentStyle() {
    QFETCH(int, curStyle);
    QFETCH(int, page);
    QFETCH(int, tile);
    // Save mode is set first to show that opening at the current style clears it.
    library::BrowserSaveMode = true;
    engine::PlayerState.CurBank = 5;
    engine::PlayerState.CurStyle = curStyle;
    form_->OpenAtCurrentStyle();
    QCOMPARE(int(library::SelectedBank), 5);
    QCOMPARE(int(library::BrowserPage), page);
    QVERIFY(!library::BrowserSaveMode);
    QVERIFY(Gray()->isVisible());
    // The highlight covers the whole tile, not just its corner.
    QCOMPARE(Gray()->geometry(), QRect(Panel(tile)->mapTo(form_.get(), QPoint(0, 0)),
                                       Panel(tile)->size()));
  }

  // The browser is already open on a user bank in save mode. Opening at the current style switches
  // it to bank 5, page 3, with the Pg.3 label in bold. Because save mode is left, the click loads
  // the style instead of storing into it.
  void styleNameRedrawsAnOpenBrowser() {
    PutSlot(0, 0, 2, 3, 90);
    form_->BankButtonPressed(kUser1, Qt::RightButton);
    engine::PlayerState.CurBank = 5;
    engine::PlayerState.CurStyle = 18;
    form_->OpenAtCurrentStyle();
    QVERIFY(form_->isVisible());
    QCOMPARE(StyleText(3), QStringLiteral("5-18"));
    QCOMPARE(Label("LabelPage3")->text(), QStringLiteral("Pg.3"));
    QVERIFY(Label("LabelPage3")->font().bold());
    // The tile shown is the style a click loads.
    Click(3);
    QCOMPARE(link_.applied.size(), size_t(1));
    QCOMPARE(link_.applied[0].bank, 5);
    QCOMPARE(link_.applied[0].index, 18);
  }

  // ---- Pages and texts -------------------------------------------------------

  void familyOf39StylesFillsFivePages() {
    // 39 styles are four full pages plus seven, so page 5 holds indices 32 to 38 on tiles 1 to 7.
    // Tile 8 and all of page 6 stay disabled, and clicking a disabled tile neither loads nor
    // closes. Pg.5 is reached by switching to the second label group, whose second label is Pg.5.
    form_->BankButtonPressed(4, Qt::LeftButton);
    form_->LabelPageSwMouseDown();
    form_->LabelPageMouseDown(2);  // Pg.5
    QCOMPARE(int(library::BrowserPage), 5);
    QCOMPARE(StyleText(7), QStringLiteral("4-38"));
    QVERIFY(Panel(7)->isEnabled());
    QVERIFY(!Panel(8)->isEnabled());
    form_->LabelPageMouseDown(3);  // Pg.6
    for (int i = 1; i <= 8; ++i) QVERIFY2(!Panel(i)->isEnabled(), qPrintable(QString::number(i)));
    Click(1);
    QVERIFY(link_.applied.empty());
    QVERIFY(form_->isVisible());
  }

  // Next only relabels the three page labels to Pg.4 to Pg.6. BrowserPage stays 2, and no label is
  // marked because the current page is not among them. Prev brings back the first group, where
  // page 2 is underlined.
  void nextSwitchesLabelsWithoutChangingTiles() {
    form_->BankButtonPressed(4, Qt::LeftButton);
    form_->LabelPageMouseDown(2);
    QVERIFY(Label("LabelPage2")->font().bold());
    form_->LabelPageSwMouseDown();
    QCOMPARE(Label("LabelPage1")->text(), QStringLiteral("Pg.4"));
    QCOMPARE(Label("LabelPage3")->text(), QStringLiteral("Pg.6"));
    QCOMPARE(Label("LabelPageSw")->text(), QStringLiteral("< Prev "));
    for (const char* n : {"LabelPage1", "LabelPage2", "LabelPage3"}) {
      QVERIFY2(!Label(n)->font().bold() && !Label(n)->font().underline(), n);
    }
    QCOMPARE(StyleText(1), QStringLiteral("4-8"));
    QCOMPARE(int(library::BrowserPage), 2);
    form_->LabelPageSwMouseDown();
    QCOMPARE(Label("LabelPageSw")->text(), QStringLiteral("Next >"));
    QVERIFY(Label("LabelPage2")->font().underline());
  }

  // Setting the page directly and reshowing makes show pick the group from the page. Pages 4 to 6
  // form group 1, so Pg.5 is the second label and bold.
  void reopeningOnPageFiveShowsTheSecondGroup() {
    form_->BankButtonPressed(4, Qt::LeftButton);
    library::BrowserPage = 5;
    form_->hide();
    form_->show();
    QCOMPARE(int(form_->BrowserPageGroup()), 1);
    QCOMPARE(Label("LabelPage2")->text(), QStringLiteral("Pg.5"));
    QVERIFY(Label("LabelPage2")->font().bold());
  }

  // User rows use the slots filled in infoLineTexts. Slot n is tile n+1, muted parts are listed by
  // name, and an extra file shows only its file name after "..". Slot 3 is left unfilled, so it
  // reads "User empty" with tempo 120 and its tile is disabled. A tempo of INT_MAX is shown as
  // 300.
  void infoLineTexts_data() {
    QTest::addColumn<int>("bank");
    QTest::addColumn<int>("tile");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("info");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("family entry") << 1 << 4 << "1-3" << "Tempo : 83 - Bank :1 - Time : 3/4" << true;
    QTest::newRow("family, last tile of the page") << 1 << 8 << "1-7" << "Tempo : 87 - Bank :1 - Time : 3/4" << true;
    QTest::newRow("user slot with parts off and a file")
        << kUser1 << 2 << "Song" << "Tempo : 96 - BD HAT  ..chart.pdf" << true;
    QTest::newRow("user slot without parts or file")
        << kUser1 << 3 << "Plain" << "Tempo : 101 -  .." << true;
    QTest::newRow("emptied user slot") << kUser1 << 4 << "User empty" << "Tempo : 120 -  .." << false;
    QTest::newRow("slot tempo past the range shows its limit")
        << kUser1 << 5 << "Fast" << "Tempo : 300 -  .." << true;
  }
  void infoLineTexts() {
    QFETCH(int, bank);
    QFETCH(int, tile);
    QFETCH(QString, name);
    QFETCH(QString, info);
    QFETCH(bool, enabled);
    // PutSlot takes user bank, slot, family, style index, tempo, muted parts, extra file and name,
    // as the loaded values in pickingAUserSlotLoadsItsTempoAndDrumParts confirm.
    PutSlot(0, 1, 2, 5, 96, {0, 3}, "/home/me/charts/chart.pdf", "Song");
    PutSlot(0, 2, 2, 6, 101, {}, "", "Plain");
    PutSlot(0, 4, 2, 6, 2147483647, {}, "", "Fast");
    form_->BankButtonPressed(bank, Qt::LeftButton);
    QCOMPARE(StyleText(tile), name);
    QCOMPARE(InfoText(tile), info);
    QCOMPARE(Panel(tile)->isEnabled(), enabled);
  }

  // Page 2 of family 1 maps to indices 8 to 15, none of which exists.
  void familyWithoutStylesAtAPosition() {
    // Family 1 holds 8 styles; page 2 is all positions without a style.
    form_->BankButtonPressed(1, Qt::LeftButton);
    form_->LabelPageMouseDown(2);
    QCOMPARE(StyleText(1), QStringLiteral("empty"));
    QVERIFY(!Panel(1)->isEnabled());
  }

  // ---- Picking ---------------------------------------------------------------

  void pickingAFamilyStyleLoadsItAndHides() {
    // A stale user slot is preset to show that loading a family style clears it to -1. Page 2,
    // tile 3 is index 8 + 2 = 10, and slot.bank -1 marks the load as coming from no user slot.
    library::SelectedUserSlot = 7;
    form_->BankButtonPressed(2, Qt::LeftButton);
    form_->LabelPageMouseDown(2);
    Click(3);
    QCOMPARE(link_.applied.size(), size_t(1));
    QCOMPARE(link_.applied[0].bank, 2);
    QCOMPARE(link_.applied[0].index, 10);
    QCOMPARE(link_.applied[0].slot.bank, -1);
    QCOMPARE(int(library::SelectedUserSlot), -1);
    QVERIFY(!form_->isVisible());
    QVERIFY(link_.activations > 0);
  }

  // Slot 9 is on page 2, tile 2 (9 = 8 + 1). Besides the style, the load carries the slot's tempo
  // and its muted parts.
  void pickingAUserSlotLoadsItsTempoAndDrumParts() {
    PutSlot(0, 9, 3, 4, 96, {0, 3}, "/x/chart.pdf");
    form_->BankButtonPressed(kUser1, Qt::LeftButton);
    form_->LabelPageMouseDown(2);
    Click(2);
    QCOMPARE(link_.applied.size(), size_t(1));
    const AppliedStyle& a = link_.applied[0];
    QCOMPARE(a.bank, 3);
    QCOMPARE(a.index, 4);
    QCOMPARE(a.slot.bank, 0);
    QCOMPARE(a.slot.slot, 9);
    QCOMPARE(a.slot.tempo, 96);
    QVERIFY(a.slot.partMuted[0] && a.slot.partMuted[3] && !a.slot.partMuted[1]);
    QCOMPARE(int(library::SelectedUserSlot), 9);
    QVERIFY(!form_->isVisible());
  }

  // Renaming exists only for user slots, so a right click on a family tile changes nothing and
  // keeps keys flowing to the main window.
  void secondaryClickOnAFamilyTileDoesNothing() {
    form_->BankButtonPressed(2, Qt::LeftButton);
    Click(1, Qt::RightButton);
    QVERIFY(link_.applied.empty());
    QVERIFY(!RenameBar()->isVisible());
    QVERIFY(!link_.keySkip);
    QVERIFY(form_->isVisible());
    QCOMPARE(int(library::SelectedUserSlot), -1);
  }

  // ---- Save mode -------------------------------------------------------------

  void setCurrentStyle() {
    // Not a check in itself: it sets the player state that a save stores, namely family 2, style
    // 5, 133 bpm, part 1 muted and an extra file.
    engine::PlayerState.CurBank = 2;
    engine::PlayerState.CurStyle = 5;
    engine::PlayerState.Bpm = 133;
    engine::PlayerState.PartMuted[1] = true;
    link_.extraFile = u"/home/me/song.png";
  }

  // Pressing kUser2 targets user bank 1, and tile 3 is slot 2. An empty slot is written without
  // asking. The browser stays open, leaves save mode and shows the stored entry, and the whole
  // bank file is written.
  void saveIntoAnEmptySlotWritesTheBankAndStaysOpen() {
    setCurrentStyle();
    form_->BankButtonPressed(kUser2, Qt::RightButton);
    Click(3);
    QVERIFY(sink_.questions.isEmpty());
    QVERIFY(form_->isVisible());
    QVERIFY(!library::BrowserSaveMode);
    QVERIFY(link_.applied.empty());
    QCOMPARE(int(library::SelectedUserSlot), 2);
    QCOMPARE(StyleText(3), QStringLiteral("2-5"));
    QCOMPARE(InfoText(3), QStringLiteral("Tempo : 133 - SN  ..song.png"));
    QCOMPARE(Label("LabelUserSave")->text(), QStringLiteral("RIGHT CLICK to Rename"));
    QCOMPARE(ReadBankFile(1).size(), library::kUserBankFileSize);
    const library::UserBankSlot s = SlotInFile(1, 2);
    QCOMPARE(int(s.Family), 2);
    QCOMPARE(int(s.Index), 5);
    QCOMPARE(s.Tempo, 133);
    QCOMPARE(int(s.PartMuted[1]), 1);
    QVERIFY(library::TextEquals(s.ExtraFile, std::string_view("/home/me/song.png")));
  }

  // Slot 4 is empty and would be disabled outside save mode, as infoLineTexts shows. Save mode
  // enables it so it can be stored into.
  void saveModeEnablesEmptySlotsAndBlinksTheNames() {
    form_->BankButtonPressed(kUser1, Qt::RightButton);
    QVERIFY(Panel(5)->isEnabled());
    QLabel* name = Label("LabelStyle5");
    QLabel* exit = Label("LabelExit");
    for (int tick = 0; tick < 3; ++tick) {
      form_->Timer1Timer();
      // "Exit >>>" blinks by its colour and never vanishes; the names
      // vanish in its dim phase.
      QVERIFY(!exit->isHidden());
      // The names are hidden exactly when the exit label's blink property is "dim".
      QCOMPARE(name->isHidden(), exit->property("blink").toString() == "dim");
    }
    QVERIFY(form_->Timer1().isActive());
    QCOMPARE(form_->Timer1().interval(), 400);
  }

  void overwriteQuestion_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("No changes nothing") << false;
    QTest::newRow("Yes stores") << true;
  }
  // Slot 4 (tile 5) is filled and saved first, so the file has a known "before" state. Either
  // answer asks the question once, selects slot 4 and keeps the browser open. Only Yes rewrites
  // the file and leaves save mode.
  void overwriteQuestion() {
    QFETCH(bool, yes);
    PutSlot(0, 4, 3, 1, 90, {}, "", "Mine");
    QVERIFY(library::SaveUserBank(0));
    const QByteArray before = ReadBankFile(0);
    setCurrentStyle();
    sink_.answer = yes;
    form_->BankButtonPressed(kUser1, Qt::RightButton);
    Click(5);
    QCOMPARE(sink_.questions, QStringList{QStringLiteral("Overwrite current USER?")});
    QCOMPARE(int(library::SelectedUserSlot), 4);
    QVERIFY(form_->isVisible());
    QVERIFY(link_.applied.empty());
    if (yes) {
      QVERIFY(!library::BrowserSaveMode);
      QVERIFY(ReadBankFile(0) != before);
      QCOMPARE(StyleText(5), QStringLiteral("2-5"));
    } else {
      QVERIFY(library::BrowserSaveMode);
      QCOMPARE(ReadBankFile(0), before);
      QCOMPARE(StyleText(5), QStringLiteral("Mine"));
    }
  }

  // The question takes its text from the language set just before.
  void overwriteQuestionSpeaksTheInterfaceLanguage() {
    PutSlot(0, 0, 3, 1, 90);
    setCurrentStyle();
    services::SetLanguage("it");
    form_->BankButtonPressed(kUser1, Qt::RightButton);
    Click(1);
    services::TextOverwriteUser.clear();
    QCOMPARE(sink_.questions,
             QStringList{QStringLiteral("Sovrascrivere nella posizione corrente?")});
  }

  // The data folder is set under a path whose parent is a plain file, so the bank file cannot be
  // created. The error goes to the sink, and the browser keeps save mode open so the user can try
  // again.
  void failedSaveKeepsSaveMode() {
    setCurrentStyle();
    // A plain file where the data folder should be: the bank cannot be written.
    QFile blocker(dir_->filePath(QStringLiteral("blocker")));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    library::InitDataFolder(dir_->filePath(QStringLiteral("blocker/sub")).toStdString());
    form_->BankButtonPressed(kUser1, Qt::RightButton);
    Click(1);
    QCOMPARE(sink_.messages, QStringList{QStringLiteral("ERROR :Cannot save users")});
    QVERIFY(library::BrowserSaveMode);
    QVERIFY(form_->isVisible());
  }

  // ---- Renaming --------------------------------------------------------------

  void renameTo128CharactersReachesTheFile() {
    // A right click on a user tile opens the rename bar with the current name and turns keySkip
    // on. The edit accepts at most 128 characters, so 200 typed become 128. Return stores the name
    // into the bank file.
    PutSlot(0, 0, 2, 3, 90, {}, "", "Old name");
    form_->BankButtonPressed(kUser1, Qt::LeftButton);
    Click(1, Qt::RightButton);
    QVERIFY(RenameBar()->isVisible());
    QVERIFY(link_.keySkip);
    QCOMPARE(Edit()->text(), QStringLiteral("Old name"));
    Edit()->clear();
    QTest::keyClicks(Edit(), QString(200, QLatin1Char('x')));
    QCOMPARE(Edit()->text().size(), 128);
    QTest::keyClick(Edit(), Qt::Key_Return);
    QVERIFY(!RenameBar()->isVisible());
    QCOMPARE(StyleText(1), QString(128, QLatin1Char('x')));
    QVERIFY(library::TextEquals(SlotInFile(0, 0).Name, std::string(128, 'x')));
    // Return did not reach the main window; its shortcuts stay off until
    // the window hides.
    QVERIFY(link_.forwardedKeys.empty());
    QVERIFY(link_.keySkip);
    form_->hide();
    QVERIFY(!link_.keySkip);
  }

  // Escape hides the whole browser, not just the bar, and drops the typed text. The bank file was
  // never written, since PutSlot only fills memory. Reopening shows the old name with no bar.
  void escapeWithTheRenameBarOpenRenamesNothing() {
    PutSlot(0, 0, 2, 3, 90, {}, "", "Old name");
    form_->BankButtonPressed(kUser1, Qt::LeftButton);
    Click(1, Qt::RightButton);
    QTest::keyClicks(Edit(), QStringLiteral("New"));
    QTest::keyClick(Edit(), Qt::Key_Escape);
    QVERIFY(!form_->isVisible());
    QVERIFY(!link_.keySkip);
    QVERIFY(library::TextEquals(library::UserBanks[0].Slots[0].Name, std::string_view("Old name")));
    QVERIFY(!QFile::exists(QString::fromStdString(library::UserBankFilePaths[0].string())));
    form_->show();
    QVERIFY(!RenameBar()->isVisible());
    QCOMPARE(StyleText(1), QStringLiteral("Old name"));
  }

  // While the rename bar is open, a left click on another filled tile loads nothing.
  void tileClicksAreIgnoredWhileRenaming() {
    PutSlot(0, 0, 2, 3, 90);
    PutSlot(0, 1, 2, 4, 90);
    form_->BankButtonPressed(kUser1, Qt::LeftButton);
    Click(1, Qt::RightButton);
    Click(2);
    QVERIFY(link_.applied.empty());
    QVERIFY(form_->isVisible());
  }

  // In save mode the rename gesture is ignored, and keys stay with the main window.
  void noRenameInSaveMode() {
    PutSlot(0, 0, 2, 3, 90);
    form_->BankButtonPressed(kUser1, Qt::RightButton);
    form_->PanelGesture(0);
    QVERIFY(!RenameBar()->isVisible());
    QVERIFY(!link_.keySkip);
  }

  // Fonts follow the smaller of the two scale factors. Widening alone keeps 18 and 14 px, while
  // doubling both sides doubles them. A far smaller window stops at 11 and 8 px rather than
  // shrinking in proportion.
  void entryTextsScaleWithTheWindow_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("namePixels");
    QTest::addColumn<int>("infoPixels");
    QTest::newRow("design size") << QSize(395, 636) << 18 << 14;
    QTest::newRow("twice the size") << QSize(790, 1272) << 36 << 28;
    QTest::newRow("only wider") << QSize(790, 636) << 18 << 14;
    QTest::newRow("far smaller") << QSize(100, 100) << 11 << 8;
  }
  void entryTextsScaleWithTheWindow() {
    QFETCH(QSize, size);
    QFETCH(int, namePixels);
    QFETCH(int, infoPixels);
    form_->BankButtonPressed(2, Qt::LeftButton);
    form_->resize(size);
    QCOMPARE(Label("LabelStyle5")->font().pixelSize(), namePixels);
    QCOMPARE(Label("LabelInfo5")->font().pixelSize(), infoPixels);
  }

  // ---- Keys ------------------------------------------------------------------

  void keysButEscapeGoToTheMainWindow() {
    // Every key but Escape is forwarded in order to the main window. Escape hides the browser and
    // is not forwarded.
    form_->BankButtonPressed(2, Qt::LeftButton);
    QTest::keyClick(form_.get(), Qt::Key_Space);
    QTest::keyClick(form_.get(), Qt::Key_4);
    QCOMPARE(link_.forwardedKeys, (std::vector<int>{Qt::Key_Space, Qt::Key_4}));
    QTest::keyClick(form_.get(), Qt::Key_Escape);
    QCOMPARE(link_.forwardedKeys.size(), size_t(2));
    QVERIFY(!form_->isVisible());
  }
};

QTEST_MAIN(TestStyleBrowser)
#include "test_stylebrowser.moc"
