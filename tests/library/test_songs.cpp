// SPDX-License-Identifier: GPL-3.0-or-later
// Songs and set lists: the file round trip, damaged, partial, future and
// oversized files beside good ones, text limits, export / import and the
// references a song may have lost.

#include <gtest/gtest.h>

#include <fstream>

#include "LibraryTestSupport.h"
#include "library/Songs.h"

namespace ritmello::library {
namespace {

using testing::FilesIn;
using testing::LibraryTest;

// Fixture that keeps set lists in a "setlists" folder under root_. SetUp does not create that
// folder: Write makes it itself, and the tests that call SaveSetList first expect the save to
// succeed on a folder not yet made.
class SongsTest : public LibraryTest {
 protected:
  void SetUp() override {
    LibraryTest::SetUp();
    lists_ = root_ / "setlists";
  }
  // Creates the folder on every call, so it works whether or not a save came first. Binary mode
  // puts text such as "\0\xff\xfe" on disk byte for byte.
  void Write(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(lists_);
    std::ofstream(lists_ / name, std::ios::binary) << text;
  }
  // Reads the whole file in binary, so comparisons with the written text are byte exact with no
  // newline translation.
  static std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // Every field is set away from its default, and the name mixes scripts, so a round trip that
  // drops or mangles any field fails the equality checks. The style is a user-slot style, bank 2,
  // slot 127.
  static Song FullSong() {
    Song s;
    s.name = "Что-то 夜 — Autumn leaves";
    s.style = {true, 0, 0, 2, 127, "My bossa"};
    s.tempo = 132;
    s.tempoLock = true;
    s.countIn = {2, true};
    s.intro = SongIntro::Twice;
    s.start = SongStart::Variation;
    s.levelDb = -12;
    s.chart = "/home/me/charts/autumn leaves.pdf";
    s.note = "Key Gm, capo 3, keys start";
    return s;
  }
  std::filesystem::path lists_;
};

// Saves two lists, one of them with no songs, and expects the folder load to return both equal to
// what was saved. Equality covers fileName too, so the loader must fill it from the file it read.
TEST_F(SongsTest, EveryFieldSurvivesTheFolderRoundTrip) {
  SetList first{"First set", {FullSong(), Song{}}, ""};
  first.songs[1].name = "Take five";
  first.songs[1].style = {false, 3, 7, 0, 0, "Jazz 5/4"};
  first.songs[1].levelDb = 6;
  first.songs[1].intro = SongIntro::Once;
  SetList second{"Wedding dinner", {}, ""};
  std::string reason;
  ASSERT_TRUE(SaveSetList(lists_, first, &reason)) << reason;
  ASSERT_TRUE(SaveSetList(lists_, second, &reason)) << reason;
  // SaveSetList writes the chosen file name back into the list it was given, built here from
  // "First set" in lower case with the space as a hyphen.
  EXPECT_EQ(first.fileName, "first-set.json");

  const SetListFolderLoad load = LoadSetLists(lists_);
  EXPECT_TRUE(load.notes.empty());
  ASSERT_EQ(load.lists.size(), 2u);
  EXPECT_EQ(load.lists[0], first);
  EXPECT_EQ(load.lists[1], second);
  // Readable: a musician can find a song's tempo in the file.
  EXPECT_NE(Read(lists_ / first.fileName).find("\"tempo\": 132"), std::string::npos);
}

// Saving a list whose name maps to a file that already exists picks a new name instead of
// overwriting it.
TEST_F(SongsTest, NewFileNamesNeverReplaceAnotherList) {
  SetList a{"Set", {}, ""}, b{"Set", {}, ""}, c{"Свадьба", {}, ""};
  ASSERT_TRUE(SaveSetList(lists_, a, nullptr));
  ASSERT_TRUE(SaveSetList(lists_, b, nullptr));
  ASSERT_TRUE(SaveSetList(lists_, c, nullptr));
  EXPECT_EQ(a.fileName, "set.json");
  // The second "Set" gets the "-2" suffix, so both files survive and three lists load back.
  EXPECT_EQ(b.fileName, "set-2.json");
  // A name with no ASCII letters, like this Cyrillic one, falls back to "set-list".
  EXPECT_EQ(c.fileName, "set-list.json");
  EXPECT_EQ(LoadSetLists(lists_).lists.size(), 3u);
}

// Besides one good list, the folder holds five bad files: cut-off JSON, a top-level array, no
// songs member, binary bytes, and a name nested a million arrays deep.
TEST_F(SongsTest, DamagedFilesAreKeptAsideAndTheOthersLoad) {
  SetList good{"Good", {FullSong()}, ""};
  ASSERT_TRUE(SaveSetList(lists_, good, nullptr));
  Write("broken.json", "{\"format\": 1, \"name\": \"Bro");
  Write("array.json", "[1, 2, 3]");
  Write("nosongs.json", "{\"format\": 1, \"name\": \"x\"}");
  Write("binary.json", std::string("\0\xff\xfe", 3));
  // Nested a million deep: read without running out of stack.
  Write("deep.json", R"({"format": 1, "songs": [], "name": )" + std::string(1000000, '[') +
                         std::string(1000000, ']') + "}");

  const SetListFolderLoad load = LoadSetLists(lists_);
  ASSERT_EQ(load.lists.size(), 2u);
  // The deep file still yields a list, named after its file because its name is no text. It is
  // also copied aside, so both deep.json and deep.json.damaged remain.
  EXPECT_EQ(load.lists[0].name, "deep");  // named after its file
  EXPECT_EQ(load.lists[1], good);
  // One note per bad file, five in all. The four that give no list are renamed to ".damaged" and
  // no longer exist under their own name.
  EXPECT_EQ(load.notes.size(), 5u);  // the deep one loads in part: its name is no text
  EXPECT_EQ(FilesIn(lists_), (std::vector<std::string>{"array.json.damaged", "binary.json.damaged",
                                                        "broken.json.damaged", "deep.json",
                                                        "deep.json.damaged", "good.json",
                                                        "nosongs.json.damaged"}));
  // Kept aside, they do not come back at the next start.
  std::filesystem::remove(lists_ / "deep.json");
  // Files ending in ".damaged" are not read again, so the next load gives no notes.
  EXPECT_TRUE(LoadSetLists(lists_).notes.empty());
}

// Of five song entries, the string is dropped, which leaves four songs. Bad fields fall back one
// by one. Tempo 500 and 39 fall outside 40..300 and become 0. Level -13 falls outside -12..6 and
// becomes 0. An unknown intro gives None, a number for a name gives "", and a bad count-in gives
// the default.
TEST_F(SongsTest, BadSongsAndFieldsLoadWhatTheyCanAndTheWholeFileIsKept) {
  const std::string text = R"({"format": 1, "name": "Gig", "songs": [
    {"name": "One", "tempo": 500, "levelDb": -13, "intro": "thrice", "start": "standard"},
    "not a song",
    {"name": 42, "tempo": 39, "countIn": {"bars": 3, "sound": "shouted"}, "style": 7},
    {"name": "Four", "tempo": 300, "levelDb": 6, "style": {"userBank": 4, "slot": 0}},
    {"name": "Five", "tempo": 40, "levelDb": -12, "unknown": [1, 2]}
  ]})";
  Write("gig.json", text);
  const SetListFolderLoad load = LoadSetLists(lists_);
  ASSERT_EQ(load.lists.size(), 1u);
  const SetList& l = load.lists[0];
  ASSERT_EQ(l.songs.size(), 4u);
  EXPECT_EQ(l.songs[0].name, "One");
  EXPECT_EQ(l.songs[0].tempo, 0);  // out of range: the style's own
  EXPECT_EQ(l.songs[0].levelDb, 0);
  EXPECT_EQ(l.songs[0].intro, SongIntro::None);
  EXPECT_EQ(l.songs[1].name, "");
  EXPECT_EQ(l.songs[1].tempo, 0);
  EXPECT_EQ(l.songs[1].countIn, CountInSettings{});
  EXPECT_EQ(l.songs[2].tempo, 300);  // the limits themselves are good
  EXPECT_EQ(l.songs[2].levelDb, 6);
  EXPECT_TRUE(l.songs[2].style.userSlot);
  // userBank 4 is past the last bank, so the bank becomes 0 while the slot flag stays.
  EXPECT_EQ(l.songs[2].style.bank, 0);  // USER 5 does not exist
  EXPECT_EQ(l.songs[3].tempo, 40);
  EXPECT_EQ(l.songs[3].levelDb, -12);
  // Any bad field gives one note for the whole file, and a copy is kept as ".damaged" beside the
  // untouched original.
  ASSERT_EQ(load.notes.size(), 1u);
  EXPECT_EQ(Read(lists_ / "gig.json.damaged"), text);
  EXPECT_EQ(Read(lists_ / "gig.json"), text);  // until the next save
}

