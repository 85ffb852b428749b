// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's side of the set lists: the editor over the window, the
// song steps from keys and pedals, the song a step loads, NOW / NEXT over
// the stage display, the chart's pages, and the set list and song the
// program reopens on.
#include <QFileDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollBar>
#include <QStandardPaths>

#include "engine/player/PlayerState.h"
#include "library/FixedText.h"
#include "library/ProgramSettings.h"
#include "library/Selection.h"
#include "library/StyleCatalogue.h"
#include "library/UserBanks.h"
#include "services/log/DiagnosticLog.h"
#include "ui/main/ExtraFilePanel.h"
#include "ui/main/FlowGrid.h"
#include "ui/main/MainW.h"
#include "ui/main/MidiLink.h"
#include "ui/main/OptionsPanel.h"
#include "ui/main/SetListPanel.h"
#include "ui/main/SongBook.h"
#include "ui/main/SongStrip.h"
#include "ui/main/StageDisplay.h"
#include "ui_MainW.h"

namespace ritmello::ui {

using engine::PlayerState;

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Narrower windows have no room for the caption bar's "Set lists".
constexpr int kSetListsButtonWidth = 700;

}  // namespace

void FormMain::BuildSongs() {
  songBook_ = std::make_unique<SongBook>();
  songBook_->Load(library::DefaultSetListFolder());
  for (const std::string& note : songBook_->Notes()) LogTagged("SetList", note);

  SetListHost host;
  host.playingSong = [this] {
    library::Song s;
    const int family = PlayerState.CurBank.load();
    const int index = PlayerState.CurStyle.load();
    const int bank = library::SelectedBank.load();
    const int slot = library::SelectedUserSlot.load();
    if (library::IsUserBankNumber(bank) && slot >= 0) {
      s.style.userSlot = true;
      s.style.bank = library::UserBankOfNumber(bank);
      s.style.slot = slot;
      s.style.name = library::ToUtf8(library::ReadUserSlot(s.style.bank, slot).Name);
    } else {
      s.style.family = family;
      s.style.index = index;
      s.style.name = library::ToUtf8(library::CatalogueEntry(family, index).Name);
    }
    s.name = s.style.name;
    s.tempo = static_cast<int>(PlayerState.Bpm.load());
    s.tempoLock = PlayerState.TempoLock.load();
    s.start = PlayerState.MainSection.load() != 0 ? library::SongStart::Variation : library::SongStart::Standard;
    if (library::IsChartFileName(ExtraFileRequest.toStdString())) s.chart = ExtraFileRequest.toStdString();
    return s;
  };
  host.stageChanged = [this] { SongChosen(); };
  host.chooseOpen = [this](const QString& title, const QString& filter) {
    return QFileDialog::getOpenFileName(this, title, QString(), filter);
  };
  host.chooseSave = [this](const QString& title, const QString& name) {
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileDialog::getSaveFileName(this, title, folder + QLatin1Char('/') + name,
                                        QStringLiteral("Set lists (*.json)"));
  };
  setListPanel_ = new SetListPanel(*songBook_, std::move(host), this);

  songStrip_ = new SongStrip(ui_->LayoutMiddle);
  songStrip_->hide();

  buttonSetLists_ = new QPushButton(QStringLiteral("Set lists"), ui_->layoutcaptions);
  buttonSetLists_->setObjectName(QStringLiteral("ButtonSetLists"));
  buttonSetLists_->setProperty("styleLookup", QStringLiteral("buttonstyleCaption"));
  buttonSetLists_->setFocusPolicy(Qt::NoFocus);
  buttonSetLists_->setToolTip(QStringLiteral("Prepare set lists of songs, choose the one on stage"));
  auto* row = static_cast<QHBoxLayout*>(ui_->layoutcaptions->layout());
  row->insertWidget(row->indexOf(ui_->ButtonExitApp), buttonSetLists_);
  connect(buttonSetLists_, &QPushButton::clicked, this, &FormMain::OpenSetLists);
  // Also from the options, for windows too narrow for the caption button.
  connect(panelOptions_, &OptionsPanel::setListsRequested, this, [this] {
    CloseOptions();
    OpenSetLists();
  });
}

void FormMain::ResumeSongs() {
  songBook_->RestoreChoice(MidiLink::Settings());
  if (songBook_->Chosen() >= 0) LoadStageSong();
  DrawSongStrip();
}

void FormMain::OpenSetLists() {
  setListPanel_->setGeometry(rect());
  setListPanel_->Open();
}

void FormMain::SongChosen() {
  if (songBook_->Chosen() >= 0) {
    LoadStageSong();
  } else {
    // Back to the banks: the program's own count-in applies again.
    const library::CountInSettings c = library::LoadCountIn(MidiLink::Settings());
    backend_.SetCountIn(c.bars, c.spoken);
  }
  StoreSongChoice();
  DrawSongStrip();
}

bool FormMain::SongStep(int direction) {
  if (songBook_ == nullptr || songBook_->Chosen() < 0) return false;
  if (songBook_->Step(direction)) {
    LoadStageSong();
    StoreSongChoice();
    DrawSongStrip();
  }
  return true;
}

