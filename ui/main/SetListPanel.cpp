// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/SetListPanel.h"

#include <QInputDialog>
#include <QKeyEvent>
#include <QListWidget>

#include "library/FixedText.h"
#include "library/StyleCatalogue.h"
#include "library/UserBanks.h"
#include "ui_SetListPanel.h"

namespace ritmello::ui {

namespace {

using library::Song;
using library::SongStyle;

// Conversions between the book's UTF-8 strings and QString.
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }
std::string S(const QString& text) { return text.toStdString(); }

// The style combo's rows: families 0..11, then USER 1..4.
constexpr int kUserRowBase = library::kCatalogueFamiliesWithButtons;

// Takes the style's current name from its user slot or catalogue entry; an empty slot or an unused
// entry falls back to the name stored in the song, so a song whose style has gone still shows a
// name.
QString StyleName(const SongStyle& style) {
  if (style.userSlot) {
    const library::UserBankSlot slot = library::ReadUserSlot(style.bank, style.slot);
    if (!library::IsSlotEmpty(slot)) return Q(library::ToUtf8(slot.Name));
  } else {
    const library::StyleEntry& e = library::CatalogueEntry(style.family, style.index);
    if (library::IsEntryInUse(e)) return Q(library::ToUtf8(e.Name));
  }
  return Q(style.name);
}

// Tempo 39 on the spin box is its "Style's own" (0).
constexpr int kOwnTempoRow = 39;

}  // namespace

// A tempo of zero or below shows as "Style's own".
QString SongTempoText(const Song& song) {
  return song.tempo > 0 ? QString::number(song.tempo) : QStringLiteral("Style's own");
}