// A newer format number does not stop the load. Known fields are read, unknown ones such as
// "lyrics" and "extra" are ignored, and a copy is kept as ".future".
TEST_F(SongsTest, ANewerProgramsFileLoadsWhatIsKnownAndIsKept) {
  const std::string text =
      R"({"format": 7, "name": "Future", "songs": [{"name": "A", "tempo": 99, "lyrics": "la"}], "extra": 1})";
  Write("future.json", text);
  const SetListFolderLoad load = LoadSetLists(lists_);
  ASSERT_EQ(load.lists.size(), 1u);
  ASSERT_EQ(load.lists[0].songs.size(), 1u);
  EXPECT_EQ(load.lists[0].songs[0].tempo, 99);
  EXPECT_EQ(Read(lists_ / "future.json.future"), text);
}

// Saving more than kSetListMaxSongs is not refused. The load keeps the first kSetListMaxSongs and
// copies the file to ".damaged". A list of exactly the limit loads with no note.
TEST_F(SongsTest, SongLimitAndOversizedFiles) {
  SetList big{"Big", std::vector<Song>(kSetListMaxSongs + 1), ""};
  ASSERT_TRUE(SaveSetList(lists_, big, nullptr));
  // Exactly the limit reads whole.
  SetList limit{"Limit", std::vector<Song>(kSetListMaxSongs), ""};
  ASSERT_TRUE(SaveSetList(lists_, limit, nullptr));
  // Past 16 MB: not read, not moved.
  Write("huge.json", std::string(kSetListMaxFileBytes + 1, ' '));

  const SetListFolderLoad load = LoadSetLists(lists_);
  ASSERT_EQ(load.lists.size(), 2u);
  EXPECT_EQ(load.lists[0].songs.size(), kSetListMaxSongs);
  EXPECT_EQ(load.lists[1].songs.size(), kSetListMaxSongs);
  EXPECT_EQ(load.notes.size(), 2u);  // the big one and the huge one
  EXPECT_TRUE(std::filesystem::exists(lists_ / "huge.json"));
  EXPECT_TRUE(std::filesystem::exists(lists_ / "big.json.damaged"));
  EXPECT_FALSE(std::filesystem::exists(lists_ / "limit.json.damaged"));
}

