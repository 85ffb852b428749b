// SPDX-License-Identifier: GPL-3.0-or-later
// The transport as a musician leans on it, rendered offline: a style change
// lands on the old pattern's end frame while the old notes ring on, STOP is
// never lost and never clicks, START right after END, the stored volume on
// every stream, one accelerando step per heard bar.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <random>

#include "engine/player/PlayerState.h"
#include "library/AppSettings.h"
#include "tests/engine/player/PlayerHarness.h"

namespace ritmello::testing {
namespace {

using engine::PlayerState;

constexpr uint32_t kTicks = 480;
constexpr uint32_t kPatternTicks = 4 * kTicks;
constexpr uint64_t kPatternFrames = 4 * kBeatFrames;
constexpr uint64_t kRampFrames = kRate * 5 / 1000;

// A four-beat style whose STANDARD (channel 0) and END (channel 6) each hit
// once more on the pattern's last tick, so that a note rings across the end.
Bytes RingingStyle() {
  SmfWriter smf(0, kTicks);
  SmfTrack& t = smf.AddTrack();
  t.TimeSig(0, 4, 2).Tempo(0, 500000);
  uint32_t now = 0;
  auto hit = [&](uint32_t tick, uint8_t channel, uint8_t key) {
    t.NoteOn(tick - now, channel, key, 100);
    now = tick;
  };
  for (uint32_t beat = 0; beat < 4; ++beat) {
    hit(beat * kTicks, 0, 36);
    t.NoteOn(0, 6, 49, 100);
  }
  hit(kPatternTicks - 1, 0, 38);
  t.NoteOn(0, 6, 51, 100);
  t.EndOfTrack(kPatternTicks - now);
  return smf.Build();
}

double Energy(const std::vector<float>& audio, uint64_t from, uint64_t frames) {
  double e = 0;
  for (uint64_t f = from; f < from + frames && 2 * f + 1 < audio.size(); ++f) {
    e += double{audio[2 * f]} * audio[2 * f] + double{audio[2 * f + 1]} * audio[2 * f + 1];
  }
  return e;
}

float Peak(const std::vector<float>& audio, uint64_t from, uint64_t to) {
  float p = 0;
  for (uint64_t f = from; f < to && 2 * f + 1 < audio.size(); ++f) {
    p = std::max({p, std::fabs(audio[2 * f]), std::fabs(audio[2 * f + 1])});
  }
  return p;
}

// The section keys of the earliest drum note recorded, and its frame on the
// stream's own timeline.
std::vector<int> FirstKeys(const std::vector<Heard>& heard, uint64_t* frame) {
  uint64_t first = UINT64_MAX;
  for (const Heard& h : heard) {
    if (h.type == audio::EventType::Note && h.channel == 9 && h.data2 != 0) first = std::min(first, h.frame);
  }
  std::vector<int> keys;
  for (const Heard& h : heard) {
    if (h.frame == first && h.type == audio::EventType::Note && h.channel == 9 && h.data2 != 0 &&
        h.data1 != kHatKey)
      keys.push_back(static_cast<int>(h.data1));
  }
  std::sort(keys.begin(), keys.end());
  *frame = first;
  return keys;
}

// Every new stream gets the event record, so that the next style is heard too.
void RecordEveryStream(uint32_t stream, void* user) {
  static_cast<PlayerTest*>(user)->RecordStream(stream);
}

class Transport : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    engine::SetStreamCreatedHook(&RecordEveryStream, this);
  }
  void TearDown() override {
    engine::SetStreamCreatedHook(nullptr, nullptr);
    PlayerTest::TearDown();
  }
  // Style 0 rings across its end; styles 1 and 2 are plain 4/4 grooves.
  void AddThreeStyles() {
    AddStyleBytes(0, RingingStyle(), "4/4");
    AddStyle(1, StyleSpec{});
    AddStyle(2, StyleSpec{}, 90);
  }
};

