// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Songs and the musician's own set lists: what is prepared per song (style,
// tempo, count-in, intro, start section, level, chart, a note) and named,
// ordered lists of songs, independent of the user banks' slots.
//
// Each set list is one JSON file in the set-list folder
// ($XDG_DATA_HOME/ritmello/setlists), written atomically. A file that cannot
// be read as a set list is kept aside as "<file>.damaged" and the other lists
// still load; a list read only in part (a song or field that made no sense, a
// file from a newer program, more songs than the limit) loads what it can and
// a copy of the file as it was is kept beside it before the next save
// replaces it.
//
// GUI thread only.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/CountIn.h"

namespace ritmello::library {

// The set-list file format this program writes.
inline constexpr int kSetListFormat = 1;
inline constexpr const char* kSetListExtension = ".json";
// Larger files are no set lists of ours; they stay where they are, unread.
inline constexpr size_t kSetListMaxFileBytes = 16u << 20;
inline constexpr size_t kSetListMaxSongs = 10000;
inline constexpr int kSongLevelMinDb = -12;
inline constexpr int kSongLevelMaxDb = 6;
// Names and notes are cut to this many UTF-16 units, as bank texts are.
inline constexpr size_t kSongTextMax = 255;

// The style a song plays: a catalogue cell or a user-bank slot.
struct SongStyle {
  bool userSlot = false;
  int family = 0;  // catalogue: family 0..15 and index 0..63
  int index = 0;
  int bank = 0;    // user slot: USER 1..4 as 0..3 and slot 0..127
  int slot = 0;
  // The style's name when the song was made; shown when the style is missing.
  std::string name;
  bool operator==(const SongStyle&) const = default;
};

enum class SongIntro { None, Once, Twice };
enum class SongStart { Standard, Variation };

struct Song {
  std::string name;
  SongStyle style;
  int tempo = 0;  // beats a minute, 40..300; 0 plays the style's own tempo
  bool tempoLock = false;
  CountInSettings countIn;
  SongIntro intro = SongIntro::None;
  SongStart start = SongStart::Standard;
  int levelDb = 0;    // over the volume setting, kSongLevelMinDb..kSongLevelMaxDb
  std::string chart;  // a PDF, picture, text or HTML file
  std::string note;   // key, capo, who starts
  bool operator==(const Song&) const = default;
};

struct SetList {
  std::string name;
  std::vector<Song> songs;
  // The file's name in the set-list folder; empty until first saved.
  std::string fileName;
  bool operator==(const SetList&) const = default;
};

enum class SetListRead {
  Ok,       // read whole
  Partial,  // read in part: bad songs or fields left out or set to defaults
  Future,   // a newer program's file: what this program knows was read
  Damaged,  // no set list at all
};

// The file text of list (its fileName is not written).
std::string EncodeSetList(const SetList& list);
// Reads text into list (its fileName untouched); on Damaged list is emptied.
// note (when given) says what was left out.
SetListRead DecodeSetList(std::string_view text, SetList& list, std::string* note = nullptr);

// Cuts utf8 to at most kSongTextMax UTF-16 units and turns line breaks and
// other control characters into blanks.
std::string CleanSongText(std::string_view utf8);

// $XDG_DATA_HOME/ritmello/setlists, or ~/.local/share/ritmello/setlists.
std::filesystem::path DefaultSetListFolder();

struct SetListFolderLoad {
  std::vector<SetList> lists;      // by name, then file name
  std::vector<std::string> notes;  // one line per file not read whole
};

// Reads every "*.json" in folder. A missing folder holds no lists.
SetListFolderLoad LoadSetLists(const std::filesystem::path& folder);

// Writes list into folder (created when missing), atomically; a list with no
// file name gets a new one made from its name. On failure the old file is
// untouched and reason says why.
bool SaveSetList(const std::filesystem::path& folder, SetList& list, std::string* reason);
// Deletes the list's file.
bool RemoveSetListFile(const std::filesystem::path& folder, const std::string& fileName);

// One list as one file to share or carry; atomically as well.
bool ExportSetList(const SetList& list, const std::filesystem::path& file, std::string* reason);
// A list read from a shared file, with no file name yet; none when the file
// is no set list (reason says why). A list read in part is returned, with
// reason saying what was left out.
std::optional<SetList> ImportSetList(const std::filesystem::path& file, std::string* reason);

// What of a song's references is missing now.
struct SongMissing {
  bool style = false;
  bool chart = false;
  bool Any() const { return style || chart; }
};
SongMissing FindMissing(const Song& song);

// The file kinds a chart may be (as the extra file panel shows them).
bool IsChartFileName(std::string_view fileName);

}  // namespace ritmello::library
