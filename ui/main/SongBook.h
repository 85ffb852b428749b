// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The musician's set lists as the window works with them: the lists of the
// set-list folder, the one chosen for the stage and its current song, and
// the editor's changes, each saved at once with the last one undoable. The
// choice is kept in the program settings, so the program opens on the set
// list and song where it was closed.
//
// GUI thread only.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "library/Songs.h"

namespace ritmello::library {
class ProgramSettings;
}

namespace ritmello::ui {

class SongBook {
 public:
  // Reads every list in folder; a list that could be read only in part is
  // listed in Notes().
  void Load(const std::filesystem::path& folder);
  const std::filesystem::path& Folder() const { return folder_; }
  const std::vector<library::SetList>& Lists() const { return lists_; }
  const std::vector<std::string>& Notes() const { return notes_; }

  // The list on stage: -1 for none (the bank set list steps then).
  int Chosen() const { return chosen_; }
  // Chooses list (its first song, or song when given); -1 leaves the set
  // lists for the banks.
  void Choose(int list, int song = 0);
  // The song on stage in the chosen list, -1 for none.
  int Current() const { return current_; }
  const library::Song* CurrentSong() const;
  const library::Song* NextSong() const;
  // Moves to the next (+1) or previous (-1) song; false at either end.
  bool Step(int direction);
  void SetCurrent(int song);

  // The editor's changes. Each saves the list it changes; false (and
  // Error() says why) when the file could not be written.
  int NewList(const std::string& name);
  bool RenameList(int list, const std::string& name);
  bool RemoveList(int list);
  // Adds the list read from a shared file as a new list.
  bool ImportList(library::SetList list);
  bool InsertSong(int list, int at, const library::Song& song);
  bool ReplaceSong(int list, int at, const library::Song& song);
  bool MoveSong(int list, int from, int to);
  bool DuplicateSong(int list, int at);
  bool RemoveSong(int list, int at);
  // Undoes the last change; false when there is none.
  bool Undo();
  bool CanUndo() const { return undo_.has_value(); }
  const std::string& Error() const { return error_; }

  // Where the stage is, kept in settings ("setlist.file", "setlist.song").
  void StoreChoice(library::ProgramSettings& settings) const;
  void RestoreChoice(const library::ProgramSettings& settings);

 private:
  struct Snapshot {
    std::vector<library::SetList> lists;
    int chosen = -1;
    int current = -1;
  };
  bool ValidList(int list) const { return list >= 0 && list < static_cast<int>(lists_.size()); }
  bool ValidSong(int list, int at) const;
  void Remember();
  bool Save(int list);

  std::filesystem::path folder_;
  std::vector<library::SetList> lists_;
  std::vector<std::string> notes_;
  int chosen_ = -1;
  int current_ = -1;
  std::optional<Snapshot> undo_;
  std::string error_;
};

}  // namespace ritmello::ui
