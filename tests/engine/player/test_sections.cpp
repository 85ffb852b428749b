// SPDX-License-Identifier: GPL-3.0-or-later
// Which section is heard, beat by beat, after presses at beat positions.

#include <ostream>
#include <string>
#include <vector>

#include "engine/player/DrumParts.h"
#include "engine/player/Heard.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "library/AppSettings.h"
#include "tests/engine/player/PlayerHarness.h"

namespace ritmello::testing {
namespace {

using engine::PlayerState;

// Each value maps to one engine call in DoPress.
enum class Press { Start, Intro, End, StdVar, Fill1, Fill2, Percs };

struct Step {
  // Steps at beat 0 are pressed before StartStyle, so they act on the stopped player. The others
  // come after rendering up to their beat.
  double beat;  // heard position; 0 presses before START
  Press press;
};

using Keys = std::vector<int>;

struct SectionCase {
  std::string name;
  // Length of the fixture pattern in beats; 8 beats with 4-beat bars gives a two-bar pattern.
  uint8_t fileBeats;
  std::vector<Step> steps;
  std::vector<Keys> expected;  // section keys heard at the start of beats 1, 2, ...
  bool endsAfter = false;      // the stream has stopped after the last beat
};

// Lets gtest print the case by its name instead of its bytes.
void PrintTo(const SectionCase& c, std::ostream* os) { *os << c.name; }

void DoPress(Press p) {
  switch (p) {
    case Press::Start: engine::StartStyle(); break;
    case Press::Intro: engine::PressIntro(); break;
    case Press::End: engine::PressEnd(); break;
    case Press::StdVar: engine::PressStdVar(); break;
    // Fill1 and Fill2 are the engine's fills 0 and 1.
    case Press::Fill1: engine::PressFill(0); break;
    case Press::Fill2: engine::PressFill(1); break;
    case Press::Percs: engine::PressPercs(); break;
  }
}

const Keys S1{36}, S2{35}, V1{38}, V2{40}, F1{47}, F2{48}, I1{41}, E1{49}, None{};

// Trace of the first case: the fill pressed at 1.25 plays from beat 2 to the pattern end at 4, and
// the variation it leads to plays from beat 5.
const std::vector<SectionCase> kCases = {
    {"FillToVarDuringBeat1", 4, {{1.25, Press::Fill2}}, {S1, F1, F1, F1, V1, V1, V1, V1}},
    {"FillToVarDuringBeat3", 4, {{3.25, Press::Fill2}}, {S1, S1, S1, F1, V1, V1}},
    {"FillDuringLastBeatFillsTheNextPattern", 4, {{4.25, Press::Fill2}},
     {S1, S1, S1, S1, F1, F1, F1, F1, V1, V1}},
    {"EndDuringFillWaitsOnePattern", 4, {{1.25, Press::Fill2}, {2.5, Press::End}},
     {S1, F1, F1, F1, V1, V1, V1, V1, E1, E1, E1, E1, None}, true},
    {"EndWithoutFillAtNextPattern", 4, {{2.5, Press::End}}, {S1, S1, S1, S1, E1, E1, E1, E1, None},
     true},
    // Two bars: the fill in the first half returns to the main section at the
    // middle, which restarts the pattern at its first bar.
    {"TwoBarFillDuringBeat2", 8, {{2.25, Press::Fill2}},
     {S1, S1, F1, F1, V1, V1, V1, V1, V2, V2, V2, V2, V1}},
    {"TwoBarFillDuringBeat6", 8, {{6.25, Press::Fill2}},
     {S1, S1, S1, S1, S2, S2, F2, F2, V1, V1, V1, V1, V2}},
    // The half-way beat: the fill ends with the pattern, not at its middle.
    {"TwoBarFillDuringHalfWayBeat", 8, {{4.25, Press::Fill2}},
     {S1, S1, S1, S1, F2, F2, F2, F2, V1, V1}},
    {"TwoBarFillDuringLastBeat", 8, {{8.25, Press::Fill1}},
     {S1, S1, S1, S1, S2, S2, S2, S2, F1, F1, F1, F1, S1, S1, S1, S1, S2}},
    {"IntroArmedWhileStopped", 4, {{0, Press::Intro}}, {I1, I1, I1, I1, S1, S1, S1, S1, S1}},
    {"EndArmedWhileStoppedPlaysOnceAndStops", 4, {{0, Press::End}}, {E1, E1, E1, E1, None}, true},
    {"IntroThenEndWhileStoppedPlaysOnlyEnd", 4, {{0, Press::Intro}, {0, Press::End}},
     {E1, E1, E1, E1, None}, true},
    {"IntroThenEndWhilePlayingPlaysOnlyEnd", 4, {{2.25, Press::Intro}, {2.5, Press::End}},
     {S1, S1, S1, S1, E1, E1, E1, E1, None}, true},
    {"IntroTwiceWhileStoppedArmsNothing", 4, {{0, Press::Intro}, {0, Press::Intro}},
     {S1, S1, S1, S1, S1}},
    {"VariationFromNextPatternStart", 4, {{1.5, Press::StdVar}}, {S1, S1, S1, S1, V1, V1}},
    {"PercsJoinAtNextPatternStart", 4, {{2.25, Press::Percs}},
     {S1, S1, S1, S1, Keys{36, 60}, Keys{36, 60}}},
    {"PercsJoinEarlierAtAFill", 4, {{1.25, Press::Percs}, {1.5, Press::Fill1}},
     {S1, Keys{47, 60}, Keys{47, 60}, Keys{47, 60}, Keys{36, 60}}},
};

class SectionTable : public PlayerTest, public ::testing::WithParamInterface<SectionCase> {};

TEST_P(SectionTable, HeardSectionPerBeat) {
  const SectionCase& c = GetParam();
  StyleSpec spec;
  spec.fileBeats = c.fileBeats;
  spec.barBeats = 4;
  AddStyle(0, spec);
  Load(0);
  for (const Step& s : c.steps) {
    if (s.beat == 0) DoPress(s.press);
  }
  engine::StartStyle();
  // Steps after the start run in list order: render to the step's beat, then press.
  for (const Step& s : c.steps) {
    if (s.beat == 0) continue;
    RenderToBeat(s.beat);
    DoPress(s.press);
  }
  // Rendering half a beat past the last expected beat makes sure the notes at its start are in the
  // record; for eight expected beats that is 8.5.
  const double last = static_cast<double>(c.expected.size());
  RenderToBeat(last + 0.5);
  for (size_t b = 0; b < c.expected.size(); ++b) {
    EXPECT_EQ(DrumKeysAt(FrameOf(static_cast<double>(b + 1))), c.expected[b]) << "beat " << b + 1;
  }
  if (c.endsAfter) {
    // One more beat after the last gives the stream time to stop; any activity other than 1 counts
    // as stopped.
    RenderFor(kBeatFrames);
    EXPECT_NE(engine::StreamActivity(), 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Player, SectionTable, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.name; });

// The displays' one source: the beat heard with the sections heard on it,
// together; nothing once stopped, and nothing of the style before a load.
TEST_F(PlayerTest, HeardRecordFollowsTheBeatsAndSectionsHeard) {
  AddStyle(0, StyleSpec{});
  Load(0);
  engine::PressIntro();
  engine::StartStyle();
  struct Expect {
    double beat;
    int beatCount;
    int channel;
  };
  // The intro armed before START fills beats 1 to 4 on its own channel. Beat 5.5 is the first beat
  // of the main section on channel 0, and beat 7.5 is its third.
  for (const Expect& e : {Expect{1.5, 1, engine::kIntroChannel}, Expect{2.5, 2, engine::kIntroChannel},
                          Expect{4.5, 4, engine::kIntroChannel}, Expect{5.5, 1, 0},
                          Expect{7.5, 3, 0}}) {
    RenderToBeat(e.beat);
    const engine::HeardPosition h = engine::ReadHeard();
    EXPECT_EQ(h.beatCount, e.beatCount) << "beat " << e.beat;
    // In a one-bar 4/4 pattern the bar beat equals the pattern beat.
    EXPECT_EQ(h.barBeat, e.beatCount) << "beat " << e.beat;
    EXPECT_EQ(h.patternBeats, 4u);
    EXPECT_FALSE(h.countIn);
    for (int c = 0; c < engine::kSectionChannels; ++c) {
      // Exactly one section channel is on at a time here.
      EXPECT_EQ(h.channelOn[c], c == e.channel) << "beat " << e.beat << " channel " << c;
    }
  }
  engine::StopStyle();
  const engine::HeardPosition stopped = engine::ReadHeard();
  EXPECT_EQ(stopped.beatCount, 0);
  EXPECT_EQ(stopped.barBeat, 0);
  for (bool on : stopped.channelOn) EXPECT_FALSE(on);
}

TEST_F(PlayerTest, FillLayersOverTheSectionFromThePress) {
  AddStyle(0, StyleSpec{});
  Load(0);
  engine::StartStyle();
  RenderToBeat(1.25);
  // The fill is pressed a quarter into beat 1; the checks below look at the off-beat halfway
  // through beats 1 and 2.
  engine::PressFill(1);
  RenderToBeat(2.75);
  // The off-beat hat of beat 1 comes from both channels now, as does nothing
  // else; from beat 2 only the fill.
  EXPECT_EQ(DrumKeysAt(FrameOf(1.5), true), (Keys{42, 42}));
  EXPECT_EQ(DrumKeysAt(FrameOf(2.5), true), (Keys{42}));
}

TEST_F(PlayerTest, OtherChannelsAreNeverResent) {
  AddStyle(0, StyleSpec{});
  Load(0);
  engine::StartStyle();
  // Five beats cover a whole pattern and the first beat of the next.
  RenderToBeat(5);
  for (const Heard& h : DrumNotes()) {
    EXPECT_NE(h.data1, kNeverKey);
    EXPECT_NE(h.data1, kHighChannelKey);
  }
}

TEST_F(PlayerTest, MutedGroupSilentInEverySection) {
  AddStyle(0, StyleSpec{});
  Load(0);
  // The hat group is muted after the load, with hold on; the check below expects no hat note from
  // any of the five sections.
  PlayerState.HoldDrumParts.store(true);
  PlayerState.PartMuted[3].store(true);  // HAT
  engine::PressIntro();
  engine::StartStyle();
  // The intro plays beats 1 to 4 and main starts at 5. The fill is pressed at 5.25 and END at
  // 9.25; rendering to 17 lets the end pattern finish.
  RenderToBeat(5.25);
  engine::PressFill(1);
  RenderToBeat(9.25);
  engine::PressEnd();
  RenderToBeat(17);
  bool heardSections[5] = {};
  for (const Heard& h : DrumNotes()) {
    EXPECT_NE(h.data1, kHatKey) << "at frame " << h.frame;
    // Section keys in the order intro, main, fill, variation, end; each must be heard at least
    // once.
    const int keys[] = {41, 36, 47, 38, 49};
    for (int i = 0; i < 5; ++i) heardSections[i] |= static_cast<int>(h.data1) == keys[i];
  }
  for (bool heard : heardSections) EXPECT_TRUE(heard);
}

TEST_F(PlayerTest, ReleaseAfterTheChannelWentOffIsNotResent) {
  // Slots 0 and 1 hold the same long-release style, so the second run differs only in the fill
  // press.
  AddStyleBytes(0, LongReleaseStyle(480), "4/4");
  AddStyleBytes(1, LongReleaseStyle(480), "4/4");
  auto releasesOf36 = [this] {
    int n = 0;
    for (const Heard& h : heard_) {
      // Counts releases (velocity 0) of key 36 on the drum channel among everything recorded.
      n += h.type == audio::EventType::Note && h.channel == 9 && h.data1 == 36 && h.data2 == 0;
    }
    return n;
  };
  Load(0);
  engine::StartStyle();
  RenderToBeat(3);
  EXPECT_EQ(releasesOf36(), 1) << "the release is re-sent while the channel is on";

  engine::StopStyle();
  // The record and the frame count start again from zero for the second stream.
  heard_.clear();
  rendered_ = 0;
  engine::ApplyStyle(kFixtureFamily, 1);
  Record();
  engine::StartStyle();
  RenderToBeat(1.25);
  // A fill from beat 2 turns the main channel off; the 36 release that falls after that must not
  // be sent.
  engine::PressFill(0);
  RenderToBeat(3);
  EXPECT_EQ(DrumKeysAt(FrameOf(2)), (Keys{47}));
  EXPECT_EQ(releasesOf36(), 0);
}

TEST_F(PlayerTest, KitProgramForwardedToTheDrumChannelWithItsName) {
  StyleSpec spec;
  spec.program = 25;
  AddStyle(0, spec);
  EXPECT_EQ(engine::CurrentKitName(), "-");
  Load(0);
  engine::StartStyle();
  RenderToBeat(1.5);
  bool forwarded = false;
  for (const Heard& h : Events(audio::EventType::Program)) {
    // The program change must reach channel 9 at the stream's first frame.
    forwarded |= h.channel == 9 && h.data1 == 25 && h.frame == 0;
  }
  EXPECT_TRUE(forwarded);
  EXPECT_EQ(PlayerState.KitProgram.load(), 25);
  EXPECT_EQ(engine::CurrentKitName(), "Kit TR-808");
}

struct ClickCase {
  std::string name;
  uint8_t fileBeats;
  uint8_t barBeats;
  std::vector<int> perBeat;  // 34 accent, 33 click, 0 nothing
};

void PrintTo(const ClickCase& c, std::ostream* os) { *os << c.name; }

class ClickTable : public PlayerTest, public ::testing::WithParamInterface<ClickCase> {
 protected:
  void ExpectMetronome(const ClickCase& c, uint32_t channel, bool sounds) const;
  // Renders the whole pattern plus half a beat into the next pass, so the next pass's accent is
  // rendered too.
  void Play(const ClickCase& c, bool clickOn) {
    StyleSpec spec;
    spec.fileBeats = c.fileBeats;
    spec.barBeats = c.barBeats;
    AddStyle(0, spec);
    Load(0);
    PlayerState.ClickOn.store(clickOn);
    engine::StartStyle();
    RenderToBeat(c.fileBeats + 1.5);
  }
};

// The metronome notes on one channel, beat by beat: 34 accent, 33 click, 0
// nothing; none on the drum channel itself.
void ClickTable::ExpectMetronome(const ClickCase& c, uint32_t channel, bool sounds) const {
  const std::vector<Heard> notes = DrumNotes(channel);
  for (size_t b = 0; b < c.perBeat.size(); ++b) {
    // The accent of the first beat sounds at tick 1, the others on the beat.
    const uint64_t at = PlayerTest::FrameOf(static_cast<double>(b + 1)) + (b == 0 ? 50 : 0);
    std::vector<int> metronome;
    for (const Heard& h : notes) {
      if (h.frame == at && (h.data1 == 33 || h.data1 == 34)) metronome.push_back(h.data1);
    }
    const std::vector<int> expected =
        c.perBeat[b] == 0 || !sounds ? std::vector<int>{} : std::vector<int>{c.perBeat[b]};
    EXPECT_EQ(metronome, expected) << "channel " << channel << " beat " << b + 1;
  }
  int total = 0;
  for (const Heard& h : notes) {
    // The total stops before the next pass, whose accent at beat fileBeats + 1 was also rendered.
    total += (h.data1 == 33 || h.data1 == 34) && h.frame < PlayerTest::FrameOf(c.fileBeats + 1);
    if (h.data1 == 33 || h.data1 == 34) {
      // Every metronome note on the channel has full velocity, 127.
      EXPECT_EQ(h.data2, 127u);
    }
  }
  int expectedTotal = 0;
  for (int k : c.perBeat) expectedTotal += k != 0 && sounds;
  EXPECT_EQ(total, expectedTotal) << "channel " << channel;
  // The drum channel 9 must never carry keys 33 or 34.
  for (const Heard& h : DrumNotes(9)) EXPECT_TRUE(h.data1 != 33 && h.data1 != 34) << "at " << h.frame;
}

// The click channel follows the click switch; the monitor's click channel
// plays the same notes whether or not the click is on.
TEST_P(ClickTable, AccentAndClickPlacement) {
  Play(GetParam(), true);
  ExpectMetronome(GetParam(), audio::kClickChannel, true);
  ExpectMetronome(GetParam(), audio::kMonitorClickChannel, true);
}

TEST_P(ClickTable, TheMonitorCountsWithTheClickOff) {
  Play(GetParam(), false);
  ExpectMetronome(GetParam(), audio::kClickChannel, false);
  ExpectMetronome(GetParam(), audio::kMonitorClickChannel, true);
}

// SixUnder44 has six beats in 4/4 bars, so beat 4 is silent and beat 5 is a plain click, not an
// accent.
INSTANTIATE_TEST_SUITE_P(Player, ClickTable,
                         ::testing::Values(ClickCase{"OneBar44", 4, 4, {34, 33, 33, 33}},
                                           ClickCase{"TwoBars84", 8, 4, {34, 33, 33, 33, 34, 33, 33, 33}},
                                           ClickCase{"SixUnder44", 6, 4, {34, 33, 33, 0, 33, 33}},
                                           ClickCase{"ThreeFour", 3, 3, {34, 33, 33}}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PlayerTest, EffectsModeTwoSendsReverbFromTheNextPatternStart) {
  AddStyle(0, StyleSpec{});
  Load(0);
  engine::StartStyle();
  RenderToBeat(2);
  // Mode 2 is switched on during beat 2; the sends follow only at the next pattern start, beat 5.
  library::AppSettings.EffectsMode.store(2);
  RenderToBeat(5.5);
  // The reverb send reaches the synthesizer as controller 91.
  int sends45 = 0;
  for (const Heard& h : Events(audio::EventType::Control)) {
    if (h.data1 != 91) continue;
    if (h.frame < FrameOf(5)) {
      EXPECT_EQ(h.data2, 0u) << "frame " << h.frame;
    }
    // Before beat 5 every controller 91 carries 0; 16 sends of 45 must land exactly on the frame
    // of beat 5.
    if (h.frame == FrameOf(5)) sends45 += h.data2 == 45;
  }
  EXPECT_EQ(sends45, 16);
}

}  // namespace
}  // namespace ritmello::testing
