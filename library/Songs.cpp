// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/Songs.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <system_error>

#include "library/DataFolder.h"
#include "library/FileIO.h"
#include "library/FixedText.h"
#include "library/StyleCatalogue.h"
#include "library/UserBanks.h"
#include "services/log/DiagnosticLog.h"

namespace ritmello::library {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Appended to the file's name for the whole-file copy kept beside a set list from a newer program;
// lists read only in part get kDamagedSuffix instead.
constexpr const char* kFutureSuffix = ".future";

// Each intro becomes the word DecodeSong looks up by position; None, and any value not listed,
// falls through to "none", which reads back as index 0.
const char* IntroWord(SongIntro intro) {
  switch (intro) {
    case SongIntro::Once: return "once";
    case SongIntro::Twice: return "twice";
    case SongIntro::None: break;
  }
  return "none";
}

// The style object holds either userBank and slot or family and index, chosen by userSlot;
// DecodeSong tells the two apart only by whether "userBank" is present. The name is written in
// both cases so a song whose style has gone can still show what it was.
Json EncodeSong(const Song& s) {
  Json style;
  if (s.style.userSlot) {
    style = {{"userBank", s.style.bank}, {"slot", s.style.slot}};
  } else {
    style = {{"family", s.style.family}, {"index", s.style.index}};
  }
  style["name"] = s.style.name;
  return Json{
      {"name", s.name},
      {"style", style},
      {"tempo", s.tempo},
      {"tempoLock", s.tempoLock},
      {"countIn", {{"bars", s.countIn.bars}, {"sound", s.countIn.spoken ? "spoken" : "clicks"}}},
      {"intro", IntroWord(s.intro)},
      {"start", s.start == SongStart::Variation ? "variation" : "standard"},
      {"levelDb", s.levelDb},
      {"chart", s.chart},
      {"note", s.note},
  };
}

// Reads the fields of one song leniently: a field that is missing keeps its
// default, one that is present but makes no sense does too and is counted.
class SongReader {
 public:
  // Keeps a reference to object, so a reader must not outlive the JSON it reads; DecodeSong makes
  // and drops it within one call.
  explicit SongReader(const Json& object) : o_(object) {}

  // A missing key gives an empty string and is not counted; a value that is not a string counts as
  // bad. Present text passes through CleanSongText, so it comes back cut to kSongTextMax units and
  // free of control characters.
  std::string Text(const char* key) {
    const auto it = o_.find(key);
    if (it == o_.end()) return {};
    if (!it->is_string()) return Bad(std::string());
    return CleanSongText(it->get_ref<const std::string&>());
  }
  // Takes the object explicitly so nested objects such as "style" and "countIn" share this
  // reader's one counter. The value is read as int64_t and range-checked before narrowing, so a
  // tempo of 5000000000 counts as bad rather than wrapping; 120.5 is no integer and counts too.
  int Int(const Json& o, const char* key, int fallback, int low, int high) {
    const auto it = o.find(key);
    if (it == o.end()) return fallback;
    if (!it->is_number_integer()) return Bad(fallback);
    const int64_t v = it->get<int64_t>();
    return v < low || v > high ? Bad(fallback) : static_cast<int>(v);
  }
  int Int(const char* key, int fallback, int low, int high) { return Int(o_, key, fallback, low, high); }
  // A missing key gives false; a non-boolean such as "yes" or 1 counts as bad and also gives
  // false.
  bool Bool(const char* key) {
    const auto it = o_.find(key);
    if (it == o_.end()) return false;
    return it->is_boolean() ? it->get<bool>() : Bad(false);
  }
  // The index of the word among words; fallback for a missing or unknown one.
  int Word(const Json& o, const char* key, std::initializer_list<const char*> words) {
    // The match is exact and case-sensitive, so "Once" counts as bad; a missing key gives 0
    // without counting. Example: intro "twice" among none, once, twice gives 2.
    const auto it = o.find(key);
    if (it == o.end()) return 0;
    if (it->is_string()) {
      int i = 0;
      for (const char* w : words) {
        if (*it == w) return i;
        ++i;
      }
    }
    return Bad(0);
  }
  int Word(const char* key, std::initializer_list<const char*> words) { return Word(o_, key, words); }
  // The pointer points into the reader's object and lives as long as it; a present non-object
  // counts as bad and gives nullptr, so the caller skips that group and keeps its defaults.
  const Json* Object(const char* key) {
    const auto it = o_.find(key);
    if (it == o_.end()) return nullptr;
    if (!it->is_object()) return Bad(nullptr);
    return &*it;
  }

  // Fields present but unusable; DecodeSong adds its own checks to it and then hands the total to
  // its caller.
  int bad = 0;