SetListPanel::SetListPanel(SongBook& book, SetListHost host, QWidget* parent)
    : QFrame(parent), book_(book), host_(std::move(host)), ui_(std::make_unique<Ui::SetListPanel>()) {
  ui_->setupUi(this);
  setAttribute(Qt::WA_StyledBackground);
  hide();
  // Key presses in the song list go through eventFilter, which handles the editing shortcuts.
  ui_->ListSongs->installEventFilter(this);
  // The editor covers the whole window, also when the window changes size.
  if (parent != nullptr) parent->installEventFilter(this);
  // InternalMove lets a drag reorder the rows; the rowsMoved handler below makes the book follow.
  ui_->ListSongs->setDragDropMode(QAbstractItemView::InternalMove);
  // The bank combo is filled once, with family 0's styles shown.
  FillStyleBanks();

  // activated comes only from the user, so ShowList's own refilling of the combo does not call
  // back here.
  connect(ui_->ComboSetLists, &QComboBox::activated, this, [this](int row) { ShowList(row); });
  connect(ui_->ButtonNewList, &QPushButton::clicked, this, &SetListPanel::NewList);
  connect(ui_->ButtonRenameList, &QPushButton::clicked, this, &SetListPanel::RenameList);
  connect(ui_->ButtonRemoveList, &QPushButton::clicked, this, &SetListPanel::RemoveList);
  connect(ui_->ButtonImportList, &QPushButton::clicked, this, &SetListPanel::ImportList);
  connect(ui_->ButtonExportList, &QPushButton::clicked, this, &SetListPanel::ExportList);
  connect(ui_->ButtonPlayList, &QPushButton::clicked, this, &SetListPanel::PlayList);
  connect(ui_->ButtonStopList, &QPushButton::clicked, this, &SetListPanel::StopList);
  connect(ui_->ButtonCloseSetLists, &QPushButton::clicked, this, &SetListPanel::Close);
  connect(ui_->ButtonAddPlaying, &QPushButton::clicked, this, &SetListPanel::AddPlaying);
  connect(ui_->ButtonAddPick, &QPushButton::clicked, this, &SetListPanel::AddPick);
  connect(ui_->ButtonSongUp, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
  connect(ui_->ButtonSongDown, &QPushButton::clicked, this, [this] { MoveSelected(+1); });
  connect(ui_->ButtonDuplicateSong, &QPushButton::clicked, this, &SetListPanel::DuplicateSelected);
  connect(ui_->ButtonRemoveSong, &QPushButton::clicked, this, &SetListPanel::RemoveSelected);
  connect(ui_->ButtonUndo, &QPushButton::clicked, this, &SetListPanel::UndoLast);
  connect(ui_->ButtonSongChart, &QPushButton::clicked, this, [this] {
    const QString file = host_.chooseOpen(QStringLiteral("Chart of the song"),
                                          QStringLiteral("Charts (*.pdf *.png *.jpg *.jpeg *.bmp *.gif *.txt *.html *.htm)"));
    if (file.isEmpty()) return;
    ui_->EditSongChart->setText(file);
    FieldsEdited();
  });
  connect(ui_->ListSongs, &QListWidget::currentRowChanged, this, [this](int row) {
    // filling_ ignores the row changes that clear and setCurrentRow cause while the list is being
    // filled.
    if (!filling_) ShowSong(row);
  });
  // A drop has already moved the row: the book follows the list.
  connect(ui_->ListSongs->model(), &QAbstractItemModel::rowsMoved, this,
          [this](const QModelIndex&, int from, int, const QModelIndex&, int to) {
            if (filling_) return;
            // to is the row the item was put before; moving down, the removed row shifts
            // everything up by one. Example: dragging row 1 to before row 4 gives to 4, and the
            // song ends at row 3.
            const int target = to > from ? to - 1 : to;
            Done(book_.MoveSong(shown_, from, target), shown_ == book_.Chosen());
            // Refilling numbers the lines again and selects the moved song.
            FillSongs(target);
          });
  connect(ui_->ComboSongBank, &QComboBox::activated, this, [this](int row) {
    // A refilled combo takes its first style, so the song switches to that style; a bank with no
    // styles leaves no row, and FieldsEdited keeps the old style.
    FillStyles(row);
    FieldsEdited();
  });
  connect(ui_->ComboSongStyle, &QComboBox::activated, this, [this] { FieldsEdited(); });
  for (QLineEdit* e : {ui_->EditSongName, ui_->EditSongChart, ui_->EditSongNote})
    connect(e, &QLineEdit::editingFinished, this, &SetListPanel::FieldsEdited);
  for (QComboBox* c : {ui_->ComboSongCountIn, ui_->ComboSongCountSound, ui_->ComboSongIntro, ui_->ComboSongStart})
    connect(c, &QComboBox::activated, this, &SetListPanel::FieldsEdited);
  for (QSpinBox* s : {ui_->SpinSongTempo, ui_->SpinSongLevel})
    connect(s, &QSpinBox::editingFinished, this, &SetListPanel::FieldsEdited);
  connect(ui_->CheckSongTempoLock, &QCheckBox::toggled, this, &SetListPanel::FieldsEdited);
}

SetListPanel::~SetListPanel() = default;

void SetListPanel::Open() {
  // Notes left from reading the book are shown as one line: the first note and a count of the
  // rest. Example: three notes give the first plus " (and 2 more)".
  if (!book_.Notes().empty()) {
    Say(QStringLiteral("Read in part: ") + Q(book_.Notes().front()) +
        (book_.Notes().size() > 1 ? QStringLiteral(" (and %1 more)").arg(book_.Notes().size() - 1) : QString()));
  }
  // Shows the chosen list, otherwise the first list, otherwise none.
  const int list = book_.Chosen() >= 0 ? book_.Chosen() : (book_.Lists().empty() ? -1 : 0);
  ShowList(list);
  // The current song is selected only when the chosen list is the one shown.
  if (list >= 0 && list == book_.Chosen() && book_.Current() >= 0) SelectSong(book_.Current());
  show();
  raise();
  // The focus goes to the list so that its shortcuts work at once.
  ui_->ListSongs->setFocus();
}

void SetListPanel::Close() {
  hide();
  // The keys go back to the window: Left / Right step songs again.
  if (parentWidget() != nullptr) parentWidget()->setFocus();
}

int SetListPanel::SelectedSong() const { return ui_->ListSongs->currentRow(); }

void SetListPanel::SelectSong(int song) { ui_->ListSongs->setCurrentRow(song); }

void SetListPanel::ShowList(int list) {
  filling_ = true;
  ui_->ComboSetLists->clear();
  for (const library::SetList& l : book_.Lists()) ui_->ComboSetLists->addItem(Q(l.name));
  // A list out of range gives -1, which leaves the combo with no row and disables the list
  // buttons.
  shown_ = list >= 0 && list < static_cast<int>(book_.Lists().size()) ? list : -1;
  ui_->ComboSetLists->setCurrentIndex(shown_);
  filling_ = false;
  const bool has = shown_ >= 0;
  for (QWidget* w : {static_cast<QWidget*>(ui_->ButtonRenameList), static_cast<QWidget*>(ui_->ButtonRemoveList),
                     static_cast<QWidget*>(ui_->ButtonExportList), static_cast<QWidget*>(ui_->ButtonPlayList),
                     static_cast<QWidget*>(ui_->ButtonAddPlaying), static_cast<QWidget*>(ui_->ButtonAddPick)})
    w->setEnabled(has);
  // The play button reads "On stage" while the shown list is the chosen one.
  ui_->ButtonPlayList->setText(has && shown_ == book_.Chosen() ? QStringLiteral("On stage")
                                                               : QStringLiteral("Play this list"));
  ui_->ButtonStopList->setEnabled(book_.Chosen() >= 0);
  // Showing a list always selects its first song.
  FillSongs(0);
}

QString SetListPanel::SongLine(int row) const {
  // Callers must pass a shown list and a row inside it.
  const Song& s = book_.Lists()[shown_].songs[row];
  QString line = QStringLiteral("%1. ").arg(row + 1) + (s.name.empty() ? QStringLiteral("(no name)") : Q(s.name));
  line += QStringLiteral("   — ") + StyleName(s.style) + QStringLiteral(", ") + SongTempoText(s);
  const library::SongMissing missing = library::FindMissing(s);
  if (missing.style) line += QStringLiteral("   [style missing]");
  if (missing.chart) line += QStringLiteral("   [chart missing]");
  return line;
}

void SetListPanel::FillSongs(int select) {
  filling_ = true;
  ui_->ListSongs->clear();
  if (shown_ >= 0) {
    const int count = static_cast<int>(book_.Lists()[shown_].songs.size());
    for (int i = 0; i < count; ++i) {
      auto* item = new QListWidgetItem(SongLine(i), ui_->ListSongs);
      // Bold marks the current song of the chosen list.
      if (shown_ == book_.Chosen() && i == book_.Current()) {
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
      }
    }
    // The selection is clamped to the list. Example: removing row 4 of five leaves four rows, so
    // FillSongs(4) selects row 3.
    if (count > 0) ui_->ListSongs->setCurrentRow(std::clamp(select, 0, count - 1));
  }
  filling_ = false;
  // ShowSong is called here because the row change happened under filling_; an empty list gives
  // -1, which disables the song fields.
  ShowSong(ui_->ListSongs->currentRow());
  ui_->ButtonUndo->setEnabled(book_.CanUndo());
}

void SetListPanel::ShowSong(int song) {
  const bool has = shown_ >= 0 && song >= 0 && song < static_cast<int>(book_.Lists()[shown_].songs.size());
  for (QWidget* w : {static_cast<QWidget*>(ui_->EditSongName), static_cast<QWidget*>(ui_->ComboSongStyle),
                     static_cast<QWidget*>(ui_->SpinSongTempo), static_cast<QWidget*>(ui_->CheckSongTempoLock),
                     static_cast<QWidget*>(ui_->ComboSongCountIn), static_cast<QWidget*>(ui_->ComboSongCountSound),
                     static_cast<QWidget*>(ui_->ComboSongIntro), static_cast<QWidget*>(ui_->ComboSongStart),
                     static_cast<QWidget*>(ui_->SpinSongLevel), static_cast<QWidget*>(ui_->EditSongChart),
                     static_cast<QWidget*>(ui_->ButtonSongChart), static_cast<QWidget*>(ui_->EditSongNote),
                     static_cast<QWidget*>(ui_->ButtonSongUp), static_cast<QWidget*>(ui_->ButtonSongDown),
                     static_cast<QWidget*>(ui_->ButtonDuplicateSong), static_cast<QWidget*>(ui_->ButtonRemoveSong)})
    w->setEnabled(has);
  if (!has) return;
  const Song& s = book_.Lists()[shown_].songs[song];
  // setChecked on the tempo lock emits toggled; filling_ stops FieldsEdited from writing these
  // values back.
  filling_ = true;
  ui_->EditSongName->setText(Q(s.name));
  SelectStyle(s.style);
  // Tempo 0 goes onto the spin box as kOwnTempoRow, and FieldsSong turns it back into 0.
  ui_->SpinSongTempo->setValue(s.tempo > 0 ? s.tempo : kOwnTempoRow);
  ui_->CheckSongTempoLock->setChecked(s.tempoLock);
  // The number of count-in bars is used directly as the combo row.
  ui_->ComboSongCountIn->setCurrentIndex(s.countIn.bars);
  ui_->ComboSongCountSound->setCurrentIndex(s.countIn.spoken ? 1 : 0);
  ui_->ComboSongIntro->setCurrentIndex(static_cast<int>(s.intro));
  ui_->ComboSongStart->setCurrentIndex(static_cast<int>(s.start));
  ui_->SpinSongLevel->setValue(s.levelDb);
  ui_->EditSongChart->setText(Q(s.chart));
  ui_->EditSongNote->setText(Q(s.note));
  filling_ = false;
}

Song SetListPanel::FieldsSong() const {
  Song s;
  s.name = library::CleanSongText(S(ui_->EditSongName->text()));
  s.style = PickedStyle();
  // Any value at or below kOwnTempoRow is stored as 0, the style's own tempo.
  s.tempo = ui_->SpinSongTempo->value() <= kOwnTempoRow ? 0 : ui_->SpinSongTempo->value();
  s.tempoLock = ui_->CheckSongTempoLock->isChecked();
  s.countIn.bars = ui_->ComboSongCountIn->currentIndex();
  s.countIn.spoken = ui_->ComboSongCountSound->currentIndex() == 1;
  // std::max turns a combo with no row (-1) into the first enum value.
  s.intro = static_cast<library::SongIntro>(std::max(0, ui_->ComboSongIntro->currentIndex()));
  s.start = static_cast<library::SongStart>(std::max(0, ui_->ComboSongStart->currentIndex()));
  s.levelDb = ui_->SpinSongLevel->value();
  s.chart = library::CleanSongText(S(ui_->EditSongChart->text()));
  s.note = library::CleanSongText(S(ui_->EditSongNote->text()));
  return s;
}

void SetListPanel::FieldsEdited() {
  const int row = SelectedSong();
  if (filling_ || shown_ < 0 || row < 0) return;
  Song s = FieldsSong();
  // A style that is not there any more stays as it was until another is picked.
  if (ui_->ComboSongStyle->currentIndex() < 0) s.style = book_.Lists()[shown_].songs[row].style;
  // Only the current song of the chosen list counts as on stage.
  const bool onStage = shown_ == book_.Chosen() && row == book_.Current();
  Done(book_.ReplaceSong(shown_, row, s), onStage);
  // Only this line is redrawn, so the selection and the scroll position stay.
  ui_->ListSongs->item(row)->setText(SongLine(row));
}

void SetListPanel::FillStyleBanks() {
  ui_->ComboSongBank->clear();
  for (int f = 0; f < library::kCatalogueFamiliesWithButtons; ++f)
    ui_->ComboSongBank->addItem(Q(std::string(library::FamilyName(f))));
  // The USER rows follow the families, starting at kUserRowBase.
  for (int b = 0; b < library::kUserBankCount; ++b) ui_->ComboSongBank->addItem(QStringLiteral("USER %1").arg(b + 1));
  FillStyles(0);
}

void SetListPanel::FillStyles(int bankRow) {
  ui_->ComboSongStyle->clear();
  if (bankRow >= kUserRowBase) {
    const int bank = bankRow - kUserRowBase;
    // Empty slots are skipped, so combo rows need not match slot numbers; each item carries its
    // slot as data.
    for (int slot = 0; slot < library::kSlotsPerBank; ++slot) {
      const library::UserBankSlot s = library::ReadUserSlot(bank, slot);
      if (library::IsSlotEmpty(s)) continue;
      // Slot numbers are two digits with a leading zero. Example: slot 4 gives "05  " before the
      // name.
      ui_->ComboSongStyle->addItem(QStringLiteral("%1  ").arg(slot + 1, 2, 10, QLatin1Char('0')) + Q(library::ToUtf8(s.Name)),
                               slot);
    }
  } else {
    for (int i = 0; i < library::kStylesPerFamily; ++i) {
      const library::StyleEntry& e = library::CatalogueEntry(bankRow, i);
      // The catalogue index is the item's data, since unused entries leave gaps.
      if (library::IsEntryInUse(e)) ui_->ComboSongStyle->addItem(Q(library::ToUtf8(e.Name)), i);
    }
  }
}

void SetListPanel::SelectStyle(const SongStyle& style) {
  const int bankRow = style.userSlot ? kUserRowBase + style.bank : style.family;
  // A bank out of range leaves the style combo with no row, which FieldsEdited reads as keep the
  // old style.
  if (bankRow < 0 || bankRow >= ui_->ComboSongBank->count()) {
    ui_->ComboSongStyle->setCurrentIndex(-1);
    return;
  }
  ui_->ComboSongBank->setCurrentIndex(bankRow);
  FillStyles(bankRow);
  // findData gives -1 when the style is not in the bank, which leaves no row selected.
  ui_->ComboSongStyle->setCurrentIndex(ui_->ComboSongStyle->findData(style.userSlot ? style.slot : style.index));
}

SongStyle SetListPanel::PickedStyle() const {
  SongStyle s;
  const int bankRow = ui_->ComboSongBank->currentIndex();
  // With no row selected, currentData is invalid and toInt gives 0.
  const int value = ui_->ComboSongStyle->currentData().toInt();
  s.userSlot = bankRow >= kUserRowBase;
  if (s.userSlot) {
    s.bank = bankRow - kUserRowBase;
    s.slot = value;
  } else {
    // std::max turns a bank combo with no row into family 0.
    s.family = std::max(0, bankRow);
    s.index = value;
  }
  // The stored name is the style's current name.
  s.name = S(StyleName(s));
  return s;
}

void SetListPanel::AddPlaying() {
  if (shown_ < 0) return;
  // The song goes in after the selection; with nothing selected (-1), it goes in at row 0.
  const int at = SelectedSong() + 1;
  Done(book_.InsertSong(shown_, at, host_.playingSong()), false);
  FillSongs(at);
}

void SetListPanel::AddPick() {
  if (shown_ < 0 || ui_->ComboSongStyle->currentIndex() < 0) return;
  Song s;
  s.style = PickedStyle();
  s.name = s.style.name;
  const int at = SelectedSong() + 1;
  Done(book_.InsertSong(shown_, at, s), false);
  FillSongs(at);
  // The name field gets the focus with its text selected, so typing replaces the style's name.
  ui_->EditSongName->setFocus();
  ui_->EditSongName->selectAll();
}

void SetListPanel::MoveSelected(int by) {
  const int row = SelectedSong();
  if (shown_ < 0 || row < 0) return;
  const int to = row + by;
  // A move that the book refuses changes nothing and shows no note.
  if (!book_.MoveSong(shown_, row, to)) return;
  Done(true, shown_ == book_.Chosen());
  FillSongs(to);
}

void SetListPanel::DuplicateSelected() {
  const int row = SelectedSong();
  if (shown_ < 0 || row < 0) return;
  Done(book_.DuplicateSong(shown_, row), shown_ == book_.Chosen());
  // The copy is the one selected.
  FillSongs(row + 1);
}

void SetListPanel::RemoveSelected() {
  const int row = SelectedSong();
  if (shown_ < 0 || row < 0) return;
  const bool onStage = shown_ == book_.Chosen() && row == book_.Current();
  Done(book_.RemoveSong(shown_, row), onStage);
  // The same row stays selected, which now holds the next song; FillSongs clamps it when the last
  // song was removed.
  FillSongs(row);
}

void SetListPanel::UndoLast() {
  // The selection and the stage are captured before the undo, to restore the row and to tell
  // whether the stage changed.
  const int row = SelectedSong();
  const int chosenBefore = book_.Chosen();
  const int currentBefore = book_.Current();
  if (!book_.CanUndo()) return;
  const bool ok = book_.Undo();
  Say(ok ? QStringLiteral("Last change undone.") : QStringLiteral("Undone, but not saved: ") + Q(book_.Error()));
  // The undo may leave fewer lists; std::min keeps shown_ in range, and -1 when none are left.
  ShowList(std::min(shown_, static_cast<int>(book_.Lists().size()) - 1));
  FillSongs(row);
  // The host is told when the chosen list or current song moved, and whenever the shown list is on
  // stage.
  if (book_.Chosen() != chosenBefore || book_.Current() != currentBefore || book_.Chosen() == shown_)
    host_.stageChanged();
}

void SetListPanel::NewList() {
  bool ok = false;
  const QString name = QInputDialog::getText(this, QStringLiteral("New set list"), QStringLiteral("Name of the set list"),
                                             QLineEdit::Normal, QStringLiteral("New set"), &ok);
  if (!ok) return;
  // A blank name becomes "New set".
  const int list = book_.NewList(S(name.trimmed().isEmpty() ? QStringLiteral("New set") : name.trimmed()));
  // Success here is judged by the book's Error being empty.
  Done(book_.Error().empty(), false);
  ShowList(list);
}

void SetListPanel::RenameList() {
  if (shown_ < 0) return;
  bool ok = false;
  const QString name =
      QInputDialog::getText(this, QStringLiteral("Rename set list"), QStringLiteral("Name of the set list"),
                            QLineEdit::Normal, Q(book_.Lists()[shown_].name), &ok);
  // Cancelling or a blank name keeps the old name.
  if (!ok || name.trimmed().isEmpty()) return;
  Done(book_.RenameList(shown_, S(name.trimmed())), false);
  ShowList(shown_);
}

void SetListPanel::RemoveList() {
  if (shown_ < 0) return;
  const bool onStage = shown_ == book_.Chosen();
  Done(book_.RemoveList(shown_), onStage);
  // Done clears the note first; this line then replaces it.
  Say(QStringLiteral("Set list deleted. Undo brings it back."));
  // After removing the last list, the list before it is shown.
  ShowList(std::min(shown_, static_cast<int>(book_.Lists().size()) - 1));
}

void SetListPanel::ImportList() {
  const QString file = host_.chooseOpen(QStringLiteral("Import a set list"), QStringLiteral("Set lists (*.json)"));
  if (file.isEmpty()) return;
  std::string reason;
  // reason can be filled even when a list comes back, meaning it was read only in part.
  std::optional<library::SetList> list = library::ImportSetList(file.toStdString(), &reason);
  if (!list) {
    Say(QStringLiteral("Not imported: ") + Q(reason));
    return;
  }
  const bool ok = book_.ImportList(std::move(*list));
  Done(ok, false);
  if (ok && !reason.empty()) Say(QStringLiteral("Imported in part: ") + Q(reason));
  // Shows the last list in the book.
  ShowList(static_cast<int>(book_.Lists().size()) - 1);
}

void SetListPanel::ExportList() {
  if (shown_ < 0) return;
  const library::SetList& list = book_.Lists()[shown_];
  const QString file = host_.chooseSave(QStringLiteral("Export the set list"), Q(list.name) + QStringLiteral(".json"));
  if (file.isEmpty()) return;
  std::string reason;
  if (library::ExportSetList(list, file.toStdString(), &reason)) {
    Say(QStringLiteral("Exported to ") + file);
  } else {
    Say(QStringLiteral("ERROR :Cannot save ") + file + QStringLiteral(": ") + Q(reason));
  }
}

void SetListPanel::PlayList() {
  if (shown_ < 0) return;
  // With nothing selected, the list starts at its first song.
  book_.Choose(shown_, std::max(0, SelectedSong()));
  host_.stageChanged();
  ShowList(shown_);
  // ShowList selected the first song, so the current song is selected again.
  SelectSong(book_.Current());
}

void SetListPanel::StopList() {
  // -1 chooses no list.
  book_.Choose(-1);
  host_.stageChanged();
  ShowList(shown_);
}

// Success clears the note, and a failure with an error shows it. A failure without an error leaves
// the note as it was. The Undo button is updated in every case.
void SetListPanel::Done(bool ok, bool stage) {
  if (ok) {
    Say(QString());
  } else if (!book_.Error().empty()) {
    Say(QStringLiteral("ERROR :Cannot save the set list: ") + Q(book_.Error()));
  }
  ui_->ButtonUndo->setEnabled(book_.CanUndo());
  if (stage) host_.stageChanged();
}

void SetListPanel::Say(const QString& line) { ui_->LabelSetListNote->setText(line); }

// Escape closes the editor, and the undo key undoes the last change.
void SetListPanel::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Close();
  } else if (event->matches(QKeySequence::Undo)) {
    UndoLast();
  }
  // Keys stay in the editor: the space bar must not start the player.
  event->accept();
}

