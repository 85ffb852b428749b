// SPDX-License-Identifier: GPL-3.0-or-later
// Set lists on the main window: the editor (add, drag, keys, undo, saved at
// once), song steps by Left / Right and pedal while stopped and playing,
// NOW / NEXT, the chart's pages kept apart from song steps, COUNT-IN on the
// stage display, and the set list and song the program reopens on. Data
// and settings live in folders of the test's own.

#include <QComboBox>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>

#include "FakeBackend.h"
#include "engine/player/PlayerState.h"
#include "library/ProgramSettings.h"
#include "library/Selection.h"
#include "library/Songs.h"
#include "library/StyleCatalogue.h"
#include "library/UserBanks.h"
#include "ui/main/AppGlobals.h"
#include "ui/main/MainW.h"
#include "ui/main/SetListPanel.h"
#include "ui/main/SongBook.h"
#include "ui/main/SongStrip.h"
#include "ui/main/StageTexts.h"

using namespace ritmello::ui;
using ritmello::engine::PlayerState;
using ritmello::ui::test::FakeBackend;
namespace library = ritmello::library;
namespace midi = ritmello::midi;

class TestSetLists : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase();
  void init();
  void cleanup();

  void editorAddsReordersAndUndoes();
  void editorFieldsSaveAtOnce();
  void reorderingKeepsTheSongOnStage();
  void stepsWhileStoppedLoadEverythingAtOnce();
  void stepsWhilePlayingTurnTheChartWithTheStyle();
  void missingStyleIsMarkedAndTheSetGoesOn();
  void chartPagesAreNotSongSteps();
  void reopensOnTheListAndSongWhereItClosed();
  void countInShowsItselfNotTheSection();
  void noListChosenStepsTheBanks();

 private:
  void MakeWindow() {
    win_ = std::make_unique<FormMain>(*backend_);
    win_->resize(1280, 800);
    win_->show();
    QVERIFY(QTest::qWaitForWindowExposed(win_.get()));
  }
  static library::Song SongOf(const std::string& name, int family, int index, int tempo) {
    library::Song s;
    s.name = name;
    s.style.family = family;
    s.style.index = index;
    s.tempo = tempo;
    return s;
  }
  // A three-song list written before the window opens.
  void WriteGig() {
    library::SetList gig{"Gig", {}, ""};
    gig.songs.push_back(SongOf("Autumn leaves", 2, 0, 132));
    gig.songs.push_back(SongOf("Take five", 3, 1, 170));
    gig.songs[1].start = library::SongStart::Variation;
    gig.songs[1].levelDb = -3;
    gig.songs[1].intro = library::SongIntro::Twice;
    gig.songs[1].countIn = {2, true};
    gig.songs[1].tempoLock = true;
    gig.songs[1].chart = chart_.toStdString();
    gig.songs.push_back(SongOf("Hey Jude", 1, 2, 74));
    std::string reason;
    QVERIFY2(library::SaveSetList(library::DefaultSetListFolder(), gig, &reason), reason.c_str());
  }
  QListWidget* Songs() const { return win_->SetListEditor()->findChild<QListWidget*>("ListSongs"); }

  QTemporaryDir home_;
  QString chart_;
  std::unique_ptr<FakeBackend> backend_;
  std::unique_ptr<FormMain> win_;
};

void TestSetLists::initTestCase() {
  QVERIFY(home_.isValid());
  qputenv("HOME", home_.path().toUtf8());
  qputenv("XDG_DATA_HOME", (home_.path() + "/data").toUtf8());
  library::LoadCatalogue();
  chart_ = home_.path() + "/take five.txt";
  std::ofstream(chart_.toStdString()) << std::string(4000, 'x');
}

void TestSetLists::init() {
  ritmello::engine::ResetPlayerState();
  for (int b = 0; b < library::kUserBankCount; ++b) library::EmptyUserBank(b);
  library::SelectedBank = 0;
  library::SelectedUserSlot = -1;
  ConfirmExit = false;
  std::filesystem::remove_all(library::DefaultSetListFolder());
  library::Settings().Load(std::filesystem::path(home_.path().toStdString()) / "ritmello.conf");
  library::Settings().Clear();
  library::Settings().Save();
  backend_ = std::make_unique<FakeBackend>();
}