 private:
  // Counts one bad field and passes value through, so each check returns its fallback in a single
  // expression.
  template <typename T>
  T Bad(T value) {
    ++bad;
    return value;
  }
  const Json& o_;
};

// bad is added to, never reset, so the songs of one list build a single total. Without a "style"
// object the song keeps catalogue family 0, index 0 and an empty style name.
Song DecodeSong(const Json& o, int& bad) {
  SongReader r(o);
  Song s;
  s.name = r.Text("name");
  if (const Json* style = r.Object("style")) {
    // The presence of "userBank" alone picks a user slot; a bad value there then counts and falls
    // back to bank 0.
    s.style.userSlot = style->contains("userBank");
    if (s.style.userSlot) {
      s.style.bank = r.Int(*style, "userBank", 0, 0, kUserBankCount - 1);
      s.style.slot = r.Int(*style, "slot", 0, 0, kSlotsPerBank - 1);
    } else {
      s.style.family = r.Int(*style, "family", 0, 0, kFamilies - 1);
      s.style.index = r.Int(*style, "index", 0, 0, kStylesPerFamily - 1);
    }
    // Read directly, not through the reader, so a non-string style name is ignored without
    // counting as bad.
    const auto name = style->find("name");
    if (name != style->end() && name->is_string()) s.style.name = CleanSongText(name->get_ref<const std::string&>());
  }
  // The range check has two steps: the reader lets 0 through as "the style's own tempo", then a
  // non-zero value below kSlotTempoMin is reset to 0 and counted.
  s.tempo = r.Int("tempo", 0, 0, kSlotTempoMax);
  if (s.tempo != 0 && s.tempo < kSlotTempoMin) {
    s.tempo = 0;
    ++r.bad;
  }
  s.tempoLock = r.Bool("tempoLock");
  if (const Json* c = r.Object("countIn")) {
    s.countIn.bars = r.Int(*c, "bars", 0, 0, 2);
    s.countIn.spoken = r.Word(*c, "sound", {"clicks", "spoken"}) == 1;
  }
  // The word's position becomes the enum value, so these word lists must stay in the order of
  // SongIntro and SongStart.
  s.intro = static_cast<SongIntro>(r.Word("intro", {"none", "once", "twice"}));
  s.start = static_cast<SongStart>(r.Word("start", {"standard", "variation"}));
  s.levelDb = r.Int("levelDb", 0, kSongLevelMinDb, kSongLevelMaxDb);
  s.chart = r.Text("chart");
  s.note = r.Text("note");
  bad += r.bad;
  return s;
}

// Lower-cases byte by byte; bytes of multibyte UTF-8 characters go through tolower singly, and the
// unsigned char cast keeps bytes above 0x7F from reaching it as negative values.
std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A file name made from the list's name: ASCII letters and digits joined by
// dashes, with a number added until it is free.
std::string NewFileName(const fs::path& folder, const std::string& name) {
  // Every run of other bytes (spaces, punctuation, non-ASCII) becomes one dash, and leading ones
  // are dropped while stem is empty. Example: "Friday Gig!" builds "friday-gig-", and the trailing
  // dash is then trimmed to "friday-gig".
  std::string stem;
  for (char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) && u < 0x80) {
      stem += static_cast<char>(std::tolower(u));
    } else if (!stem.empty() && stem.back() != '-') {
      stem += '-';
    }
    // Checked after each character, so the stem holds at most 40 characters.
    if (stem.size() >= 40) break;
  }
  while (!stem.empty() && stem.back() == '-') stem.pop_back();
  // A name without any ASCII letter or digit, the empty name included, falls back to "set-list".
  if (stem.empty()) stem = "set-list";
  std::error_code error;
  // Tries "friday-gig.json", then "friday-gig-2.json", "friday-gig-3.json" and so on;
  // symlink_status does not follow links, so a dangling link still marks its name as taken.
  for (int n = 1;; ++n) {
    const std::string candidate = stem + (n == 1 ? "" : "-" + std::to_string(n)) + kSetListExtension;
    if (!fs::exists(fs::symlink_status(folder / candidate, error))) return candidate;
  }
}

// Rejects the empty name, ".", "..", and any name holding '/', since fileName comes from the list
// itself and is joined to the folder by save and remove.
bool ValidFileName(const std::string& fileName) {
  return !fileName.empty() && fileName.find('/') == std::string::npos && fileName != "." &&
         fileName != "..";
}

bool WriteText(const fs::path& path, const std::string& text, std::string* reason) {
  const auto* data = reinterpret_cast<const uint8_t*>(text.data());
  return WriteFileAtomically(path, std::span<const uint8_t>(data, text.size()), reason);
}

}  // namespace