void FormMain::StoreSongChoice() {
  library::ProgramSettings& settings = MidiLink::Settings();
  songBook_->StoreChoice(settings);
  std::string reason;
  if (!settings.Save(&reason)) LogTagged("SetList", "where the set list stands not kept: " + reason);
}

// The song's style with its values, at once when stopped and at the end of
// the pattern while playing; its count-in and chart with it.
void FormMain::LoadStageSong() {
  const library::Song* song = songBook_->CurrentSong();
  if (song == nullptr) return;
  const library::SongMissing missing = library::FindMissing(*song);
  const auto key = std::make_pair(songBook_->Chosen(), songBook_->Current());
  if (missing.Any() && toldMissing_.insert(key).second) {
    LogTagged("SetList", "\"" + song->name + "\": " + (missing.style ? "its style is missing; " : "") +
                             (missing.chart ? "its chart " + song->chart + " is missing" : ""));
  }
  backend_.SetCountIn(song->countIn.bars, song->countIn.spoken);
  const QString chart = missing.chart ? QString() : Q(song->chart);
  if (!missing.style) {
    int family = song->style.family;
    int index = song->style.index;
    if (song->style.userSlot) {
      const library::UserBankSlot slot = library::ReadUserSlot(song->style.bank, song->style.slot);
      library::SelectedBank = library::kFirstUserBankNumber + song->style.bank;
      library::SelectedUserSlot = song->style.slot;
      family = slot.Family;
      index = slot.Index;
    } else {
      library::SelectedBank = family;
      library::SelectedUserSlot = -1;
    }
    Backend::SongValues v;
    v.tempo = song->tempo;
    v.tempoLock = song->tempoLock;
    v.mainSection = song->start == library::SongStart::Variation ? 1 : 0;
    v.levelDb = song->levelDb;
    v.introPlays = static_cast<int>(song->intro);
    const bool playing = backend_.StreamActivity() == 1;
    // While playing the chart turns with the style, when the window hears
    // the new style has begun.
    songChartPending_ = chart;
    backend_.ApplySong(family, index, v);
    if (!playing) AdoptSongChart();
  } else {
    ExtraFileRequest = chart;
  }
}

void FormMain::AdoptSongChart() {
  if (!songChartPending_) return;
  ExtraFileRequest = *songChartPending_;
  songChartPending_.reset();
}

void FormMain::DrawSongStrip() {
  if (songStrip_ == nullptr) return;
  const library::Song* now = songBook_->CurrentSong();
  if (songBook_->Chosen() < 0) {
    songStrip_->SetSongs({}, false, {});
  } else {
    const int count = static_cast<int>(songBook_->Lists()[songBook_->Chosen()].songs.size());
    QString line = now == nullptr ? QStringLiteral("(no songs)")
                                  : QStringLiteral("%1/%2  ").arg(songBook_->Current() + 1).arg(count) + Q(now->name);
    const library::SongMissing missing = now ? library::FindMissing(*now) : library::SongMissing{};
    if (missing.style) line += QStringLiteral("  [style missing]");
    if (missing.chart) line += QStringLiteral("  [chart missing]");
    const library::Song* next = songBook_->NextSong();
    songStrip_->SetSongs(line, missing.Any(), next ? Q(next->name) : QString());
  }
  PlaceStage();
}

// The strip takes the upper part of the stage display's place while a set
// list is on stage, or all of the room below the bank buttons where that is
// too small for the display. Runs after PlaceStage has placed the display.
void FormMain::PlaceSongStrip() {
  if (songStrip_ == nullptr || stage_ == nullptr) return;
  // The caption bar keeps the program's name whole: a narrow window opens
  // the set lists from the options.
  buttonSetLists_->setVisible(width() >= kSetListsButtonWidth);
  const FlowGrid* grid = ui_->GridLayoutFamily;
  // The room StageArea measures, without its least size.
  const QRect room(grid->x() + 4, grid->y() + grid->UsedHeight() + 6, grid->width() - 8,
                   grid->height() - grid->UsedHeight() - 10);
  constexpr int kLeastStrip = 44;  // NEXT still at its readable size
  if (songBook_->Chosen() < 0 || (stage_->isHidden() && room.height() < kLeastStrip)) {
    songStrip_->hide();
    return;
  }
  if (stage_->isHidden()) {
    songStrip_->setGeometry(room.x(), room.y(), room.width(), std::min(room.height(), 160));
  } else {
    const QRect area = stage_->geometry();
    const int stripH = std::max(kLeastStrip, area.height() * 2 / 5);
    songStrip_->setGeometry(area.x(), area.y(), area.width(), stripH);
    stage_->setGeometry(area.x(), area.y() + stripH, area.width(), area.height() - stripH);
  }
  songStrip_->show();
  songStrip_->raise();
}

void FormMain::ChartPage(int direction) {
  if (extraFile_ != nullptr) extraFile_->TurnPage(direction);
}

bool FormMain::ChartShown() const { return extraFile_ != nullptr && extraFile_->ShowsPages(); }

}  // namespace ritmello::ui
