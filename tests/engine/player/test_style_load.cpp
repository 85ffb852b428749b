// SPDX-License-Identifier: GPL-3.0-or-later
// Style loading: the sync table of each pattern shape, refused files, the
// tempo and drum parts of a load, and the change of style while playing.

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "library/Selection.h"
#include "library/StyleCatalogue.h"
#include "library/UserBanks.h"
#include "tests/engine/player/PlayerHarness.h"

namespace ritmello::testing {
namespace {

using engine::PlayerState;

// One pattern shape: its file length and catalogue time signature, with the sync table and
// counters it must give.
struct ShapeCase {
  std::string name;
  uint8_t fileBeats;
  std::string catalogueTimeSig;
  int syncCount;
  bool twoBar;
  std::vector<int> barBeats;  // BarBeat heard on beats 1..fileBeats
};

void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

class ShapeTable : public PlayerTest, public ::testing::WithParamInterface<ShapeCase> {};

// Loads a shape and checks its sync table and time-signature texts. It then plays one beat past
// the pattern to see the counters wrap to 1.
TEST_P(ShapeTable, SyncsAndBeatCounters) {
  const ShapeCase& c = GetParam();
  StyleSpec spec;
  spec.fileBeats = c.fileBeats;
  AddStyle(0, spec, 120, c.catalogueTimeSig);
  Load(0);
  EXPECT_EQ(PlayerState.PatternBeats.load(), c.fileBeats);
  EXPECT_EQ(PlayerState.SyncCount.load(), c.syncCount);
  EXPECT_EQ(PlayerState.TwoBarPattern.load(), c.twoBar);
  // The text is the file's beats over 4 with a trailing space, whatever the catalogue says.
  EXPECT_EQ(engine::PatternTimeSigText(), std::to_string(c.fileBeats) + "/4 ");
  EXPECT_EQ(engine::LoadedStyleTimeSig(), c.catalogueTimeSig);
  engine::StartStyle();
  for (int b = 1; b <= c.fileBeats + 1; ++b) {
    RenderToBeat(b + 0.5);
    const int expectedBeat = b > c.fileBeats ? 1 : b;
    EXPECT_EQ(PlayerState.BeatCount.load(), expectedBeat) << "beat " << b;
    EXPECT_EQ(PlayerState.BarBeat.load(), b > c.fileBeats ? 1 : c.barBeats[b - 1]) << "beat " << b;
    // The flash is cleared as it is read, so each beat must set it again.
    EXPECT_TRUE(PlayerState.BeatFlash.exchange(false)) << "beat " << b;
  }
}

// The limits test's formula, 6 + 2 × (beats − 1) + 2, gives 22 for the two-bar 8-beat shape. The
// one-bar shapes and the 6-beat one without a middle give two fewer: 12, 10 and 16.
INSTANTIATE_TEST_SUITE_P(
    Player, ShapeTable,
    ::testing::Values(ShapeCase{"OneBar44", 4, "4/4", 12, false, {1, 2, 3, 4}},
                      ShapeCase{"TwoBars84", 8, "4/4", 22, true, {1, 2, 3, 4, 1, 2, 3, 4}},
                      ShapeCase{"SixUnder44NoMiddle", 6, "4/4", 16, true, {1, 2, 3, 4, 5, 6}},
                      ShapeCase{"ThreeFour", 3, "3/4", 10, false, {1, 2, 3}}),
    [](const auto& info) { return info.param.name; });

// A pattern length, and whether the loader accepts it.
struct RefuseCase {
  std::string name;
  uint8_t fileBeats;
  bool loads;
};

void PrintTo(const RefuseCase& c, std::ostream* os) { *os << c.name; }

class TimeSigLimits : public PlayerTest, public ::testing::WithParamInterface<RefuseCase> {};

TEST_P(TimeSigLimits, SyncTableHoldsOneTo61Beats) {
  StyleSpec spec;
  spec.fileBeats = GetParam().fileBeats;
  AddStyle(0, spec, 120, "4/4");
  engine::ApplyStyle(kFixtureFamily, 0);
  // A refused file leaves no stream, so the handle is 0.
  EXPECT_EQ(PlayerState.StreamHandle.load() != 0, GetParam().loads);
  EXPECT_LE(PlayerState.SyncCount.load(), engine::kMaxSyncs);
  if (GetParam().loads) {
    // 61 beats give 6 + 2 × 60 + 2 = 128 syncs, which must still fit under kMaxSyncs.
    EXPECT_EQ(PlayerState.SyncCount.load(), 6 + 2 * (GetParam().fileBeats - 1) + 2);
  } else {
    // A refused load falls back to four beats, and START then plays nothing.
    EXPECT_EQ(PlayerState.PatternBeats.load(), 4u);
    engine::StartStyle();  // nothing to play, nothing breaks
    EXPECT_EQ(engine::StreamActivity(), 0);
  }
}

// Zero and 62 beats are refused; 61 is the largest length that loads.
INSTANTIATE_TEST_SUITE_P(Player, TimeSigLimits,
                         ::testing::Values(RefuseCase{"ZeroBeats", 0, false},
                                           RefuseCase{"SixtyOneBeats", 61, true},
                                           RefuseCase{"SixtyTwoBeats", 62, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PlayerTest, MissingFileLeavesNoStreamButTheTempo) {
  // Catalogue slot 5 gets a file name that isn't there, with its own tempo.
  library::StyleEntry& e = library::StyleCatalogue[kFixtureFamily][5];
  library::SetText(e.FileName, std::string_view("nowhere.mid"));
  e.Tempo = 88;
  engine::ApplyStyle(kFixtureFamily, 5);
  EXPECT_EQ(PlayerState.StreamHandle.load(), 0u);
  EXPECT_EQ(PlayerState.PatternBeats.load(), 4u);
  // The tempo is taken from the catalogue even though the file failed.
  EXPECT_EQ(PlayerState.Bpm.load(), 88u);
  engine::StartStyle();
  EXPECT_EQ(engine::StreamActivity(), 0);
}

TEST_F(PlayerTest, FileWithoutTimeSignatureHasFourBeats) {
  StyleSpec spec;
  spec.fileBeats = 3;
  // With no time signature the file falls back to one 4/4 bar and the same 12 syncs as the one-bar
  // shape. This holds though it has three beats and the catalogue says 3/4.
  spec.withTimeSig = false;
  AddStyle(0, spec, 120, "3/4");
  Load(0);
  EXPECT_EQ(PlayerState.PatternBeats.load(), 4u);
  EXPECT_EQ(PlayerState.SyncCount.load(), 12);
}

TEST_F(PlayerTest, EveryLoadStartsInStandard) {
  AddStyle(0, StyleSpec{});
  // Variation is chosen before the load; the load resets it to the main section, 0.
  PlayerState.MainSection.store(1);
  Load(0);
  EXPECT_EQ(PlayerState.MainSection.load(), 0);
}

TEST_F(PlayerTest, TempoLockKeepsTheTempoAcrossALoad) {
  AddStyle(0, StyleSpec{}, 120);
  AddStyle(1, StyleSpec{}, 90);
  Load(0);
  engine::SetTempo(133);
  // The lock is set at 133; the next load is of a style at 90.
  engine::ToggleTempoLock();
  heard_.clear();
  engine::ApplyStyle(kFixtureFamily, 1);
  Record();
  engine::StartStyle();
  RenderToBeat(5.5);
  EXPECT_EQ(PlayerState.Bpm.load(), 133u);
  // The tempo events must carry 60,000,000 / 133 = 451,127 microseconds a beat, both just after
  // beat 1 and again in the next pattern.
  EXPECT_EQ(TempoAt(FrameOf(1) + 10), 60000000u / 133);
  EXPECT_EQ(TempoAt(FrameOf(5.25)), 60000000u / 133);
  engine::TempoReset();  // the reset still works under the lock
  EXPECT_EQ(PlayerState.Bpm.load(), 90u);
}

// Records each window callback so tests can check what the player told the display.
class RecordingWindow : public engine::PlayerWindow {
 public:
  void ShowStyleName(int32_t family, int32_t index, int32_t userBank, int32_t userSlot) override {
    names.push_back({family, index, userBank, userSlot});
  }
  void RequestExtraFile(int32_t userBank, int32_t userSlot) override {
    extraFiles.push_back({userBank, userSlot});
  }
  void MetronomeConfig(bool isMetronome) override { metronome.push_back(isMetronome); }
  std::vector<std::vector<int32_t>> names;
  std::vector<std::vector<int32_t>> extraFiles;
  std::vector<bool> metronome;
};

// SelectedBank 256 with slot 3 reads UserBanks[1].Slots[3]. The slot's tempo and mutes win over
// the catalogue's, the window is shown bank 1 slot 3, and the slot's extra file is requested once.
TEST_F(PlayerTest, UserBankSlotGivesTempoAndPartsAndName) {
  AddStyle(0, StyleSpec{}, 120);
  library::UserBankSlot& slot = library::UserBanks[1].Slots[3];
  slot.Family = kFixtureFamily;
  slot.Index = 0;
  slot.Tempo = 77;
  slot.PartMuted = {0, 1, 0, 0, 0, 0, 0, 1};
  RecordingWindow window;
  engine::SetPlayerWindow(&window);
  library::SelectedBank.store(256);
  library::SelectedUserSlot.store(3);
  engine::ApplyStyle(kFixtureFamily, 0);
  EXPECT_EQ(PlayerState.Bpm.load(), 77u);
  EXPECT_TRUE(PlayerState.PartMuted[1].load());
  EXPECT_TRUE(PlayerState.PartMuted[7].load());
  EXPECT_FALSE(PlayerState.PartMuted[0].load());
  ASSERT_EQ(window.names.size(), 1u);
  EXPECT_EQ(window.names[0], (std::vector<int32_t>{kFixtureFamily, 0, 1, 3}));
  EXPECT_EQ(window.extraFiles.size(), 1u);

  // A family chosen afterwards leaves the slot number as it was: the bank
  // decides that no slot is current.
  library::SelectedBank.store(kFixtureFamily);
  // Back on the family bank, the catalogue tempo and open parts return. The window shows slot -1,
  // and no new extra file is asked for.
  engine::ApplyStyle(kFixtureFamily, 0);
  EXPECT_EQ(PlayerState.Bpm.load(), 120u);
  EXPECT_FALSE(PlayerState.PartMuted[1].load());
  EXPECT_EQ(window.names.back(), (std::vector<int32_t>{kFixtureFamily, 0, -1, -1}));
  EXPECT_EQ(window.extraFiles.size(), 1u);
  // The slot is reset so later tests find it empty.
  slot = library::UserBankSlot{};
}

// A bank file's tempo is taken over unchecked; what plays stays in 40..300.
TEST_F(PlayerTest, SlotTempoOutsideTheRangePlaysAtItsLimit) {
  AddStyle(0, StyleSpec{}, 120);
  const std::pair<int32_t, uint32_t> rows[] = {
      {2147483647, 300}, {301, 300}, {300, 300}, {40, 40}, {39, 40}, {0, 40}, {-2147483647 - 1, 40}};
  library::SelectedBank.store(256);
  library::SelectedUserSlot.store(3);
  for (const auto& [stored, played] : rows) {
    library::UserBankSlot& slot = library::UserBanks[1].Slots[3];
    slot.Family = kFixtureFamily;
    slot.Index = 0;
    slot.Tempo = stored;
    engine::ApplyStyle(kFixtureFamily, 0);
    EXPECT_EQ(PlayerState.Bpm.load(), played) << stored;
  }
  library::UserBanks[1].Slots[3] = library::UserBankSlot{};
}

// With hold on, a mute set before a load survives it; once hold is off, the next load clears it.
TEST_F(PlayerTest, HoldDrumPartsKeepsTheSwitchesAcrossLoads) {
  AddStyle(0, StyleSpec{});
  PlayerState.PartMuted[2].store(true);
  PlayerState.HoldDrumParts.store(true);
  Load(0);
  EXPECT_TRUE(PlayerState.PartMuted[2].load());
  PlayerState.HoldDrumParts.store(false);
  engine::ApplyStyle(kFixtureFamily, 0);
  EXPECT_FALSE(PlayerState.PartMuted[2].load());
}

TEST_F(PlayerTest, MetronomeStyleClearsSectionRequests) {
  // The true last argument adds a metronome style, as the window's single MetronomeConfig(true)
  // below confirms.
  AddStyle(0, StyleSpec{}, 120, "", true);
  RecordingWindow window;
  engine::SetPlayerWindow(&window);
  PlayerState.IntroRequest.store(true);
  PlayerState.PercOn.store(true);
  Load(0);
  EXPECT_FALSE(PlayerState.IntroRequest.load());
  EXPECT_FALSE(PlayerState.PercOn.load());
  // A metronome style clears the intro and percussion requests and sets the return to main.
  EXPECT_TRUE(PlayerState.ReturnToMain.load());
  EXPECT_EQ(window.metronome, (std::vector<bool>{true}));
}

TEST_F(PlayerTest, StartAfterStopAndAfterEndReplaysFromTheFirstTick) {
  AddStyle(0, StyleSpec{});
  Load(0);
  // The section keys the stream sends from event `mark` on.
  auto keysFrom = [this](size_t mark) {
    std::vector<int> keys;
    for (size_t i = mark; i < heard_.size(); ++i) {
      const Heard& h = heard_[i];
      if (h.type == audio::EventType::Note && h.channel == 9 && h.data2 != 0 && h.data1 != kHatKey) {
        keys.push_back(static_cast<int>(h.data1));
      }
    }
    return keys;
  };
  // Stop after two and a half beats, then start again: the first quarter beat must be beat 1, with
  // only the main key 36.
  engine::StartStyle();
  RenderToBeat(2.5);
  engine::StopStyle();
  EXPECT_EQ(engine::StreamActivity(), 0);
  size_t mark = heard_.size();
  engine::StartStyle();
  RenderFor(kBeatFrames / 4);
  EXPECT_EQ(PlayerState.BeatCount.load(), 1);
  EXPECT_EQ(keysFrom(mark), (std::vector<int>{36}));

  engine::PressEnd();
  // END plays for one pattern from the next pattern start, beat 5; nine beats let it finish and
  // the stream stop.
  RenderFor(9 * kBeatFrames);
  EXPECT_NE(engine::StreamActivity(), 1);
  mark = heard_.size();
  // With variation chosen, a start after END begins with its key, 38.
  PlayerState.MainSection.store(1);
  engine::StartStyle();
  RenderFor(kBeatFrames / 4);
  EXPECT_EQ(engine::StreamActivity(), 1);
  EXPECT_EQ(keysFrom(mark), (std::vector<int>{38}));
}

// First frame at or after `from` whose level rises above a click's threshold
// after at least `quiet` frames below it.
uint64_t NextOnset(const std::vector<float>& audio, uint64_t from, uint64_t quiet = 1000) {
  uint64_t silent = quiet;
  // The audio is interleaved stereo: frame f is samples 2f and 2f + 1.
  for (uint64_t f = from; 2 * f < audio.size(); ++f) {
    const float level = std::fabs(audio[2 * f]) + std::fabs(audio[2 * f + 1]);
    if (level <= 0.02f) {
      ++silent;
    } else if (silent >= quiet) {
      return f;
    } else {
      silent = 0;
    }
  }
  // Returns UINT64_MAX when no onset follows before the end of the audio.
  return UINT64_MAX;
}

// A style change asked for at one beat, and the beat where the new style must begin.
struct ChangeCase {
  std::string name;
  double askedAt;
  double newStyleAt;  // heard beat where the new style starts
  uint8_t oldBeats = 4;
};

void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.name; }

class StyleChange : public PlayerTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(StyleChange, NewStyleStartsAtThePatternEnd) {
  const ChangeCase& c = GetParam();
  StyleSpec old;
  old.fileBeats = c.oldBeats;
  old.barBeats = c.oldBeats;
  AddStyle(0, old, 120);
  StyleSpec threeFour;
  threeFour.fileBeats = 3;
  threeFour.barBeats = 3;
  AddStyle(1, threeFour, 100);
  RecordingWindow window;
  engine::SetPlayerWindow(&window);
  Load(0);
  window.names.clear();
  engine::StartStyle();
  RenderToBeat(c.askedAt);
  // Variation, chosen before the change, must be back to main once the new style loads.
  PlayerState.MainSection.store(1);
  engine::ApplyStyle(kFixtureFamily, 1);
  const uint32_t oldStream = PlayerState.StreamHandle.load();
  const uint64_t change = FrameOf(c.newStyleAt);
  // 480 frames before the boundary the old stream still plays; two beats after it the new one
  // does.
  RenderTo(change - 480);
  EXPECT_EQ(PlayerState.StreamHandle.load(), oldStream);
  RenderTo(change + 2 * kBeatFrames);
  EXPECT_NE(PlayerState.StreamHandle.load(), oldStream);
  EXPECT_EQ(engine::StreamActivity(), 1);
  EXPECT_EQ(PlayerState.PatternBeats.load(), 3u);
  EXPECT_EQ(PlayerState.Bpm.load(), 100u);
  EXPECT_EQ(PlayerState.MainSection.load(), 0);
  EXPECT_EQ(engine::LoadedStyleName(), "Fixture 1");
  // The first beat of the new style is heard at the end of the old pattern,
  // its second beat one beat of 100 a minute later.
  const uint64_t onset = NextOnset(audio_, change - 2000);
  EXPECT_GE(onset, change);
  EXPECT_LE(onset, change + 128);
  // 28800 frames is one beat at 100. Skipping half a beat (14400) plus 3000 keeps the first
  // onset's own sound from being found again.
  const uint64_t second = NextOnset(audio_, onset + 14400 + 3000);
  EXPECT_NEAR(static_cast<double>(second), static_cast<double>(onset + 28800), 64.0);
  // The window hears of it on the GUI thread only.
  EXPECT_TRUE(window.names.empty());
  // Only DrainGuiUpdates delivers the style name: one entry, for index 1.
  engine::DrainGuiUpdates();
  ASSERT_EQ(window.names.size(), 1u);
  EXPECT_EQ(window.names[0][1], 1);
}

// Asked during beat 2, the change waits for beat 5; asked in the last beat, it waits a whole
// pattern more, to beat 9.
INSTANTIATE_TEST_SUITE_P(Player, StyleChange,
                         ::testing::Values(ChangeCase{"AskedDuringBeat2", 2.25, 5},
                                           ChangeCase{"AskedDuringLastBeat", 4.25, 9},
                                           // Its only boundary is its start, which is also its end.
                                           ChangeCase{"OneBeatPattern", 1.5, 2, 1}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PlayerTest, StyleChangeEndsAFadeOutAndLoadsTheLastChoice) {
  AddStyle(0, StyleSpec{});
  AddStyle(1, StyleSpec{});
  AddStyle(2, StyleSpec{}, 90);
  Load(0);
  engine::StartStyle();
  RenderToBeat(1.5);
  engine::ToggleFade();
  // Ten control ticks into the fade, before the two loads.
  for (int i = 0; i < 10; ++i) engine::ControlTick();
  engine::ApplyStyle(kFixtureFamily, 1);
  engine::ApplyStyle(kFixtureFamily, 2);
  // The fade is over and the mix is back at 100. Only the last of the two choices, at 90, plays
  // from the next pattern.
  EXPECT_EQ(PlayerState.FadeDirection.load(), 0.0f);
  EXPECT_EQ(PlayerState.MixLevel.load(), 100);
  RenderToBeat(5.5);
  EXPECT_EQ(engine::LoadedStyleName(), "Fixture 2");
  EXPECT_EQ(PlayerState.Bpm.load(), 90u);
}

TEST_F(PlayerTest, LoadWhileStoppedEndsAChangeStillWaiting) {
  AddStyle(0, StyleSpec{});
  AddStyle(1, StyleSpec{});
  Load(0);
  engine::StartStyle();
  RenderToBeat(1.5);
  engine::ApplyStyle(kFixtureFamily, 1);  // waits for the pattern end
  engine::StopStyle();
  // The first ApplyStyle left a change waiting; after the stop this one loads at once, and nine
  // beats later the waiting change must not load again.
  engine::ApplyStyle(kFixtureFamily, 1);  // loads at once
  const uint32_t loaded = PlayerState.StreamHandle.load();
  heard_.clear();
  Record();
  engine::StartStyle();
  RenderFor(9 * kBeatFrames);
  EXPECT_EQ(PlayerState.StreamHandle.load(), loaded) << "no second load";
  EXPECT_EQ(engine::StreamActivity(), 1) << "still looping";
}

}  // namespace
// A style loaded while stopped shows its own start at once: no beat counted
// and the kit its file chooses, not what the style heard before left behind.
TEST_F(PlayerTest, StoppedLoadShowsTheNewStylesStart) {
  const struct {
    int program;
    const char* kit;
  } cases[] = {{7, "Kit Real Std 2"}, {-1, "-"}};
  StyleSpec before;
  before.program = 25;
  AddStyle(0, before);
  for (const auto& c : cases) {
    StyleSpec next;
    next.program = c.program;
    AddStyle(1, next);
    Load(0);
    engine::StartStyle();
    // Two and a half beats take the stream into the third beat, with the TR-808 kit of program 25
    // showing.
    RenderFor(kBeatFrames * 5 / 2);  // into the third beat
    ASSERT_EQ(PlayerState.BeatCount.load(), 3);
    ASSERT_EQ(engine::CurrentKitName(), "Kit TR-808");
    engine::StopStyle();
    engine::ApplyStyle(kFixtureFamily, 1);
    // Loading while stopped resets the counters, and the kit follows the new file.
    EXPECT_EQ(PlayerState.BeatCount.load(), 0) << c.kit;
    EXPECT_EQ(PlayerState.BarBeat.load(), 0) << c.kit;
    EXPECT_EQ(engine::CurrentKitName(), c.kit);
  }
}

}  // namespace ritmello::testing