bool SetListPanel::eventFilter(QObject* watched, QEvent* event) {
  // The editor follows the window's size while visible; false lets the window resize as usual.
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
    setGeometry(parentWidget()->rect());
    return false;
  }
  if (watched == ui_->ListSongs && event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Up and Ctrl+Down move the song, Ctrl+D copies it, Delete removes it, Insert adds the
    // playing song, and Return, Enter or F2 edits its name.
    const bool ctrl = key->modifiers() & Qt::ControlModifier;
    if (ctrl && key->key() == Qt::Key_Up) {
      MoveSelected(-1);
    } else if (ctrl && key->key() == Qt::Key_Down) {
      MoveSelected(+1);
    } else if (ctrl && key->key() == Qt::Key_D) {
      DuplicateSelected();
    } else if (key->key() == Qt::Key_Delete) {
      RemoveSelected();
    } else if (key->key() == Qt::Key_Insert) {
      AddPlaying();
    } else if (key->matches(QKeySequence::Undo)) {
      UndoLast();
    } else if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_F2) {
      ui_->EditSongName->setFocus();
      ui_->EditSongName->selectAll();
    } else {
      // Any other key, such as a plain arrow, is left to the list.
      return false;
    }
    return true;
  }
  // Other events go to the base filter.
  return QFrame::eventFilter(watched, event);
}

}  // namespace ritmello::ui