// The limit counts UTF-16 units, not bytes. 254 'a' plus the clef's two units make 256, so the
// whole pair goes; 253 plus two make 255 and fit. In the last case, "Ünïcö" is 8 bytes but 5
// units, replacing 6 'x'. That leaves 5 + 294 = 299 units, cut to 5 + 250. Line breaks and tabs
// become single spaces.
TEST_F(SongsTest, TextsAreCutTo255UnitsAndKeptOnOneLine) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string a255(255, 'a');
  const std::string clef = "\xF0\x9D\x84\x9E";  // U+1D11E, two UTF-16 units
  const Case cases[] = {
      {a255, a255},
      {a255 + "b", a255},
      {std::string(254, 'a') + clef, std::string(254, 'a')},  // no half pair
      {std::string(253, 'a') + clef, std::string(253, 'a') + clef},
      {"line\none\ttab", "line one tab"},
      {std::string(300, 'x').replace(0, 6, "Ünïcö"), "Ünïcö" + std::string(250, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(CleanSongText(c.in), c.out) << c.in.size();

  // The same cleaning happens on the way through EncodeSetList and DecodeSetList: a 400-unit name
  // comes back at 255, and the note's line break comes back as a space.
  SetList l{std::string(400, 'n'), {Song{}}, ""};
  l.songs[0].note = "Bridge\nthen solo";
  SetList read;
  ASSERT_EQ(DecodeSetList(EncodeSetList(l), read), SetListRead::Ok);
  EXPECT_EQ(read.name.size(), 255u);
  EXPECT_EQ(read.songs[0].note, "Bridge then solo");
}

// Export writes one list to any path, and Import reads it back with fileName cleared, so a later
// save picks a name of its own and cannot overwrite the source list's file.
TEST_F(SongsTest, ExportAndImportOneFile) {
  SetList gig{"Band copy", {FullSong()}, "mine.json"};
  const auto stick = root_ / "stick" / "gig.json";
  std::filesystem::create_directories(stick.parent_path());
  std::string reason;
  ASSERT_TRUE(ExportSetList(gig, stick, &reason)) << reason;
  const std::optional<SetList> in = ImportSetList(stick, &reason);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->fileName, "");  // a new list of its own once saved
  EXPECT_EQ(in->name, gig.name);
  EXPECT_EQ(in->songs, gig.songs);

  // A failed import returns no list and fills reason. Unlike a folder load, it leaves a bad file
  // where it is.
  Write("x.json", "not json");
  EXPECT_FALSE(ImportSetList(lists_ / "x.json", &reason));
  EXPECT_FALSE(reason.empty());
  EXPECT_FALSE(ImportSetList(root_ / "missing.json", &reason));
  EXPECT_TRUE(std::filesystem::exists(lists_ / "x.json"));  // an import keeps the file as it is
}

// FindMissing flags a style that names an unused catalogue cell or an empty user slot. It flags a
// chart path that does not exist or is a folder. An empty chart path is not missing.
TEST_F(SongsTest, MissingStyleSlotAndChartAreFound) {
  const auto chart = root_ / "chart.pdf";
  std::ofstream(chart) << "%PDF";
  // Fills bank 1 slot 4 so the user-slot case has a stored style to find. Slot 5 stays empty.
  UserBanks[1].Slots[4].Family = 1;
  UserBanks[1].Slots[4].Index = 0;

  struct Case {
    SongStyle style;
    std::string chart;
    bool style_missing;
    bool chart_missing;
  };
  const Case cases[] = {
      {{false, 1, 0, 0, 0, ""}, "", false, false},
      {{false, 1, 63, 0, 0, ""}, "", true, false},  // an unused catalogue cell
      {{true, 0, 0, 1, 4, ""}, chart.string(), false, false},
      {{true, 0, 0, 1, 5, ""}, "", true, false},  // an empty slot
      {{false, 1, 0, 0, 0, ""}, (root_ / "gone.pdf").string(), false, true},
      {{false, 1, 0, 0, 0, ""}, root_.string(), false, true},  // a folder is no chart
  };
  for (const Case& c : cases) {
    Song s;
    s.style = c.style;
    s.chart = c.chart;
    const SongMissing m = FindMissing(s);
    EXPECT_EQ(m.style, c.style_missing) << c.style.family << "/" << c.style.index << " " << c.chart;
    EXPECT_EQ(m.chart, c.chart_missing) << c.chart;
  }
}

// The extension is matched without regard to case and needs a name before it, so ".pdf" and bare
// "pdf" are rejected.
TEST_F(SongsTest, ChartKindsAreTheExtraFileKinds) {
  for (const char* yes : {"a.pdf", "B.PDF", "c.png", "d.jpg", "e.jpeg", "f.txt", "g.html", "h.gif"})
    EXPECT_TRUE(IsChartFileName(yes)) << yes;
  for (const char* no : {"a.doc", "pdf", ".pdf", "song.mid", ""}) EXPECT_FALSE(IsChartFileName(no)) << no;
}

// XDG_DATA_HOME is saved first and restored at the end, so other tests see the value they started
// with.
TEST_F(SongsTest, FolderComesFromXdgDataHome) {
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string kept = old ? old : "";
  ::setenv("XDG_DATA_HOME", "/data/here", 1);
  EXPECT_EQ(DefaultSetListFolder(), std::filesystem::path("/data/here/ritmello/setlists"));
  ::setenv("XDG_DATA_HOME", "relative", 1);  // not absolute: ignored, as the base directory rules say
  ::setenv("HOME", "/home/me", 1);
  // With the relative value ignored, the folder comes from HOME plus ".local/share".
  EXPECT_EQ(DefaultSetListFolder(), std::filesystem::path("/home/me/.local/share/ritmello/setlists"));
  if (old) ::setenv("XDG_DATA_HOME", kept.c_str(), 1); else ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace ritmello::library
