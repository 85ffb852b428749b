// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor output rendered offline: each output carries the parts chosen
// for it; the monitor's click sounds on every beat, exactly where the drums
// of that beat start, whether or not the click is switched on; the count-in
// goes where it is routed, as a whole.

#include <algorithm>
#include <cmath>

#include "engine/audio/AudioLayer.h"
#include "engine/player/CountIn.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "tests/engine/player/PlayerHarness.h"

namespace ritmello::testing {
namespace {

using engine::PlayerState;
constexpr uint32_t kDrums = audio::kPartDrums;
constexpr uint32_t kClick = audio::kPartClick;
constexpr uint32_t kCount = audio::kPartCountIn;

// Frames where a sound starts: the first frame above silence after at least
// `quiet` silent frames. Every sound of the test font starts at full level.
std::vector<uint64_t> Onsets(const std::vector<float>& audio, uint64_t quiet = 600) {
  std::vector<uint64_t> out;
  uint64_t silent = quiet;
  for (uint64_t f = 0; 2 * f + 1 < audio.size(); ++f) {
    if (std::fabs(audio[2 * f]) + std::fabs(audio[2 * f + 1]) <= 1e-6f) {
      ++silent;
      continue;
    }
    if (silent >= quiet) out.push_back(f);
    silent = 0;
  }
  return out;
}

// The synthesizer starts an event's sound on the 64-frame block edge nearest
// to the event's frame; the voice's attack rises from zero, so its first
// sounding frame is the one after that edge (the drums' and the clicks'
// alike: the first test checks it on the drums).
constexpr uint64_t kAttack = 1;
uint64_t BlockOf(uint64_t frame) { return (frame + 32) / 64 * 64; }
uint64_t SoundOf(uint64_t frame) { return BlockOf(frame) + kAttack; }

class MonitorTest : public PlayerTest {
 protected:
  void TearDown() override {
    engine::SetCountIn(0, false);
    PlayerTest::TearDown();
  }
  // The starts of the notes on `channel` as heard on the output.
  std::vector<uint64_t> NoteStarts(uint32_t channel) const {
    std::vector<uint64_t> out;
    for (const Heard& h : DrumNotes(channel)) out.push_back(SoundOf(h.frame));
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
  }
  // Two patterns of the 4/4 style, from output frame 0.
  void PlayTwoPatterns(bool clickOn) {
    AddStyle(0, StyleSpec{});
    Load(0);
    PlayerState.ClickOn.store(clickOn);
    engine::StartStyle();
    RenderToBeat(9);
    uint64_t first = 1;
    ASSERT_TRUE(audio::ChannelOutputFrame(PlayerState.StreamHandle.load(), 0, &first));
    ASSERT_EQ(first, 0u);  // the timeline is the output's clock
  }
};

TEST_F(MonitorTest, TheMonitorClickSoundsOnEveryBeatWhereTheDrumsStart) {
  PlayTwoPatterns(false);
  // Nothing but the click: one onset a beat, the accent at each pattern's
  // tick 1, exactly where the synthesizer started the click notes.
  const std::vector<uint64_t> clicks = NoteStarts(audio::kMonitorClickChannel);
  ASSERT_EQ(clicks.size(), 8u);
  for (size_t b = 0; b < clicks.size(); ++b) {
    // The drums of the same beat start on the same frame (the first
    // beat's accent one block later, at tick 1).
    EXPECT_EQ(clicks[b], SoundOf(FrameOf(static_cast<double>(b + 1))) + (b % 4 == 0 ? 64 : 0)) << "beat " << b + 1;
  }
  EXPECT_EQ(Onsets(monitor_), clicks);
  // The drums start on the beat frames on the main output (its first onset
  // is the first beat's drums: the click is off).
  const std::vector<uint64_t> main = Onsets(audio_);
  ASSERT_FALSE(main.empty());
  EXPECT_EQ(main.front(), SoundOf(0));
  EXPECT_TRUE(DrumNotes(audio::kClickChannel).empty());
}

// Drums that go out as MIDI with the internal drums muted: the clicks stay
// on both outputs, exactly where they were, and nothing else sounds.
TEST_F(MonitorTest, MutedDrumsLeaveTheClicks) {
  audio::DrumsOutMute(true);
  PlayTwoPatterns(true);
  audio::DrumsOutMute(false);
  EXPECT_EQ(Onsets(monitor_), NoteStarts(audio::kMonitorClickChannel));
  EXPECT_EQ(Onsets(audio_), NoteStarts(audio::kClickChannel));
  EXPECT_EQ(NoteStarts(audio::kClickChannel).size(), 8u);
}

struct RouteCase {
  const char* name;
  bool clickOn;
  uint32_t mainParts;
  uint32_t monitorParts;
};

void PrintTo(const RouteCase& c, std::ostream* os) { *os << c.name; }

class Routes : public MonitorTest, public ::testing::WithParamInterface<RouteCase> {};

// An output that carries only the click plays the click notes exactly and
// nothing else; one that carries only the drums has every drum onset (on
// and between the beats) and no click.
TEST_P(Routes, EachOutputCarriesItsParts) {
  const RouteCase& c = GetParam();
  audio::OutputSetParts(c.mainParts, c.monitorParts);
  PlayTwoPatterns(c.clickOn);
  std::vector<uint64_t> drums;
  for (const Heard& h : DrumNotes(9)) drums.push_back(SoundOf(h.frame));
  std::sort(drums.begin(), drums.end());
  drums.erase(std::unique(drums.begin(), drums.end()), drums.end());
  const auto expect = [&](uint32_t parts, uint32_t clickChannel, const std::vector<float>& heard, const char* output) {
    if (parts == kDrums) {
      EXPECT_EQ(Onsets(heard), drums) << output;
    } else if (parts == kClick) {
      EXPECT_EQ(Onsets(heard), NoteStarts(clickChannel)) << output;
    } else if (parts == 0) {
      EXPECT_TRUE(Onsets(heard).empty()) << output;
    }
  };
  expect(c.mainParts & ~kCount, audio::kClickChannel, audio_, "main");
  expect(c.monitorParts & ~kCount, audio::kMonitorClickChannel, monitor_, "monitor");
}

INSTANTIATE_TEST_SUITE_P(
    Monitor, Routes,
    ::testing::Values(RouteCase{"DrumsToThePaClickToTheEars", false, kDrums | kCount, kClick | kCount},
                      RouteCase{"ClickOnlyOnMainFollowsTheSwitch", true, kClick, kDrums},
                      RouteCase{"ClickOnlyOnMainSwitchedOff", false, kClick, 0},
                      RouteCase{"NothingOnMain", true, 0, kDrums | kClick}),
    [](const auto& info) { return info.param.name; });

// A main output without the click is the same, sample for sample, with the
// click switched on as with it off; with the click it is not.
TEST_F(MonitorTest, MainWithoutTheClickHasNoClick) {
  const auto run = [this](bool clickOn, uint32_t mainParts) {
    TearDown();
    SetUp();
    audio_.clear();
    monitor_.clear();
    heard_.clear();
    rendered_ = 0;
    audio::OutputSetParts(mainParts, audio::kMonitorPartsDefault);
    PlayTwoPatterns(clickOn);
    return audio_;
  };
  const std::vector<float> withoutClick = run(true, kDrums | kCount);
  const std::vector<float> clickOff = run(false, audio::kMainPartsDefault);
  const std::vector<float> clickOn = run(true, audio::kMainPartsDefault);
  ASSERT_EQ(withoutClick.size(), clickOff.size());
  EXPECT_TRUE(withoutClick == clickOff);
  EXPECT_FALSE(clickOn == clickOff);
}

// The count-in is one stream: routed to the monitor only, the main output
// is silent until the style's first downbeat, and the monitor hears the
// count-in's beats and (without the click) nothing after them.
TEST_F(MonitorTest, TheCountInGoesWhereItIsRouted) {
  audio::OutputSetParts(kDrums, kCount);
  AddStyle(0, StyleSpec{});
  engine::SetCountIn(1, false);
  Load(0);
  engine::StartStyle();
  RenderToBeat(9);
  uint64_t styleStart = 0;
  ASSERT_TRUE(audio::ChannelOutputFrame(PlayerState.StreamHandle.load(), 0, &styleStart));
  EXPECT_EQ(styleStart, 4 * kBeatFrames);
  const std::vector<uint64_t> main = Onsets(audio_);
  ASSERT_FALSE(main.empty());
  EXPECT_EQ(main.front(), SoundOf(styleStart));
  EXPECT_EQ(Onsets(monitor_), (std::vector<uint64_t>{SoundOf(0), SoundOf(kBeatFrames), SoundOf(2 * kBeatFrames),
                                                      SoundOf(3 * kBeatFrames)}));
}

// The clicks follow the drum channel's level as they did on it: the
// drums' fade-out takes them along, on both outputs.
TEST_F(MonitorTest, TheClicksFollowTheDrumsLevel) {
  AddStyle(0, StyleSpec{});
  Load(0);
  PlayerState.ClickOn.store(true);
  engine::StartStyle();
  RenderToBeat(2.5);
  ASSERT_FALSE(Onsets(monitor_).empty());
  ASSERT_TRUE(audio::StreamEvent(PlayerState.StreamHandle.load(), 9, audio::EventType::MixLevel, 0));
  const uint64_t from = rendered_ + 64;
  RenderToBeat(5);
  ASSERT_GE(DrumNotes(audio::kMonitorClickChannel).size(), 4u);
  for (const std::vector<float>* out : {&audio_, &monitor_}) {
    float peak = 0;
    for (uint64_t f = FrameOf(3); 2 * f < out->size(); ++f) peak = std::max(peak, std::fabs((*out)[2 * f]));
    EXPECT_LT(peak, 1e-3f) << (out == &audio_ ? "main" : "monitor") << " from " << from;  // below -60 dBFS
  }
}

// STOP fades both outputs out over the same 5 ms from the frame it is heard
// at; nothing follows on either. With the same parts and the click on, the
// two outputs are the same, sample for sample, fade included.
TEST_F(MonitorTest, StopFadesTheMonitorWithTheMain) {
  audio::OutputSetParts(kDrums | kClick, kDrums | kClick);
  AddStyle(0, StyleSpec{});
  Load(0);
  PlayerState.ClickOn.store(true);
  engine::StartStyle();
  RenderTo(FrameOf(2) + 300);  // the second beat's drums and click ring
  const uint64_t stop = rendered_;
  engine::StopStyle();
  RenderFor(kBeatFrames);
  EXPECT_TRUE(monitor_ == audio_);
  const uint64_t ramp = kRate * 5 / 1000;
  for (const std::vector<float>* out : {&audio_, &monitor_}) {
    const char* name = out == &audio_ ? "main" : "monitor";
    EXPECT_GT(std::fabs((*out)[2 * (stop - 1)]), 1e-4f) << name << " rang up to the STOP";
    float peak = 0;
    for (uint64_t f = stop + ramp; 2 * f < out->size(); ++f) peak = std::max(peak, std::fabs((*out)[2 * f]));
    EXPECT_EQ(peak, 0.0f) << name << " after the fade";
  }
}

}  // namespace
}  // namespace ritmello::testing