// Counting in UTF-16 units matches the bank texts. Example: 300 characters are cut to 255 units;
// if unit 255 was the high half of a pair whose low half fell off, it goes too, leaving 254. Tabs,
// line breaks and DEL become spaces; units from 0x80 up are left as they are.
std::string CleanSongText(std::string_view utf8) {
  std::u16string units = FromUtf8(utf8);
  if (units.size() > kSongTextMax) {
    units.resize(kSongTextMax);
    // A cut through a surrogate pair drops its high half.
    if (units.back() >= 0xD800 && units.back() < 0xDC00) units.pop_back();
  }
  for (char16_t& u : units) {
    if (u < 0x20 || u == 0x7F) u = u' ';
  }
  return ToUtf8(units);
}

// Songs go out in list order; with no file name inside, the same text serves both saving and
// exporting.
std::string EncodeSetList(const SetList& list) {
  Json songs = Json::array();
  for (const Song& s : list.songs) songs.push_back(EncodeSong(s));
  const Json file{{"format", kSetListFormat}, {"name", list.name}, {"songs", std::move(songs)}};
  // Readable and diff-friendly: one field a line; texts kept as UTF-8.
  return file.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

// fileName is kept across the reset, so it survives even a Damaged read. Future is tested before
// Partial, so a newer file with bad fields still reports Future; note is written only when given.
SetListRead DecodeSetList(std::string_view text, SetList& list, std::string* note) {
  const std::string fileName = list.fileName;
  list = SetList{};
  list.fileName = fileName;
  const auto say = [&](const std::string& why) {
    if (note) *note = why;
  };
  // With exceptions off, text that is no JSON gives a discarded value instead of throwing.
  const Json file = Json::parse(text, nullptr, false);
  if (file.is_discarded() || !file.is_object()) {
    say("not a set list (no JSON object)");
    return SetListRead::Damaged;
  }
  const auto format = file.find("format");
  const auto songs = file.find("songs");
  if (format == file.end() || !format->is_number_integer() || format->get<int64_t>() < 1 ||
      songs == file.end() || !songs->is_array()) {
    say("not a set list (no format or songs)");
    return SetListRead::Damaged;
  }
  // A newer format is still read by this program's rules; fields it does not know are simply never
  // looked up.
  const bool future = format->get<int64_t>() > kSetListFormat;

  int bad = 0;
  // A missing or non-string list name counts as one bad field; LoadSetLists and ImportSetList then
  // name the list after its file.
  const auto name = file.find("name");
  if (name != file.end() && name->is_string()) {
    list.name = CleanSongText(name->get_ref<const std::string&>());
  } else {
    ++bad;
  }
  size_t skipped = 0;
  for (const Json& s : *songs) {
    // Non-objects and songs past kSetListMaxSongs count as skipped, not as bad. Example: 10005
    // songs keep the first 10000 and report 5 left out.
    if (!s.is_object() || list.songs.size() >= kSetListMaxSongs) {
      ++skipped;
      continue;
    }
    list.songs.push_back(DecodeSong(s, bad));
  }
  if (future) {
    say("written by a newer program (format " + std::to_string(format->get<int64_t>()) + ")");
    return SetListRead::Future;
  }
  if (bad || skipped) {
    say(std::to_string(skipped) + " songs left out, " + std::to_string(bad) + " fields set to defaults");
    return SetListRead::Partial;
  }
  return SetListRead::Ok;
}

// XDG_DATA_HOME is used only when it is an absolute path; empty or relative values fall through to
// HOME, and without HOME the folder is relative to the working directory.
fs::path DefaultSetListFolder() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/')
    return fs::path(data) / "ritmello" / "setlists";
  const char* home = std::getenv("HOME");
  return fs::path(home && *home ? home : ".") / ".local" / "share" / "ritmello" / "setlists";
}

