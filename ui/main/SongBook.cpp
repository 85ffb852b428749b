// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/SongBook.h"

#include <algorithm>

#include "library/ProgramSettings.h"

namespace ritmello::ui {

namespace {

// Keys under which StoreChoice keeps the chosen list's file name and current song, and
// RestoreChoice reads them back.
constexpr const char* kFileKey = "setlist.file";
constexpr const char* kSongKey = "setlist.song";

}  // namespace

// Choice and undo point are dropped because the old snapshot's lists belong to the previous
// folder, and Undo would write them into the new one.
void SongBook::Load(const std::filesystem::path& folder) {
  folder_ = folder;
  library::SetListFolderLoad load = library::LoadSetLists(folder);
  lists_ = std::move(load.lists);
  notes_ = std::move(load.notes);
  chosen_ = -1;
  current_ = -1;
  undo_.reset();
}

// The song is clamped into the list: with 4 songs, 9 becomes 3 and -2 becomes 0. An empty list
// stays chosen with no current song.
void SongBook::Choose(int list, int song) {
  if (!ValidList(list)) {
    chosen_ = -1;
    current_ = -1;
    return;
  }
  chosen_ = list;
  const int count = static_cast<int>(lists_[list].songs.size());
  current_ = count == 0 ? -1 : std::clamp(song, 0, count - 1);
}

const library::Song* SongBook::CurrentSong() const {
  if (!ValidSong(chosen_, current_)) return nullptr;
  return &lists_[chosen_].songs[current_];
}

const library::Song* SongBook::NextSong() const {
  if (!ValidSong(chosen_, current_ + 1)) return nullptr;
  return &lists_[chosen_].songs[current_ + 1];
}

// Any negative direction steps back one, while zero or positive steps forward one.
bool SongBook::Step(int direction) {
  const int to = current_ + (direction < 0 ? -1 : 1);
  if (!ValidSong(chosen_, to)) return false;
  current_ = to;
  return true;
}

void SongBook::SetCurrent(int song) {
  if (ValidSong(chosen_, song)) current_ = song;
}

bool SongBook::ValidSong(int list, int at) const {
  return ValidList(list) && at >= 0 && at < static_cast<int>(lists_[list].songs.size());
}

// Only one snapshot is kept, a full copy of every list, so each change replaces the previous undo
// point.
void SongBook::Remember() { undo_ = Snapshot{lists_, chosen_, current_}; }

// Error is cleared first so that Error() speaks only of this write; the caller must pass a valid
// index.
bool SongBook::Save(int list) {
  error_.clear();
  return library::SaveSetList(folder_, lists_[list], &error_);
}

// The new list is appended last and its index returned even when the write fails; the failure
// shows only in Error().
int SongBook::NewList(const std::string& name) {
  Remember();
  library::SetList list;
  list.name = library::CleanSongText(name);
  lists_.push_back(std::move(list));
  const int at = static_cast<int>(lists_.size()) - 1;
  Save(at);
  return at;
}

bool SongBook::RenameList(int list, const std::string& name) {
  if (!ValidList(list)) return false;
  Remember();
  lists_[list].name = library::CleanSongText(name);
  return Save(list);
}

bool SongBook::RemoveList(int list) {
  if (!ValidList(list)) return false;
  Remember();
  library::RemoveSetListFile(folder_, lists_[list].fileName);
  lists_.erase(lists_.begin() + list);
  if (chosen_ == list) {
    chosen_ = -1;
    current_ = -1;
  } else if (chosen_ > list) {
    --chosen_;
  }
  return true;
}

bool SongBook::ImportList(library::SetList list) {
  Remember();
  list.fileName.clear();
  lists_.push_back(std::move(list));
  return Save(static_cast<int>(lists_.size()) - 1);
}

// A full list is refused before Remember, so a refused insert keeps the old undo point. With
// current 2 and an insert at 1, current becomes 3 and the same song stays on stage; inserting into
// an empty chosen list leaves current at 0.
bool SongBook::InsertSong(int list, int at, const library::Song& song) {
  if (!ValidList(list) || lists_[list].songs.size() >= library::kSetListMaxSongs) return false;
  auto& songs = lists_[list].songs;
  at = std::clamp(at, 0, static_cast<int>(songs.size()));
  Remember();
  songs.insert(songs.begin() + at, song);
  if (list == chosen_ && current_ >= at) ++current_;
  if (list == chosen_ && current_ < 0) current_ = 0;
  return Save(list);
}

bool SongBook::ReplaceSong(int list, int at, const library::Song& song) {
  if (!ValidSong(list, at)) return false;
  // An unchanged song returns true without replacing the undo point or rewriting the file.
  if (lists_[list].songs[at] == song) return true;
  Remember();
  lists_[list].songs[at] = song;
  return Save(list);
}

bool SongBook::MoveSong(int list, int from, int to) {
  if (!ValidSong(list, from) || !ValidSong(list, to) || from == to) return false;
  Remember();
  auto& songs = lists_[list].songs;
  const library::Song moved = songs[from];
  songs.erase(songs.begin() + from);
  songs.insert(songs.begin() + to, moved);
  // The song on stage stays the same song.
  if (list == chosen_) {
    if (current_ == from) {
      current_ = to;
    } else if (from < current_ && to >= current_) {
      --current_;
    } else if (from > current_ && to <= current_) {
      ++current_;
    }
  }
  return Save(list);
}

bool SongBook::DuplicateSong(int list, int at) {
  if (!ValidSong(list, at)) return false;
  // The copy is taken by value because inserting into songs may reallocate and invalidate a
  // reference into it.
  const library::Song copy = lists_[list].songs[at];
  return InsertSong(list, at + 1, copy);
}

bool SongBook::RemoveSong(int list, int at) {
  if (!ValidSong(list, at)) return false;
  Remember();
  auto& songs = lists_[list].songs;
  songs.erase(songs.begin() + at);
  if (list == chosen_) {
    // With current 3, removing 1 gives 2. Removing the current last song of 5 (at 4) gives 3;
    // removing it mid-list keeps the index, so the following song comes on stage.
    if (current_ > at || current_ >= static_cast<int>(songs.size())) --current_;
    if (songs.empty()) current_ = -1;
  }
  return Save(list);
}

bool SongBook::Undo() {
  if (!undo_) return false;
  Snapshot before = std::move(*undo_);
  // Cleared first, so a second Undo returns false rather than repeating.
  undo_.reset();
  // Files of lists the change made are removed; the lists as they were are
  // written again.
  for (const library::SetList& now : lists_) {
    const bool existed = std::any_of(before.lists.begin(), before.lists.end(),
                                     [&](const library::SetList& l) { return l.fileName == now.fileName; });
    if (!existed) library::RemoveSetListFile(folder_, now.fileName);
  }
  lists_ = std::move(before.lists);
  chosen_ = before.chosen;
  current_ = before.current;
  bool saved = true;
  // Every snapshot list with a file name is rewritten, restoring removed lists and reverting
  // edits; Error() keeps the last failure's reason.
  for (library::SetList& l : lists_) {
    if (l.fileName.empty()) continue;
    std::string reason;
    if (!library::SaveSetList(folder_, l, &reason)) {
      saved = false;
      error_ = reason;
    }
  }
  return saved;
}

void SongBook::StoreChoice(library::ProgramSettings& settings) const {
  if (!ValidList(chosen_)) {
    settings.Remove(kFileKey);
    settings.Remove(kSongKey);
    return;
  }
  settings.Set(kFileKey, lists_[chosen_].fileName);
  // An empty chosen list has current -1 and is stored as song 0.
  settings.SetInt(kSongKey, std::max(current_, 0));
}

void SongBook::RestoreChoice(const library::ProgramSettings& settings) {
  const std::string file = settings.GetString(kFileKey, "");
  for (int i = 0; i < static_cast<int>(lists_.size()); ++i) {
    // An empty stored name matches no list; when nothing matches, the stage falls back to the
    // banks.
    if (!file.empty() && lists_[i].fileName == file) {
      Choose(i, static_cast<int>(settings.GetInt(kSongKey, 0, 0, library::kSetListMaxSongs)));
      return;
    }
  }
  Choose(-1);
}

}  // namespace ritmello::ui
