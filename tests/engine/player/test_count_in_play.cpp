// SPDX-License-Identifier: GPL-3.0-or-later
// The count-in as it is heard, rendered offline: the style's first downbeat
// lands exactly one or two bars after START, the display counts along, the
// count-in plays only on START, and START during it stops everything.

#include <algorithm>

#include "engine/audio/AudioLayer.h"
#include "engine/player/CountIn.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "tests/engine/player/PlayerHarness.h"

namespace ritmello::testing {
namespace {

using engine::PlayerState;

class CountInTest : public PlayerTest {
 protected:
  void TearDown() override {
    engine::SetCountIn(0, false);
    PlayerTest::TearDown();
  }
  // Where the style's first frame is heard, counted from the first frame
  // rendered after START.
  uint64_t StyleStartFrame(uint64_t startedAt) {
    uint64_t out = 0;
    EXPECT_TRUE(audio::ChannelOutputFrame(PlayerState.StreamHandle.load(), 0, &out));
    return out - startedAt;
  }
  double Energy(uint64_t from, uint64_t to) const {
    double e = 0;
    for (uint64_t f = from; f < to && 2 * f + 1 < audio_.size(); ++f) e += double{audio_[2 * f]} * audio_[2 * f];
    return e;
  }
};

TEST_F(CountInTest, LengthInRenderedFrames) {
  struct Case {
    int bars;
    const char* timeSig;
    uint8_t fileBeats;
    uint64_t frames;  // at 120 beats a minute, 24,000 frames a beat
  };
  for (const Case c : {Case{0, "4/4", 4, 0}, Case{1, "4/4", 4, 96000}, Case{2, "4/4", 4, 192000},
                       Case{1, "3/4", 3, 72000}, Case{1, "4/4", 8, 96000}}) {
    SCOPED_TRACE(std::to_string(c.bars) + " bars of " + c.timeSig + ", file beats " +
                 std::to_string(c.fileBeats));
    StyleSpec spec;
    spec.fileBeats = c.fileBeats;
    spec.barBeats = static_cast<uint8_t>(c.timeSig[0] - '0');
    AddStyle(0, spec, 120, c.timeSig);
    engine::SetCountIn(c.bars, false);
    Load(0);
    const uint64_t startedAt = rendered_;
    engine::StartStyle();
    EXPECT_EQ(engine::StreamActivity(), 1);
    RenderFor(c.frames + kBeatFrames);
    EXPECT_EQ(StyleStartFrame(startedAt), c.frames);
    // The style's first downbeat is the first note the style stream plays.
    EXPECT_EQ(DrumKeysAt(0), (std::vector<int>{36}));
    if (c.bars > 0) {
      EXPECT_GT(Energy(startedAt, startedAt + 2000), 0.0) << "the count-in is heard";
    }
    engine::StopStyle();
    RenderFor(4800);
    heard_.clear();
  }
}

TEST_F(CountInTest, DisplayCountsAlongAndRequestsWaitForTheStyle) {
  AddStyle(0, StyleSpec{});
  engine::SetCountIn(2, true);
  Load(0);
  engine::PressIntro();  // armed while stopped: the first pattern after the count-in
  engine::StartStyle();
  for (int beat = 1; beat <= 8; ++beat) {
    RenderTo(FrameOf(beat + 0.5));
    EXPECT_EQ(PlayerState.BarBeat.load(), (beat - 1) % 4 + 1) << "beat " << beat;
    EXPECT_EQ(engine::StreamActivity(), 1);
  }
  RenderTo(FrameOf(9.5));
  EXPECT_EQ(PlayerState.BeatCount.load(), 1);
  EXPECT_EQ(DrumKeysAt(0), (std::vector<int>{41}));  // INTRO
}

TEST_F(CountInTest, StartDuringTheCountInStopsAndAStyleChangeDoesNotCountIn) {
  AddStyle(0, StyleSpec{});
  AddStyle(1, StyleSpec{});
  engine::SetCountIn(1, false);
  Load(0);
  engine::StartStyle();
  RenderTo(FrameOf(2.5));
  ASSERT_EQ(engine::StreamActivity(), 1);
  engine::StopStyle();  // START pressed again during the count-in
  EXPECT_NE(engine::StreamActivity(), 1);
  RenderFor(3 * kBeatFrames);
  EXPECT_TRUE(heard_.empty()) << "the style never started";

  // Started for real, then another style chosen while playing: it starts at
  // the pattern end without counting in.
  const uint64_t startedAt = rendered_;
  engine::StartStyle();
  RenderFor(kBeatFrames * 4 + kBeatFrames / 2);  // count-in, then beat 1 of the style
  const uint32_t first = PlayerState.StreamHandle.load();
  uint64_t a = 0, b = 0;
  ASSERT_TRUE(audio::ChannelOutputFrame(first, 0, &a));
  engine::ApplyStyle(kFixtureFamily, 1);
  RenderFor(kBeatFrames * 4);
  const uint32_t second = PlayerState.StreamHandle.load();
  ASSERT_NE(second, first);
  ASSERT_TRUE(audio::ChannelOutputFrame(second, 0, &b));
  EXPECT_EQ(a - startedAt, 4 * kBeatFrames);
  EXPECT_EQ(b - a, 4 * kBeatFrames);
}

}  // namespace
}  // namespace ritmello::testing