// Any directory error, a missing folder included, ends the listing. Kept-aside copies end in
// kDamagedSuffix or kFutureSuffix, so their extension is no longer kSetListExtension and they are
// never read as lists. Paths are sorted first so equal names later keep file-name order.
SetListFolderLoad LoadSetLists(const fs::path& folder) {
  SetListFolderLoad out;
  std::error_code error;
  std::vector<fs::path> files;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::path& p = it->path();
    if (p.extension() == kSetListExtension && p.filename().string().find(kTemporaryMark) == std::string::npos)
      files.push_back(p);
  }
  std::sort(files.begin(), files.end());
  for (const fs::path& path : files) {
    const auto tell = [&](const std::string& what) {
      out.notes.push_back(path.filename().string() + ": " + what);
      LogTagged("SetList", path.string() + ": " + what);
    };
    std::vector<uint8_t> bytes;
    // Asks for one byte past the limit, so a file over the limit is told apart from one exactly at
    // it without reading the whole.
    const ReadStatus status = ReadFilePrefix(path, kSetListMaxFileBytes + 1, bytes);
    if (status != ReadStatus::Ok) {
      tell("not a readable file; left as it is");
      continue;
    }
    if (bytes.size() > kSetListMaxFileBytes) {
      tell("larger than 16 MB; left as it is, unread");
      continue;
    }
    SetList list;
    list.fileName = path.filename().string();
    std::string note;
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    const SetListRead read = DecodeSetList(text, list, &note);
    if (read == SetListRead::Damaged) {
      // A damaged file adds no list; the text KeepDamagedFile returns ends the note.
      tell(note + "; " + KeepDamagedFile(path, bytes, kDamagedSuffix));
      continue;
    }
    if (read != SetListRead::Ok) {
      // The next save rewrites the file with what was read; the whole of it
      // stays beside it.
      fs::path aside = path;
      // A failure to write the copy is told in the note, but the list still loads.
      aside += read == SetListRead::Future ? kFutureSuffix : kDamagedSuffix;
      std::string reason;
      tell(note + (WriteFileAtomically(aside, bytes, &reason)
                       ? "; the whole file kept as " + aside.filename().string()
                       : "; no copy kept: " + reason));
    }
    // A list without a usable name takes its file stem, "friday-gig" from "friday-gig.json".
    if (list.name.empty()) list.name = path.stem().string();
    out.lists.push_back(std::move(list));
  }
  // Lower-cased names put "rock" beside "Rock"; the stable sort keeps the path order for names
  // that compare equal.
  std::stable_sort(out.lists.begin(), out.lists.end(), [](const SetList& a, const SetList& b) {
    return Lower(a.name) < Lower(b.name);
  });
  return out;
}

// The folder's error is ignored here; a folder that cannot be made shows up as the write's reason.
// A new file name is stored in list, so later saves rewrite the same file.
bool SaveSetList(const fs::path& folder, SetList& list, std::string* reason) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (list.fileName.empty()) list.fileName = NewFileName(folder, list.name);
  if (!ValidFileName(list.fileName)) {
    if (reason) *reason = "no valid file name";
    return false;
  }
  return WriteText(folder / list.fileName, EncodeSetList(list), reason);
}

// False for an invalid name, a file that is not there, or any removal error.
bool RemoveSetListFile(const fs::path& folder, const std::string& fileName) {
  if (!ValidFileName(fileName)) return false;
  std::error_code error;
  return fs::remove(folder / fileName, error);
}

bool ExportSetList(const SetList& list, const fs::path& file, std::string* reason) {
  return WriteText(file, EncodeSetList(list), reason);
}

// list starts with no file name, so the returned one has none. reason gets the note even on a
// whole read, where it is empty.
std::optional<SetList> ImportSetList(const fs::path& file, std::string* reason) {
  std::vector<uint8_t> bytes;
  const ReadStatus status = ReadFilePrefix(file, kSetListMaxFileBytes + 1, bytes);
  if (status != ReadStatus::Ok) {
    if (reason) *reason = "cannot read " + file.string();
    return std::nullopt;
  }
  if (bytes.size() > kSetListMaxFileBytes) {
    if (reason) *reason = file.string() + " is larger than 16 MB";
    return std::nullopt;
  }
  SetList list;
  std::string note;
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const SetListRead read = DecodeSetList(text, list, &note);
  if (reason) *reason = note;
  if (read == SetListRead::Damaged) return std::nullopt;
  if (list.name.empty()) list.name = file.stem().string();
  return list;
}

// Checked against the present state on each call. The chart path is taken as UTF-8, and an error
// from is_regular_file gives false, so it counts as missing too.
SongMissing FindMissing(const Song& song) {
  SongMissing m;
  if (song.style.userSlot) {
    m.style = IsSlotEmpty(ReadUserSlot(song.style.bank, song.style.slot));
  } else {
    m.style = !IsEntryInUse(CatalogueEntry(song.style.family, song.style.index));
  }
  if (!song.chart.empty()) {
    std::error_code error;
    m.chart = !fs::is_regular_file(fs::u8path(song.chart), error);
  }
  return m;
}

// Case-insensitive; the name must be longer than the extension, so ".pdf" alone is no chart.
// Example: "Score.PDF" matches.
bool IsChartFileName(std::string_view fileName) {
  const std::string name = Lower(fileName);
  for (const char* end : {".pdf", ".png", ".jpg", ".jpeg", ".jpe", ".bmp", ".gif", ".txt", ".html", ".htm"}) {
    const std::string_view e(end);
    if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) return true;
  }
  return false;
}

}  // namespace ritmello::library