// The new style's tick 0 is heard exactly at the old pattern's end frame,
// on the output clock, and the old style's last hit (one tick before the
// end) rings on underneath. The bass drum is switched off, so that the new
// style's first beat does not hide that tail.
TEST_F(Transport, StyleChangeLandsOnTheEndFrameWithTheOldTailRinging) {
  AddThreeStyles();
  PlayerState.HoldDrumParts.store(true);
  PlayerState.PartMuted[0].store(true);
  Load(0);
  const uint32_t old = PlayerState.StreamHandle.load();
  engine::StartStyle();
  RenderToBeat(2.25);
  engine::ApplyStyle(kFixtureFamily, 1);
  const uint32_t next = PlayerState.NextStreamHandle.load();
  ASSERT_NE(next, 0u) << "the next style is loaded at once";
  const uint64_t change = FrameOf(5);
  RenderTo(change + 480);

  EXPECT_EQ(PlayerState.StreamHandle.load(), next);
  uint64_t end = 0, endHeard = 0, start = 0;
  ASSERT_TRUE(audio::ChannelEndFrame(old, &end));
  ASSERT_TRUE(audio::ChannelOutputFrame(old, end, &endHeard));
  ASSERT_TRUE(audio::ChannelOutputFrame(next, 0, &start));
  EXPECT_EQ(endHeard, change);
  EXPECT_EQ(start, change);
  EXPECT_GT(Peak(audio_, change, change + 64), 0.5f * Peak(audio_, change - 64, change))
      << "the old style's last hit was cut";
  EXPECT_GT(Peak(audio_, change + 300, change + 400), 0.01f);
  EXPECT_EQ(audio::StreamCount(), 2u) << "the old stream rings out";
  RenderTo(change + kBeatFrames);
  EXPECT_EQ(audio::StreamCount(), 1u) << "then it goes";
}

struct StopCase {
  const char* name;
  int64_t stopAt;  // frames from the old pattern's end
};

void PrintTo(const StopCase& c, std::ostream* os) { *os << c.name; }

class StopAroundChange : public Transport, public ::testing::WithParamInterface<StopCase> {};

// STOP always wins, whichever side of the switch it falls on; the chosen
// style is the one START plays next.
TEST_P(StopAroundChange, NothingPlaysAndTheChosenStyleWaits) {
  AddThreeStyles();
  Load(1);
  engine::StartStyle();
  RenderToBeat(2.5);
  engine::ApplyStyle(kFixtureFamily, 2);
  const uint64_t change = FrameOf(5);
  const uint64_t stopAt = static_cast<uint64_t>(static_cast<int64_t>(change) + GetParam().stopAt);
  RenderTo(stopAt, 64);
  engine::StopStyle();
  EXPECT_EQ(engine::StreamActivity(), 0);
  RenderFor(2 * kBeatFrames);
  EXPECT_EQ(Peak(audio_, stopAt + kRampFrames + 64, rendered_), 0.0f);
  EXPECT_EQ(audio::StreamCount(), 1u);
  EXPECT_EQ(engine::LoadedStyleName(), "Fixture 2");
  EXPECT_EQ(PlayerState.Bpm.load(), 90u);
  EXPECT_EQ(PlayerState.NextStreamHandle.load(), 0u);

  heard_.clear();
  const uint64_t pressed = rendered_;
  engine::StartStyle();
  RenderFor(kBeatFrames / 2);
  uint64_t first = 0, heardAt = 0;
  EXPECT_EQ(FirstKeys(heard_, &first), (std::vector<int>{36})) << "the new style from its first tick";
  ASSERT_TRUE(audio::ChannelOutputFrame(PlayerState.StreamHandle.load(), first, &heardAt));
  EXPECT_EQ(heardAt, pressed);
  EXPECT_EQ(engine::StreamActivity(), 1);
}

