// SPDX-License-Identifier: GPL-3.0-or-later
// Tempo: the value sent, tap tempo, TEMPO + / -, accelerando, fades.

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "engine/player/Player.h"
#include "engine/player/PlayerCallbacks.h"
#include "engine/player/PlayerState.h"
#include "library/AppSettings.h"
#include "tests/engine/player/PlayerHarness.h"

namespace ritmello::testing {
namespace {

using engine::PlayerState;

// Pairs a tempo with the microseconds per quarter it should send, which is 60000000 / bpm with the
// fraction cut off. For example, 70 gives 857142.857, sent as 857142.
struct TempoValue {
  uint32_t bpm;
  uint32_t microsPerQuarter;
};

// Names each parameter case by its bpm in test output.
void PrintTo(const TempoValue& c, std::ostream* os) { *os << c.bpm; }

class SetTempoTable : public PlayerTest, public ::testing::WithParamInterface<TempoValue> {};

// Renders 960 frames before and after the change, so the new tempo has reached the rendered output
// when TempoAt reads it at the last rendered frame.
TEST_P(SetTempoTable, SendsTruncatedMicrosecondsPerQuarter) {
  AddStyle(0, StyleSpec{});
  Load(0);
  engine::StartStyle();
  RenderFor(960);
  engine::SetTempo(GetParam().bpm);
  RenderFor(960);
  EXPECT_EQ(TempoAt(rendered_), GetParam().microsPerQuarter);
  EXPECT_EQ(PlayerState.Bpm.load(), GetParam().bpm);
}

INSTANTIATE_TEST_SUITE_P(Player, SetTempoTable,
                         ::testing::Values(TempoValue{120, 500000}, TempoValue{100, 600000},
                                           TempoValue{70, 857142}, TempoValue{300, 200000},
                                           TempoValue{40, 1500000}));

// With no style loaded, SetTempo still updates Bpm. A rate of 0 is rejected and leaves the
// previous 97 in place.
TEST_F(PlayerTest, SetTempoWithoutStreamStillSetsBpm) {
  engine::SetTempo(97);
  EXPECT_EQ(PlayerState.Bpm.load(), 97u);
  engine::SetTempo(0);  // no rate: ignored
  EXPECT_EQ(PlayerState.Bpm.load(), 97u);
}

// The file asks for 1000000 µs (60 bpm), but the player's 120 (500000 µs) must hold at beat 1 and
// again at beat 5, where the pattern restarts. Key 36 at beat 5 shows the restart came at the
// player's tempo, not the file's.
TEST_F(PlayerTest, FileTempoIsReplacedByThePlayersAtEveryLoop) {
  StyleSpec spec;
  spec.fileTempo = 1000000;  // 60 a minute in the file
  AddStyle(0, spec, 120);
  Load(0);
  engine::StartStyle();
  RenderToBeat(6);
  EXPECT_EQ(TempoAt(FrameOf(1)), 500000u);
  EXPECT_EQ(TempoAt(FrameOf(5)), 500000u);
  EXPECT_EQ(DrumKeysAt(FrameOf(5)), (std::vector<int>{36}));  // the loop came on time
}

// Tap tempo: each case is a list of taps (ms) and control ticks; -1 in
// `expected` means the tempo stayed at the 100 it started from.
struct TapCase {
  std::string name;
  std::vector<int64_t> taps;  // a negative entry -t runs a control tick at time t
  int expected;
};

void PrintTo(const TapCase& c, std::ostream* os) { *os << c.name; }

class TapTable : public PlayerTest, public ::testing::WithParamInterface<TapCase> {};

// Each entry's time is 1000000 + |t|, so entry 0 is a tap at 1000000 rather than at zero. A
// negative entry runs a control tick, which is where a stale sequence can expire.
TEST_P(TapTable, TempoFromTaps) {
  engine::SetTempo(100);
  for (int64_t t : GetParam().taps) {
    fakeNow_ = static_cast<uint32_t>(1000000 + (t < 0 ? -t : t));
    if (t < 0) {
      engine::ControlTick();
    } else {
      engine::Tap();
    }
  }
  // The sentinel -1 is mapped back to the starting 100 before comparing.
  EXPECT_EQ(PlayerState.Bpm.load(), static_cast<uint32_t>(GetParam().expected == -1 ? 100 : GetParam().expected));
}

// Worked cases. Intervals 600 and 400 give 100 and 150 bpm, mean 125, while the mean interval 500
// would give 120. In the fourth-tap case, 500, 500 and 400 give 120, 120 and 150, mean 130. In the
// pause case, the tick at 3001 is more than 2 s after the tap at 1000, so taps 3100 and 3400 form
// a new two-tap sequence and the 120 stays. In the no-expiry case, 500 and 2000 give 120 and 30,
// mean 75.
INSTANTIATE_TEST_SUITE_P(
    Player, TapTable,
    ::testing::Values(
        TapCase{"TwoTapsSetNothing", {0, 500}, -1},
        TapCase{"ThirdTapAt500ms", {0, 500, 1000}, 120},
        TapCase{"RatesAveragedNotIntervals", {0, 600, 1000}, 125},
        TapCase{"FastTapsCappedAt240", {0, 200, 400, 600}, 240},
        TapCase{"SlowTapsRaisedTo40", {0, 1600, 3200}, 40},
        TapCase{"FourthTapMeanOfThree", {0, 500, 1000, 1400}, 130},
        TapCase{"FifthTapMeanOfLastFour", {0, 1000, 1500, 2000, 2500, 3000}, 120},
        TapCase{"PauseStartsANewSequence", {0, 500, 1000, -1100, -3001, 3100, 3400}, 120},
        TapCase{"NoExpiryWithin2s", {0, 500, -2500, 2500}, 75},
        TapCase{"BounceWithin1msIgnored", {0, 500, 500, 1000}, 120},
        // 120 and 117.6: the mean 118.8 is cut, not rounded.
        TapCase{"MeanWithAFractionIsTruncated", {0, 500, 1010}, 118}),
    [](const auto& info) { return info.param.name; });

// 255 taps 500 ms apart give 120 and a TapCount of 255. After that, the next three taps set no
// tempo and leave TapCount at 2. The fourth tap gives 120 again.
TEST_F(PlayerTest, TapSequenceWrapsAt256) {
  engine::SetTempo(100);
  uint32_t t = 0;
  for (int i = 0; i < 255; ++i) {
    // Each tap comes 500 ms after the previous one.
    fakeNow_ = 1000000 + (t += 500);
    engine::Tap();
  }
  EXPECT_EQ(PlayerState.Bpm.load(), 120u);
  EXPECT_EQ(PlayerState.TapCount.load(), 255u);
  // Resetting to 100 shows whether the taps after the wrap change the tempo.
  engine::SetTempo(100);
  for (int i = 0; i < 3; ++i) {  // stored at 0, 1, 2: no tempo yet
    fakeNow_ = 1000000 + (t += 500);
    engine::Tap();
    EXPECT_EQ(PlayerState.Bpm.load(), 100u) << "tap " << 256 + i;
  }
  EXPECT_EQ(PlayerState.TapCount.load(), 2u);
  fakeNow_ = 1000000 + (t += 500);
  engine::Tap();
  EXPECT_EQ(PlayerState.Bpm.load(), 120u);
}

struct StepCase {
  std::string name;
  uint32_t from;
  bool up;
  int repeats;  // control ticks while held
  uint32_t expected;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class TempoStepTable : public PlayerTest, public ::testing::WithParamInterface<StepCase> {};

// The press itself changes the tempo by one, and each held tick by one more. The release is
// followed by one tick to show the holding has ended. For example, 120 held up for 10 ticks gives
// 120 + 1 + 10 = 131.
TEST_P(TempoStepTable, PressAndHold) {
  const StepCase& c = GetParam();
  engine::SetTempo(c.from);
  c.up ? engine::TempoUpPress() : engine::TempoDownPress();
  for (int i = 0; i < c.repeats; ++i) engine::ControlTick();
  c.up ? engine::TempoUpRelease() : engine::TempoDownRelease();
  engine::ControlTick();
  EXPECT_EQ(PlayerState.Bpm.load(), c.expected);
}

// The limits are 40 and 300: a press at a limit leaves the tempo unchanged, and holding stops
// there.
INSTANTIATE_TEST_SUITE_P(Player, TempoStepTable,
                         ::testing::Values(StepCase{"PlusAt300", 300, true, 0, 300},
                                           StepCase{"MinusAt40", 40, false, 0, 40},
                                           StepCase{"PlusHeldOneSecond", 120, true, 10, 131},
                                           StepCase{"MinusHeldOneSecond", 120, false, 10, 109},
                                           StepCase{"PlusHeldStopsAt300", 299, true, 10, 300},
                                           StepCase{"MinusHeldStopsAt40", 41, false, 10, 40}),
                         [](const auto& info) { return info.param.name; });

// With a step of 5, the second step takes 43 to 38, once past the 40 floor. The next control tick
// ends the change, so a later step leaves 38.
TEST_F(PlayerTest, RitardandoStepsPastTheLimitOnceThenStops) {
  library::AppSettings.AccStepBpm.store(5);
  engine::SetTempo(43);
  engine::ToggleRitardando();
  engine::AccelerandoStep();  // counts the first bar
  engine::AccelerandoStep();
  EXPECT_EQ(PlayerState.Bpm.load(), 38u);
  engine::ControlTick();
  EXPECT_EQ(PlayerState.AccDirection.load(), 0.0f);
  engine::AccelerandoStep();
  EXPECT_EQ(PlayerState.Bpm.load(), 38u);
}

// A change that lands exactly on its limit stops there.
TEST_F(PlayerTest, AccelerandoAndRitardandoLandingOnTheLimitStop) {
  // With a step of 2, 296 reaches 298 and then 300 and stays there, and 44 reaches 42 and then 40.
  // Either way the direction ends at 0.
  struct Case { bool accelerando; uint32_t from; std::vector<uint32_t> afterEachStep; };
  const Case cases[] = {{true, 296, {298, 300, 300}}, {false, 44, {42, 40, 40}}};
  library::AppSettings.AccStepBpm.store(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.from);
    engine::SetTempo(c.from);
    // Clears any change left by the previous case, so the toggle starts one instead of ending it.
    PlayerState.AccDirection.store(0.0f);
    c.accelerando ? engine::ToggleAccelerando() : engine::ToggleRitardando();
    engine::AccelerandoStep();  // counts the first bar
    for (uint32_t expected : c.afterEachStep) {
      engine::AccelerandoStep();
      engine::ControlTick();
      EXPECT_EQ(PlayerState.Bpm.load(), expected);
    }
    EXPECT_EQ(PlayerState.AccDirection.load(), 0.0f);
  }
}

// Toggling the opposite direction while a change runs only cancels it. A second toggle is needed
// to start it.
TEST_F(PlayerTest, AccAndRitToggleEachOther) {
  engine::ToggleAccelerando();
  EXPECT_EQ(PlayerState.AccDirection.load(), 1.0f);
  engine::ToggleRitardando();  // ends the running change, starts nothing
  EXPECT_EQ(PlayerState.AccDirection.load(), 0.0f);
  engine::ToggleRitardando();
  EXPECT_EQ(PlayerState.AccDirection.load(), -1.0f);
}

// Accelerando heard at bar starts: the tempo in effect at each bar's first
// frame, bars counted on the heard timeline.
struct AccCase {
  // Beats in the style file. The eight-beat case shows that each four-beat half counts as a bar.
  std::string name;
  uint8_t fileBeats;
  // Bars between steps of 2 bpm. The EveryTwoBars case holds each tempo for two bars: 120, 120,
  // 122, 122, 124.
  uint32_t everyBars;
  // Expected bpm at the start of each heard bar, in order.
  std::vector<uint32_t> bpmPerBar;
};

void PrintTo(const AccCase& c, std::ostream* os) { *os << c.name; }

class AccelerandoTable : public PlayerTest, public ::testing::WithParamInterface<AccCase> {};

TEST_P(AccelerandoTable, StepsAtBarStarts) {
  const AccCase& c = GetParam();
  library::AppSettings.AccStepBpm.store(2);
  library::AppSettings.AccEveryBars.store(c.everyBars);
  StyleSpec spec;
  spec.fileBeats = c.fileBeats;
  AddStyle(0, spec);
  Load(0);
  engine::ToggleAccelerando();
  engine::StartStyle();
  // Renders one bar more than listed, in 64-frame blocks, measured at the starting tempo. Bars
  // only get shorter as the tempo rises, so this is long enough.
  RenderTo((c.bpmPerBar.size() + 1) * 4 * kBeatFrames, 64);
  // Bar starts move as the tempo rises: every fourth beat of the STANDARD
  // channel (keys 36 and 35) starts a bar.
  std::vector<uint64_t> barStarts;
  int beat = 0;
  for (const Heard& h : DrumNotes()) {
    if (h.data1 != 36 && h.data1 != 35) continue;
    // Beats 0, 4, 8, and so on of the STANDARD hits mark the bar starts.
    if (beat++ % 4 == 0) barStarts.push_back(h.frame);
  }
  ASSERT_GE(barStarts.size(), c.bpmPerBar.size());
  for (size_t bar = 0; bar < c.bpmPerBar.size(); ++bar) {
    // Applied when the bar start is heard: in effect within two synthesizer
    // blocks of it.
    EXPECT_EQ(TempoAt(barStarts[bar] + 128), 60000000u / c.bpmPerBar[bar]) << "bar " << bar + 1;
    if (bar > 0) {
      // One frame before a bar start, the previous bar's tempo must still be in effect, so the
      // step happens exactly on the boundary.
      EXPECT_EQ(TempoAt(barStarts[bar] - 1), 60000000u / c.bpmPerBar[bar - 1]) << "bar " << bar + 1;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Player, AccelerandoTable,
                         ::testing::Values(AccCase{"EveryBar", 4, 1, {120, 122, 124, 126}},
                                           AccCase{"EveryTwoBars", 4, 2, {120, 120, 122, 122, 124}},
                                           AccCase{"TwoBarPatternHalvesAreBars", 8, 1, {120, 122, 124, 126}}),
                         [](const auto& info) { return info.param.name; });

// Loudest sample of frames [from, to) of what was rendered.
float Peak(const std::vector<float>& audio, uint64_t from, uint64_t to) {
  // The audio is interleaved stereo, so frame f covers samples 2f and 2f+1. Frames past the end of
  // the buffer are skipped.
  float peak = 0;
  for (uint64_t i = 2 * from; i < 2 * to && i < audio.size(); ++i) peak = std::max(peak, std::fabs(audio[i]));
  return peak;
}

// Toggling fade while stopped arms a fade-in. START begins at MixLevel 0, and each control tick
// after 0.1 s of audio raises the level by one, reaching 100 on the 100th tick.
TEST_F(PlayerTest, FadeInTakes100ControlTicks) {
  AddStyle(0, StyleSpec{});
  Load(0);
  engine::ToggleFade();  // armed while stopped
  EXPECT_EQ(PlayerState.FadeDirection.load(), 1.0f);
  engine::StartStyle();
  EXPECT_EQ(PlayerState.MixLevel.load(), 0);
  for (int tick = 1; tick <= 100; ++tick) {
    RenderFor(kRate / 10);
    engine::ControlTick();
    ASSERT_EQ(PlayerState.MixLevel.load(), tick);
  }
  // Reaching 100 does not end the fade by itself. The direction clears only on the following tick.
  EXPECT_EQ(PlayerState.FadeDirection.load(), 1.0f);
  RenderFor(kRate / 10);
  engine::ControlTick();
  EXPECT_EQ(PlayerState.FadeDirection.load(), 0.0f);
  RenderFor(2 * kBeatFrames);
  // Silent at the start, rising through the ramp, full at the end.
  const float full = Peak(audio_, rendered_ - 2 * kBeatFrames, rendered_);
  EXPECT_GT(full, 0.05f);
  // The first 0.1 s, at level 0 to 1, must stay below 1% of full loudness.
  EXPECT_LT(Peak(audio_, 0, kRate / 10), full * 0.01f);
  // Seconds 4 to 5 play at about levels 40 to 50, so they must stay below 90% of full.
  EXPECT_LT(Peak(audio_, 4 * kRate, 5 * kRate), full * 0.9f);
}

// While playing, fade toggles to fade-out, and 100 ticks bring MixLevel to 0 with the stream still
// active. The next tick stops playback, clears the direction and rewinds the stream to tick 0.
TEST_F(PlayerTest, FadeOutStopsOneTickAfterZeroAndRewinds) {
  AddStyle(0, StyleSpec{});
  Load(0);
  engine::StartStyle();
  RenderFor(kRate / 10);
  engine::ToggleFade();
  EXPECT_EQ(PlayerState.FadeDirection.load(), -1.0f);
  for (int tick = 1; tick <= 100; ++tick) {
    RenderFor(kRate / 10);
    engine::ControlTick();
  }
  EXPECT_EQ(PlayerState.MixLevel.load(), 0);
  EXPECT_EQ(engine::StreamActivity(), 1);
  RenderFor(kRate / 10);
  engine::ControlTick();
  EXPECT_EQ(engine::StreamActivity(), 0);
  EXPECT_EQ(PlayerState.FadeDirection.load(), 0.0f);
  EXPECT_EQ(audio::ChannelGetPosition(PlayerState.StreamHandle.load(), audio::PosMode::Tick), 0u);
}

// Toggling during a fade-in freezes the level where it is. After 30 rising ticks it stays at 30
// through 30 more ticks, with no fade running.
TEST_F(PlayerTest, FadeDuringFadeInHoldsTheLevel) {
  AddStyle(0, StyleSpec{});
  Load(0);
  engine::ToggleFade();
  engine::StartStyle();
  for (int i = 0; i < 30; ++i) engine::ControlTick();
  engine::ToggleFade();
  for (int i = 0; i < 30; ++i) engine::ControlTick();
  EXPECT_EQ(PlayerState.MixLevel.load(), 30);
  EXPECT_EQ(PlayerState.FadeDirection.load(), 0.0f);
}

}  // namespace
}  // namespace ritmello::testing
