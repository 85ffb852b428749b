// SPDX-License-Identifier: GPL-3.0-or-later
// A set list's song loads with its style: tempo, lock, start section, level
// and intro at once when stopped, at the pattern end while playing.

#include <cmath>
#include <vector>

#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "library/AppSettings.h"
#include "tests/engine/player/PlayerHarness.h"

namespace ritmello::testing {
namespace {

using engine::PlayerState;
using Keys = std::vector<int>;
const Keys S1{36}, V1{38}, I1{41};

float StreamVolume() { return audio::ChannelGetVolume(PlayerState.StreamHandle.load()); }
float FullVolume() { return static_cast<float>(library::VolumeUsed()) / 100.0f; }

TEST_F(PlayerTest, SongStoppedLoadsEverythingAtOnceAndStartsWithItsIntroTwice) {
  AddStyle(0, StyleSpec{}, 120);
  engine::ApplySong(kFixtureFamily, 0, {90, true, 1, -6, 2});
  Record();
  EXPECT_EQ(PlayerState.Bpm.load(), 90u);
  EXPECT_TRUE(PlayerState.TempoLock.load());
  EXPECT_EQ(PlayerState.MainSection.load(), 1);
  EXPECT_NEAR(StreamVolume(), FullVolume() * std::pow(10.0f, -6.0f / 20.0f), 1e-4);

  engine::StartStyle();
  // 90 a minute: a beat is 32,000 frames. INTRO twice, then VARIATION.
  const uint64_t beat = 32000;
  RenderTo(13 * beat);
  const std::vector<Keys> expected = {I1, I1, I1, I1, I1, I1, I1, I1, V1, V1, V1, V1};
  for (size_t b = 0; b < expected.size(); ++b)
    EXPECT_EQ(DrumKeysAt(b * beat), expected[b]) << "beat " << b + 1;
}

TEST_F(PlayerTest, SongIntroOnceAndAStyleAfterASongPlaysAtTheVolumeAlone) {
  AddStyle(0, StyleSpec{}, 120);
  AddStyle(1, StyleSpec{}, 100);
  engine::ApplySong(kFixtureFamily, 0, {0, false, 0, -12, 1});
  Record();
  EXPECT_EQ(PlayerState.Bpm.load(), 120u);  // no tempo of its own: the style's
  engine::StartStyle();
  RenderToBeat(9.5);
  EXPECT_EQ(DrumKeysAt(FrameOf(4)), I1);
  EXPECT_EQ(DrumKeysAt(FrameOf(5)), S1);
  engine::StopStyle();

  engine::ApplyStyle(kFixtureFamily, 1);
  EXPECT_NEAR(StreamVolume(), FullVolume(), 1e-4);
  EXPECT_EQ(PlayerState.StartIntroPlays.load(), 0);
  EXPECT_EQ(PlayerState.Bpm.load(), 100u);
}

TEST_F(PlayerTest, SongTempoAndLockTable) {
  AddStyle(0, StyleSpec{}, 120);
  AddStyle(1, StyleSpec{}, 100);
  struct Case {
    bool lockedBefore;
    int32_t songTempo;
    bool songLock;
    uint32_t bpm;
  };
  const Case cases[] = {
      {true, 80, false, 80},    // a song's own tempo goes over a lock
      {false, 0, false, 100},   // none of its own: the style's
      {false, 0, true, 133},    // none of its own, locked: the one playing
      {true, 0, false, 100},    // the song unlocks
      {false, 300, true, 300},  // the limit
  };
  for (const Case& c : cases) {
    Load(0);
    engine::SetTempo(133);
    PlayerState.TempoLock.store(c.lockedBefore);
    engine::ApplySong(kFixtureFamily, 1, {c.songTempo, c.songLock, 0, 0, 0});
    EXPECT_EQ(PlayerState.Bpm.load(), c.bpm) << c.songTempo << " " << c.songLock;
    EXPECT_EQ(PlayerState.TempoLock.load(), c.songLock);
  }
}

void RecordEveryStream(uint32_t stream, void* user) {
  static_cast<PlayerTest*>(user)->RecordStream(stream);
}

TEST_F(PlayerTest, SongChosenWhilePlayingComesInAtThePatternEnd) {
  AddStyle(0, StyleSpec{}, 120);
  AddStyle(1, StyleSpec{}, 100);
  engine::SetStreamCreatedHook(&RecordEveryStream, this);
  engine::ApplyStyle(kFixtureFamily, 0);
  engine::StartStyle();
  RenderToBeat(2.25);
  engine::ApplySong(kFixtureFamily, 1, {150, true, 1, -6, 2});
  const uint32_t oldStream = PlayerState.StreamHandle.load();
  // The old song plays on as it was to its pattern end.
  RenderToBeat(4.9);
  EXPECT_EQ(PlayerState.StreamHandle.load(), oldStream);
  EXPECT_EQ(PlayerState.Bpm.load(), 120u);
  EXPECT_EQ(PlayerState.MainSection.load(), 0);
  EXPECT_FALSE(PlayerState.TempoLock.load());
  EXPECT_NEAR(StreamVolume(), FullVolume(), 1e-4);
  heard_.clear();
  // From its first tick the new song has everything of its own; no intro
  // while playing (the intro is for START).
  RenderToBeat(5.5);
  EXPECT_NE(PlayerState.StreamHandle.load(), oldStream);
  EXPECT_EQ(PlayerState.Bpm.load(), 150u);
  EXPECT_EQ(PlayerState.MainSection.load(), 1);
  EXPECT_TRUE(PlayerState.TempoLock.load());
  EXPECT_NEAR(StreamVolume(), FullVolume() * std::pow(10.0f, -6.0f / 20.0f), 1e-4);
  RenderToBeat(7);
  // The record's frames count from each stream's start.
  EXPECT_EQ(DrumKeysAt(0), V1);
  EXPECT_EQ(DrumKeysAt(19200), V1);  // one beat at 150
  engine::SetStreamCreatedHook(nullptr, nullptr);
}

TEST_F(PlayerTest, VolumeChangeKeepsEachStreamsSongLevel) {
  AddStyle(0, StyleSpec{}, 120);
  engine::ApplySong(kFixtureFamily, 0, {0, false, 0, -6, 0});
  const float factor = std::pow(10.0f, -6.0f / 20.0f);
  EXPECT_NEAR(engine::SongLevelFactor(), factor, 1e-5);
  engine::StartStyle();
  RenderToBeat(2);
  engine::StopStyle();
  engine::StartStyle();  // a fresh start keeps the level
  EXPECT_NEAR(StreamVolume(), FullVolume() * factor, 1e-4);
}

}  // namespace
}  // namespace ritmello::testing