INSTANTIATE_TEST_SUITE_P(Player, StopAroundChange,
                         ::testing::Values(StopCase{"ABeatBefore", -24000}, StopCase{"OneBlockBefore", -64},
                                           StopCase{"AtTheEnd", 0}, StopCase{"OneBlockAfter", 64},
                                           StopCase{"ABeatAfter", 24000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Clicks on two styles before the switch: only the last one loads, nothing
// leaks, and it starts on the boundary.
TEST_F(Transport, SecondStyleClickReplacesTheWaitingOne) {
  AddThreeStyles();
  Load(1);
  engine::StartStyle();
  RenderToBeat(2.5);
  engine::ApplyStyle(kFixtureFamily, 0);
  RenderTo(FrameOf(5) - 64, 64);
  engine::ApplyStyle(kFixtureFamily, 2);
  EXPECT_EQ(audio::StreamCount(), 2u);
  RenderTo(FrameOf(5) + kBeatFrames / 2);
  EXPECT_EQ(engine::LoadedStyleName(), "Fixture 2");
  uint64_t start = 0;
  ASSERT_TRUE(audio::ChannelOutputFrame(PlayerState.StreamHandle.load(), 0, &start));
  EXPECT_EQ(start, FrameOf(5));
  RenderFor(4 * kRate);
  EXPECT_EQ(audio::StreamCount(), 1u);
}

// START right after END: the player counts as stopped once END's last tick
// is heard, though its last hit still rings; START begins at once and the
// tail goes on underneath.
TEST_F(Transport, StartRightAfterEndWhileTheTailRings) {
  AddThreeStyles();
  Load(0);
  engine::StartStyle();
  RenderToBeat(2.5);
  engine::PressEnd();
  const uint64_t endHeard = FrameOf(1) + 2 * kPatternFrames;
  RenderTo(endHeard - 480);
  EXPECT_EQ(engine::StreamActivity(), 1) << "END still playing";
  RenderTo(endHeard + 480);
  EXPECT_EQ(engine::StreamActivity(), 0) << "END's last tick heard: stopped";
  EXPECT_GT(Peak(audio_, endHeard, endHeard + 480), 0.05f) << "its last hit rings";

  heard_.clear();
  const uint64_t pressed = rendered_;
  engine::StartStyle();
  RenderFor(480);
  EXPECT_EQ(engine::StreamActivity(), 1);
  uint64_t first = 0, heardAt = 0;
  EXPECT_EQ(FirstKeys(heard_, &first), (std::vector<int>{36})) << "the pattern's first tick";
  ASSERT_TRUE(audio::ChannelOutputFrame(PlayerState.StreamHandle.load(), first, &heardAt));
  EXPECT_EQ(heardAt, pressed) << "at the press";
  EXPECT_EQ(audio::StreamCount(), 2u) << "the tail still rings";
  // A STOP now silences the tail as well.
  engine::StopStyle();
  const uint64_t stop = rendered_;
  RenderFor(2048);
  EXPECT_EQ(Peak(audio_, stop + kRampFrames + 64, rendered_), 0.0f);
  EXPECT_EQ(audio::StreamCount(), 1u);
}

// STOP and Escape fade out within 10 ms instead of dropping to zero in one
// sample. Each stop falls where the click is near its crest; the largest
// sample-to-sample step from there on stays within what the sound itself
// does just before.
TEST_F(Transport, StopFadesOutWithoutAClick) {
  AddStyle(1, StyleSpec{});
  Load(1);
  for (uint64_t after : {90u, 150u, 260u, 400u}) {
    engine::StartStyle();
    const uint64_t beat = rendered_ + kBeatFrames;
    RenderTo(beat + after, 64);
    for (int i = 0; i < 40; ++i) {
      const float last = std::max(std::fabs(audio_[2 * rendered_ - 2]), std::fabs(audio_[2 * rendered_ - 1]));
      if (last >= 0.85f * Peak(audio_, rendered_ - 40, rendered_)) break;
      RenderFor(1, 1);
    }
    const uint64_t stop = rendered_;
    float natural = 0;
    for (uint64_t f = stop - 100; f + 1 < stop; ++f) natural = std::max(natural, std::fabs(audio_[2 * f + 2] - audio_[2 * f]));
    ASSERT_GT(Peak(audio_, stop - 40, stop), 0.02f);
    engine::EscapeStop();
    RenderFor(kBeatFrames / 2);
    float step = 0;
    for (uint64_t f = stop - 1; f < stop + 2 * kRampFrames; ++f) {
      step = std::max(step, std::fabs(audio_[2 * f + 2] - audio_[2 * f]));
    }
    EXPECT_LE(step, 1.1f * natural) << "stopped " << after << " frames after a beat";
    EXPECT_EQ(Peak(audio_, stop + kRampFrames + 64, rendered_), 0.0f);
  }
}

// The stored volume holds for every stream: loaded while stopped and loaded
// for a change while playing.
TEST_F(Transport, EveryStreamPlaysAtTheStoredVolume) {
  AddThreeStyles();
  library::AppSettings.Volume.store(40);
  Load(1);
  EXPECT_FLOAT_EQ(audio::ChannelGetVolume(PlayerState.StreamHandle.load()), 0.4f);
  engine::StartStyle();
  RenderToBeat(2.5);
  engine::ApplyStyle(kFixtureFamily, 2);
  RenderToBeat(5.5);
  EXPECT_EQ(engine::LoadedStyleName(), "Fixture 2");
  EXPECT_FLOAT_EQ(audio::ChannelGetVolume(PlayerState.StreamHandle.load()), 0.4f);
}

// A fill that returns at the middle of a two-bar pattern restarts it: the
// middle and the new pattern start are one heard bar start, one step.
TEST_F(Transport, FillReturnAtTheMiddleStepsTheAccelerandoOnce) {
  StyleSpec twoBars;
  twoBars.fileBeats = 8;
  twoBars.barBeats = 4;
  AddStyle(1, twoBars, 120, "4/4");
  Load(1);
  engine::ToggleAccelerando();  // step 2 every bar, counted from START
  engine::StartStyle();
  RenderToBeat(2.5);
  engine::PressFill(0);
  RenderToBeat(5.5);
  EXPECT_EQ(PlayerState.Bpm.load(), 122u);
  RenderToBeat(9.5);
  EXPECT_EQ(PlayerState.Bpm.load(), 124u);
}

}  // namespace
}  // namespace ritmello::testing

namespace ritmello::testing {
namespace {

// STOP, START, style clicks and section presses at random moments, most of
// them close to pattern ends. After every STOP nothing plays and only the
// current stream is left; every adopted style started on the old one's end
// frame.
// Loudest output sample from frame `from` on, watched by the output probe.
struct AfterStop {
  std::atomic<uint64_t> from{UINT64_MAX};
  std::atomic<float> peak{0.0f};
};

void WatchAfterStop(const float* out, uint32_t frames, uint64_t first, void* user) {
  auto* w = static_cast<AfterStop*>(user);
  const uint64_t from = w->from.load();
  float peak = w->peak.load();
  for (uint32_t i = 0; i < frames; ++i) {
    if (first + i >= from) peak = std::max({peak, std::fabs(out[2 * i]), std::fabs(out[2 * i + 1])});
  }
  w->peak.store(peak);
}

TEST_F(Transport, RandomPressesAroundPatternEnds) {
  AddThreeStyles();
  StyleSpec one;
  one.fileBeats = 1;
  one.barBeats = 1;
  AddStyle(3, one, 150);
  StyleSpec twoBars;
  twoBars.fileBeats = 8;
  twoBars.barBeats = 4;
  AddStyle(4, twoBars, 200, "4/4");
  keepAudio_ = false;
  engine::SetStreamCreatedHook(nullptr, nullptr);
  AfterStop watch;
  audio::SetOutputProbe(&WatchAfterStop, &watch);
  Load(1);
  std::mt19937 rng(20261214);
  auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  int stops = 0, changes = 0;
  for (int i = 0; i < 4000; ++i) {
    const uint32_t current = PlayerState.StreamHandle.load();
    const uint32_t waiting = PlayerState.NextStreamHandle.load();
    // Mostly short steps, so that presses fall on every side of an end.
    RenderFor(pick(4) == 0 ? 1 + pick(30000) : 1 + pick(1500), 64 * (1 + pick(8)));
    if (waiting != 0 && PlayerState.StreamHandle.load() == waiting) {
      ++changes;
      uint64_t end = 0, endHeard = 0, start = 0;
      if (audio::ChannelEndFrame(current, &end) && audio::ChannelOutputFrame(current, end, &endHeard)) {
        ASSERT_TRUE(audio::ChannelOutputFrame(waiting, 0, &start));
        ASSERT_EQ(start, endHeard) << "iteration " << i;
      }
    }
    ASSERT_LE(audio::StreamCount(), 10u) << "iteration " << i;
    switch (pick(8)) {
      case 0: {
        if (engine::StreamActivity() == 0) {
          engine::StartStyle();
          break;
        }
        ++stops;
        if (pick(2) == 0) engine::StopStyle(); else engine::EscapeStop();
        ASSERT_EQ(engine::StreamActivity(), 0) << "iteration " << i;
        watch.peak.store(0.0f);
        watch.from.store(rendered_ + kRampFrames + 64);
        RenderFor(2048);
        watch.from.store(UINT64_MAX);
        ASSERT_EQ(watch.peak.load(), 0.0f) << "iteration " << i;
        ASSERT_EQ(audio::StreamCount(), 1u) << "iteration " << i;
        ASSERT_EQ(PlayerState.NextStreamHandle.load(), 0u);
        engine::StartStyle();
        break;
      }
      case 1:
      case 2:
      case 3: engine::ApplyStyle(kFixtureFamily, static_cast<int>(pick(5))); break;
      case 4: engine::PressFill(static_cast<int32_t>(pick(2))); break;
      case 5: pick(2) == 0 ? engine::PressEnd() : engine::PressIntro(); break;
      default: pick(2) == 0 ? engine::PressStdVar() : engine::PressPercs(); break;
    }
    if (engine::StreamActivity() == 0 && pick(2) == 0) engine::StartStyle();
    heard_.clear();
  }
  audio::SetOutputProbe(nullptr, nullptr);
  EXPECT_GT(stops, 250);
  EXPECT_GT(changes, 40);
}

}  // namespace
}  // namespace ritmello::testing