void TestSetLists::cleanup() {
  win_.reset();
  backend_.reset();
}

void TestSetLists::editorAddsReordersAndUndoes() {
  MakeWindow();
  SongBook& book = win_->Songs();
  book.NewList("First set");
  PlayerState.CurBank = 4;
  PlayerState.CurStyle = 2;
  PlayerState.Bpm = 96;
  win_->OpenSetLists();
  SetListPanel* panel = win_->SetListEditor();
  QVERIFY(panel->isVisible());
  QCOMPARE(panel->ShownList(), 0);
  // Insert adds the style playing, "+ Add" the style picked.
  QTest::keyClick(Songs(), Qt::Key_Insert);
  panel->findChild<QComboBox*>("ComboSongBank")->setCurrentIndex(1);
  panel->AddPick();
  QCOMPARE(Songs()->count(), 2);
  const auto& songs = [&] { return book.Lists()[0].songs; };
  QCOMPARE(songs()[0].tempo, 96);
  QCOMPARE(songs()[0].style.family, 4);
  QCOMPARE(songs()[1].style.family, 1);
  // Ctrl+Up moves the selected song up; a drop moves it as the list did.
  Songs()->setCurrentRow(1);
  QTest::keyClick(Songs(), Qt::Key_Up, Qt::ControlModifier);
  QCOMPARE(songs()[0].style.family, 1);
  QCOMPARE(Songs()->currentRow(), 0);
  Songs()->model()->moveRow(QModelIndex(), 0, QModelIndex(), 2);  // as a drop to the end
  QCOMPARE(songs()[0].style.family, 4);
  QCOMPARE(songs()[1].style.family, 1);
  // Duplicate, remove, and undo of the last change only.
  Songs()->setCurrentRow(0);
  QTest::keyClick(Songs(), Qt::Key_D, Qt::ControlModifier);
  QCOMPARE(songs().size(), 3u);
  QTest::keyClick(Songs(), Qt::Key_Delete);
  QCOMPARE(songs().size(), 2u);
  QTest::keyClick(Songs(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(songs().size(), 3u);
  QVERIFY(!book.CanUndo());
  // Every change is on disk: a fresh read finds the list as shown.
  const library::SetListFolderLoad disk = library::LoadSetLists(library::DefaultSetListFolder());
  QCOMPARE(disk.lists.size(), 1u);
  QVERIFY(disk.lists[0].songs == songs());
  // The space bar typed in the editor does not start the player.
  backend_->calls.clear();
  QTest::keyClick(Songs(), Qt::Key_Space);
  QVERIFY(!backend_->calls.contains("StartStyle"));
  QTest::keyClick(panel, Qt::Key_Escape);
  QVERIFY(!panel->isVisible());
}

void TestSetLists::editorFieldsSaveAtOnce() {
  WriteGig();
  MakeWindow();
  win_->OpenSetLists();
  SetListPanel* panel = win_->SetListEditor();
  Songs()->setCurrentRow(2);
  auto* tempo = panel->findChild<QSpinBox*>("SpinSongTempo");
  auto* level = panel->findChild<QSpinBox*>("SpinSongLevel");
  QCOMPARE(tempo->value(), 74);
  tempo->setValue(80);
  level->setValue(-20);  // held at the limit by the field
  emit tempo->editingFinished();
  emit level->editingFinished();
  const library::SetListFolderLoad disk = library::LoadSetLists(library::DefaultSetListFolder());
  QCOMPARE(disk.lists[0].songs[2].tempo, 80);
  QCOMPARE(disk.lists[0].songs[2].levelDb, -12);
  // The lowest step of the tempo field is the style's own tempo.
  tempo->setValue(tempo->minimum());
  emit tempo->editingFinished();
  QCOMPARE(win_->Songs().Lists()[0].songs[2].tempo, 0);
}

void TestSetLists::reorderingKeepsTheSongOnStage() {
  WriteGig();
  MakeWindow();
  SongBook& book = win_->Songs();
  book.Choose(0, 1);  // "Take five" on stage
  struct Case {
    int from, to;
  };
  // Moves of the song on stage, and of others across it, before and after.
  for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{0, 2}, Case{2, 1}, Case{1, 2}}) {
    QVERIFY(book.MoveSong(0, c.from, c.to));
    QCOMPARE(book.CurrentSong()->name, std::string("Take five"));
  }
  // Removing a song before it keeps it; removing it leaves the one after.
  const int at = book.Current();
  QVERIFY(book.RemoveSong(0, at == 0 ? 2 : 0));
  QCOMPARE(book.CurrentSong()->name, std::string("Take five"));
  QVERIFY(book.Undo());
  QCOMPARE(book.CurrentSong()->name, std::string("Take five"));
}

