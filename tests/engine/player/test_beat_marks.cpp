// SPDX-License-Identifier: GPL-3.0-or-later
// Bar, beat, tick and tempo for JACK's transport at the frame heard,
// offline: at 120 BPM and 48 kHz a beat is 24,000 frames and a tick of 480
// is 50, so every boundary is a whole frame: the frame itself, the one
// before, the half-way tick.
#include <gtest/gtest.h>

#include "engine/audio/Transport.h"
#include "engine/audio/TransportFeed.h"
#include "engine/player/CountIn.h"
#include "engine/player/PlayerState.h"
#include "tests/engine/player/PlayerHarness.h"

namespace ritmello::testing {
namespace {

struct At {
  double beat;  // 1-based beat of the heard timeline (PlayerTest::FrameOf)
  int64_t offset;  // frames after it
  int bar, beatOfBar, tick;
  double bpm = 120;
};

class BeatMarks : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    audio::SetTransportMaster(true);
  }
  void TearDown() override {
    audio::SetTransportMaster(false);
    engine::SetCountIn(0, false);
    PlayerTest::TearDown();
  }
  // Asks in order: the position may only move forward. The mixer renders
  // well past the frame asked about, so the marks after it are waiting.
  void Expect(const std::vector<At>& table) {
    for (const At& a : table) {
      const uint64_t frame = static_cast<uint64_t>(static_cast<int64_t>(FrameOf(a.beat)) + a.offset);
      RenderTo(frame + 2000);
      const audio::TransportPosition p = audio::detail::TransportPositionAt(frame);
      EXPECT_EQ((std::vector<int>{p.bar, p.beat, p.tick}), (std::vector<int>{a.bar, a.beatOfBar, a.tick}))
          << "at beat " << a.beat << " + " << a.offset << " frames";
      EXPECT_TRUE(p.heard);
      EXPECT_DOUBLE_EQ(p.beatsPerMinute, a.bpm) << "at beat " << a.beat << " + " << a.offset << " frames";
    }
  }
};

TEST_F(BeatMarks, EachBoundaryOnItsFrame) {
  AddStyle(0, StyleSpec{});  // one bar of 4/4
  Load(0);
  engine::StartStyle();
  Expect({
      {1, 0, 1, 1, 0},
      {1, 49, 1, 1, 0},
      {1, 50, 1, 1, 1},
      {1.5, 0, 1, 1, 240},    // half-way
      {2, -1, 1, 1, 479},
      {2, 0, 1, 2, 0},
      {5, -1, 1, 4, 479},
      {5, 0, 2, 1, 0},        // the loop: bar 2
      {9, 0, 3, 1, 0},
  });
}

// A tempo set within the second beat holds from a tick on: the ticks after
// it are 40 frames (150 BPM), and the third beat begins where its 960th tick
// falls.
TEST_F(BeatMarks, TempoChangeWithinABeat) {
  AddStyle(0, StyleSpec{});
  Load(0);
  engine::StartStyle();
  RenderTo(FrameOf(2.5));
  engine::SetTempo(150);
  RenderTo(FrameOf(5));
  uint64_t sent = 0;  // the block it was sent in
  for (const Heard& t : Events(audio::EventType::Tempo))
    if (t.data1 == 400000 && sent == 0) sent = t.frame;
  ASSERT_GT(sent, FrameOf(2.5));
  // It holds from the first tick at or after that block's start.
  const auto tick = static_cast<int64_t>((sent + 49) / 50);  // ticks from the start
  const uint64_t change = static_cast<uint64_t>(tick) * 50;
  ASSERT_LT(tick, 960);
  const auto at = [&](uint64_t frame) { return static_cast<int64_t>(frame) - static_cast<int64_t>(FrameOf(1)); };
  const int64_t third = static_cast<int64_t>(change) + (960 - tick) * 40;
  Expect({
      {1, at(change) - 1, 1, 2, static_cast<int>(tick - 480 - 1)},
      {1, at(change), 1, 2, static_cast<int>(tick - 480), 150},
      {1, at(change) + 39, 1, 2, static_cast<int>(tick - 480), 150},
      {1, at(change) + 40, 1, 2, static_cast<int>(tick - 480 + 1), 150},
      {1, third - 1, 1, 2, 479, 150},
      {1, third, 1, 3, 0, 150},
  });
}

// The count-in's bar is bar 1, the style's first downbeat bar 2; a pattern
// of two bars counts two.
TEST_F(BeatMarks, CountInIsTheFirstBar) {
  StyleSpec two;
  two.fileBeats = 8;
  AddStyle(0, two, 120, "4/4");
  Load(0);
  engine::SetCountIn(1, false);
  engine::StartStyle();
  Expect({
      {1, 0, 1, 1, 0},
      {4, 12000, 1, 4, 240},
      {5, -1, 1, 4, 479},
      {5, 0, 2, 1, 0},
      {9, -1, 2, 4, 479},
      {9, 0, 3, 1, 0},   // the pattern's middle
      {13, 0, 4, 1, 0},  // its loop
  });
}

}  // namespace
}  // namespace ritmello::testing
