// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The set-list editor: the musician's lists, the songs of one in order, and
// the fields of the song selected. Every change is saved at once and the
// last one can be undone. The main window owns it, lays it over itself and
// hands it the SongBook and what it needs of the player. GUI thread only.

#include <QFrame>
#include <functional>
#include <memory>

#include "ui/main/SongBook.h"

namespace Ui {
class SetListPanel;
}

namespace ritmello::ui {

// What the editor needs of the main window.
struct SetListHost {
  // The style playing now as a song (its name, style, tempo, chart).
  std::function<library::Song()> playingSong;
  // The list on stage or its song changed (also at undo): the window loads
  // the song and redraws the stage.
  std::function<void()> stageChanged;
  // A file to open (the chart, an import) or to write (an export); empty
  // when cancelled. Tests replace them.
  std::function<QString(const QString& title, const QString& filter)> chooseOpen;
  std::function<QString(const QString& title, const QString& name)> chooseSave;
};

class SetListPanel : public QFrame {
  Q_OBJECT

 public:
  SetListPanel(SongBook& book, SetListHost host, QWidget* parent);
  ~SetListPanel() override;

  // Shows the panel on the list on stage (or the first list).
  void Open();
  void Close();

  // The list shown in the editor, -1 when there is none.
  int ShownList() const { return shown_; }
  int SelectedSong() const;
  void SelectSong(int song);

  // The editor's actions, as their buttons and keys run them.
  void AddPlaying();
  void AddPick();
  void MoveSelected(int by);
  void DuplicateSelected();
  void RemoveSelected();
  void UndoLast();
  void NewList();
  void RenameList();
  void RemoveList();
  void ImportList();
  void ExportList();
  void PlayList();
  void StopList();

  // The song fields as the editor shows them.
  library::Song FieldsSong() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void ShowList(int list);
  void FillSongs(int select);
  void ShowSong(int song);
  void FieldsEdited();
  void FillStyleBanks();
  void FillStyles(int bankRow);
  void SelectStyle(const library::SongStyle& style);
  library::SongStyle PickedStyle() const;
  void Done(bool ok, bool stage);
  void Say(const QString& line);
  QString SongLine(int row) const;

  SongBook& book_;
  SetListHost host_;
  std::unique_ptr<Ui::SetListPanel> ui_;
  int shown_ = -1;
  bool filling_ = false;  // the editor fills its own fields: no edits
};

// "Style's own" shown for 0 BPM, "120" otherwise.
QString SongTempoText(const library::Song& song);

}  // namespace ritmello::ui