void TestSetLists::stepsWhileStoppedLoadEverythingAtOnce() {
  WriteGig();
  MakeWindow();
  win_->Songs().Choose(0);
  win_->OpenSetLists();
  win_->SetListEditor()->PlayList();
  win_->SetListEditor()->Close();
  backend_->calls.clear();
  QTest::keyClick(win_.get(), Qt::Key_Right);
  QCOMPARE(backend_->calls, (QStringList{"SetCountIn 2 spoken",
                                         "ApplySong 3 1 tempo 170 lock 1 section 1 level -3 intro 2"}));
  QCOMPARE(win_->ExtraFileRequest, chart_);
  QCOMPARE(win_->Strip()->NowText(), QStringLiteral("2/3  Take five"));
  QCOMPARE(win_->Strip()->NextText(), QStringLiteral("Hey Jude"));
  // The pedal steps as the keys do; at the end it stays.
  backend_->calls.clear();
  win_->PerformMidiAction(midi::MidiAction::SetNext);
  win_->PerformMidiAction(midi::MidiAction::SetNext);
  QCOMPARE(backend_->calls, (QStringList{"SetCountIn 0 clicks",
                                         "ApplySong 1 2 tempo 74 lock 0 section 0 level 0 intro 0"}));
  QVERIFY(win_->ExtraFileRequest.isEmpty());  // this song has no chart
  QCOMPARE(win_->Strip()->NextText(), QStringLiteral("— end of the set —"));
  QVERIFY(win_->Strip()->isVisible());
  // Readable from two metres: NEXT no smaller than 22 px, NOW larger.
  QVERIFY2(win_->Strip()->NextPixels() >= 22, qPrintable(QString::number(win_->Strip()->NextPixels())));
  QVERIFY(win_->Strip()->NowPixels() > win_->Strip()->NextPixels());
  QTest::keyClick(win_.get(), Qt::Key_Left);
  QTest::keyClick(win_.get(), Qt::Key_Left);
  QCOMPARE(win_->Songs().Current(), 0);
}

void TestSetLists::stepsWhilePlayingTurnTheChartWithTheStyle() {
  WriteGig();
  MakeWindow();
  win_->Songs().Choose(0);
  backend_->activity = 1;
  win_->ExtraFileRequest = QStringLiteral("/old/chart.pdf");
  backend_->calls.clear();
  win_->PerformMidiAction(midi::MidiAction::SetNext);
  QCOMPARE(backend_->calls.last(), QStringLiteral("ApplySong 3 1 tempo 170 lock 1 section 1 level -3 intro 2"));
  // The old song plays on to its pattern end, with its chart.
  QCOMPARE(win_->ExtraFileRequest, QStringLiteral("/old/chart.pdf"));
  // The player's word that the new style has begun brings the chart.
  win_->MetronomeConfig(false);
  QCOMPARE(win_->ExtraFileRequest, chart_);
}

void TestSetLists::missingStyleIsMarkedAndTheSetGoesOn() {
  library::SetList l{"Broken", {SongOf("Gone", 1, 63, 100), SongOf("Here", 1, 0, 100)}, ""};
  l.songs[0].chart = (home_.path() + "/nothing.pdf").toStdString();
  library::SaveSetList(library::DefaultSetListFolder(), l, nullptr);
  MakeWindow();
  win_->Songs().Choose(0);
  win_->OpenSetLists();
  win_->SetListEditor()->PlayList();
  QVERIFY(!backend_->calls.join(' ').contains("ApplySong 1 63"));
  QVERIFY(win_->Strip()->NowText().contains("[style missing]"));
  QVERIFY(win_->Strip()->NowText().contains("[chart missing]"));
  QVERIFY(Songs()->item(0)->text().contains("[style missing]"));
  win_->SetListEditor()->Close();
  QTest::keyClick(win_.get(), Qt::Key_Right);
  QVERIFY(backend_->calls.last().startsWith("ApplySong 1 0"));
}

void TestSetLists::chartPagesAreNotSongSteps() {
  WriteGig();
  MakeWindow();
  win_->Songs().Choose(0, 1);
  win_->OpenSetLists();
  win_->SetListEditor()->PlayList();
  win_->SetListEditor()->Close();
  // The 75 ms hand-over opens the chart.
  QTRY_VERIFY(win_->ChartShown());
  const int current = win_->Songs().Current();
  backend_->calls.clear();
  QTest::keyClick(win_.get(), Qt::Key_Down);
  win_->PerformMidiAction(midi::MidiAction::ChartNext);
  win_->PerformMidiAction(midi::MidiAction::ChartPrev);
  QCOMPARE(win_->Songs().Current(), current);
  QVERIFY(backend_->calls.isEmpty());
}

void TestSetLists::reopensOnTheListAndSongWhereItClosed() {
  WriteGig();
  library::SetList other{"Another", {SongOf("X", 1, 0, 90)}, ""};
  library::SaveSetList(library::DefaultSetListFolder(), other, nullptr);
  MakeWindow();
  const int gig = win_->Songs().Lists()[0].name == "Gig" ? 0 : 1;
  win_->Songs().Choose(gig);
  win_->OpenSetLists();
  win_->SetListEditor()->PlayList();
  win_->SetListEditor()->Close();
  QTest::keyClick(win_.get(), Qt::Key_Right);
  QTest::keyClick(win_.get(), Qt::Key_Right);
  win_.reset();

  backend_->calls.clear();
  library::Settings().Load(library::Settings().Path());
  MakeWindow();
  QCOMPARE(win_->Songs().Lists()[win_->Songs().Chosen()].name, std::string("Gig"));
  QCOMPARE(win_->Songs().Current(), 2);
  QVERIFY(backend_->calls.last().startsWith("ApplySong 1 2 tempo 74"));
  QCOMPARE(win_->Strip()->NowText(), QStringLiteral("3/3  Hey Jude"));
}

void TestSetLists::countInShowsItselfNotTheSection() {
  struct Case {
    int countInBeat;
    int beatsInBar;
    std::string beat;
  };
  for (const Case& c : {Case{1, 4, "1"}, Case{4, 4, "4"}, Case{5, 4, "1"}, Case{6, 3, "3"}}) {
    StageInput in;
    in.playing = true;
    in.channelOn[0] = true;
    in.introRequest = true;
    in.countInBeat = c.countInBeat;
    in.beatsInBar = c.beatsInBar;
    const StageTexts t = StageTextsFor(in);
    QCOMPARE(t.section, std::string("COUNT-IN"));
    QCOMPARE(t.beat, c.beat);
    QVERIFY(t.waiting.empty());
  }
}

void TestSetLists::noListChosenStepsTheBanks() {
  WriteGig();
  MakeWindow();
  QCOMPARE(win_->Songs().Chosen(), -1);
  library::UserBanks[0].Slots[4].Family = 2;
  library::UserBanks[0].Slots[4].Index = 3;
  library::UserBanks[0].Slots[1].Family = 4;
  library::UserBanks[0].Slots[1].Index = 5;
  backend_->calls.clear();
  QTest::keyClick(win_.get(), Qt::Key_Right);
  QTest::keyClick(win_.get(), Qt::Key_Right);
  // Slot 5 is in the first row of tiles, beside slot 1; slot 2 is below.
  QCOMPARE(backend_->calls, (QStringList{"ApplyStyle 2 3", "ApplyStyle 4 5"}));
  QVERIFY(!win_->Strip()->isVisible());
}

QTEST_MAIN(TestSetLists)
#include "test_setlists.moc"
