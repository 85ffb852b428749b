// SPDX-License-Identifier: GPL-3.0-or-later
// Audio layer contracts that a transport leans on: chained streams, the
// volume floor, a NaN at the output, removed syncs that never run again,
// and late device reads counted in real time.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "engine/audio/OutputSafety.h"
#include "engine/audio/Synth.h"
#include "tests/engine/audio/OfflineFixture.h"

namespace ritmello::audio::test {
namespace {

using namespace std::chrono_literals;

// A one-beat bar (22050 frames at 120 and 44100 Hz) with a hit at tick 0
// and one 10 ticks before its end that rings across it.
testing::Bytes Bar() {
  testing::SmfWriter w(0, 480);
  w.AddTrack().TimeSig(0, 1, 2).Tempo(0, 500000).NoteOn(0, 9, 36, 100).NoteOn(470, 9, 38, 100).EndOfTrack(10);
  return w.Build();
}

using Chain = Offline;

TEST_F(Chain, NextStartsOnTheEndFrameAndTheFirstRingsOn) {
  const Handle a = Create(Bar(), kDecayEnd);
  const Handle b = Create(Bar(), kDecayEnd);
  ASSERT_TRUE(ChannelPlay(a, false));
  Render(1000);
  ASSERT_TRUE(ChannelChain(a, b, true));
  EXPECT_EQ(ChannelIsActive(b), 0);
  const std::vector<float> out = Render(22050 - 1000 + 500);
  uint64_t end = 0, endHeard = 0, start = 0;
  ASSERT_TRUE(ChannelEndFrame(a, &end));
  ASSERT_TRUE(ChannelOutputFrame(a, end, &endHeard));
  ASSERT_TRUE(ChannelOutputFrame(b, 0, &start));
  EXPECT_EQ(endHeard, 22050u);
  EXPECT_EQ(start, 22050u);
  EXPECT_EQ(ChannelIsActive(a), 1) << "its last hit rings";
  EXPECT_EQ(ChannelIsActive(b), 1);
  EXPECT_EQ(StreamCount(), 2u);
  Render(44100);
  EXPECT_EQ(StreamCount(), 1u) << "the first stream was freed after its tail";
}

TEST_F(Chain, UnchainBeforeTheEndOnlyAndChainAfterTheEndStartsAtOnce) {
  const Handle a = Create(Bar(), kDecayEnd);
  const Handle b = Create(Bar(), 0);
  const Handle c = Create(Bar(), 0);
  ASSERT_TRUE(ChannelPlay(a, false));
  Render(1000);
  ASSERT_TRUE(ChannelChain(a, b, true));
  EXPECT_EQ(ChannelUnchain(a), b);
  EXPECT_EQ(ChannelUnchain(a), 0u);
  Render(22050);
  EXPECT_EQ(ChannelIsActive(b), 0) << "unchained: never started";
  ASSERT_TRUE(ChannelEndHeard(a));
  ASSERT_TRUE(ChannelChain(a, c, false));
  const uint64_t pressed = OutputFramesPlayed();
  Render(64);
  uint64_t start = 0;
  ASSERT_TRUE(ChannelOutputFrame(c, 0, &start));
  EXPECT_EQ(start, pressed);
  EXPECT_EQ(ChannelUnchain(a), 0u) << "started: stays";
}

TEST_F(Chain, StopOfEitherStopsTheWholeChain) {
  for (bool stopFirst : {true, false}) {
    const Handle a = Create(Bar(), kDecayEnd);
    const Handle b = Create(Bar(), kLoop);
    ASSERT_TRUE(ChannelPlay(a, false));
    ASSERT_TRUE(ChannelChain(a, b, true));
    Render(22050 + 500);  // b has started, a's hit rings
    ASSERT_EQ(ChannelIsActive(b), 1);
    ASSERT_TRUE(ChannelStop(stopFirst ? a : b));
    const std::vector<float> out = Render(2048);
    for (size_t i = 2 * 300; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << "stopped " << (stopFirst ? "a" : "b");
    EXPECT_EQ(ChannelIsActive(a), 0);
    EXPECT_EQ(ChannelIsActive(b), 0);
    StreamFree(a);
    StreamFree(b);
  }
}

// A STOP made by a mix-time callback sounds whole up to its own frame and
// fades out over 5 ms from there, even when the piece it falls in began a
// ramp's length earlier. Offline, so that the piece's start is known: tick
// 24 is frame 1102.5, 250 frames into the piece that begins at 852.
void StopFromTheMix(Handle, Handle stream, uint32_t, void*) { ChannelStop(stream); }

TEST_F(Chain, AStopFromTheMixFadesFromItsOwnFrame) {
  const testing::Bytes bar = testing::DrumLoop(480, 4, 120.0);
  const Handle s = Create(bar, kLoop);
  ChannelSetSync(s, kSyncTick | kSyncMixTime, 24, StopFromTheMix, nullptr);
  ASSERT_TRUE(ChannelPlay(s, false));
  std::vector<float> out = Render(84);  // the pieces after it begin at 84 + 256 k
  const std::vector<float> rest = Render(2048);
  out.insert(out.end(), rest.begin(), rest.end());
  size_t last = 0;
  for (size_t f = 0; f < out.size() / 2; ++f)
    if (std::fabs(out[2 * f]) > 1e-4f) last = f;
  EXPECT_EQ(ChannelIsActive(s), 0);
  EXPECT_GE(last, 1102u) << "the sound up to the STOP is played whole";
  EXPECT_LE(last, 1102u + kSynthBlock + 44100 * 5 / 1000) << "and fades out within 5 ms";
}

TEST(LayerContracts, VolumeFloorAndNaNAtTheOutput) {
  ASSERT_TRUE(OfflineInit(44100));
  const testing::Bytes bar = Bar();
  const Handle s = StreamCreateMemory(bar.data(), bar.size(), 0);
  struct Case {
    float in;
    float stored;
  };
  for (const Case c : {Case{0.0f, 0.01f}, Case{-1.0f, 0.01f}, Case{0.01f, 0.01f}, Case{0.5f, 0.5f}, Case{3.0f, 1.0f}}) {
    EXPECT_TRUE(ChannelSetVolume(s, c.in));
    EXPECT_FLOAT_EQ(ChannelGetVolume(s), c.stored) << c.in;
  }
  EXPECT_FALSE(ChannelSetVolume(s, std::numeric_limits<float>::quiet_NaN()));
  EXPECT_FLOAT_EQ(ChannelGetVolume(s), 1.0f);
  OutputFree();
  EXPECT_EQ(SafetyLimit(std::numeric_limits<float>::quiet_NaN()), 0.0f);
  EXPECT_EQ(SafetyLimit(-std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

// Real time on device 0 ----------------------------------------------------

struct Counter {
  std::atomic<int> calls{0};
};

void Count(Handle, Handle, uint32_t, void* user) {
  static_cast<Counter*>(user)->calls.fetch_add(1);
  std::this_thread::sleep_for(2ms);  // a slow callback widens the race
}

// Play-time syncs are queued a whole buffer ahead: once removed, none of
// them may still run.
TEST(LayerRealTime, RemovedPlayTimeSyncNeverRunsAgain) {
  SetConfig(Config::BufferMs, 500);
  ASSERT_TRUE(OutputInit(kDeviceNoSound, 44100));
  const testing::Bytes bar = testing::DrumLoop(96, 1, 1200.0);  // 50 ms loops
  const Handle s = StreamCreateMemory(bar.data(), bar.size(), kLoop);
  Counter counter;
  const Handle sync = ChannelSetSync(s, kSyncTick, 0, &Count, &counter);
  ASSERT_TRUE(ChannelPlay(s, false));
  for (int i = 0; i < 200 && counter.calls.load() < 3; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GE(counter.calls.load(), 3);
  ASSERT_TRUE(ChannelRemoveSync(s, sync));
  const int atRemoval = counter.calls.load();
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(counter.calls.load(), atRemoval);
  OutputFree();
  SetConfig(Config::BufferMs, 250);
}

// Device reads later than the buffer lasts (a loaded machine): counted, and
// the stream plays on; it is never taken for stopped.
std::atomic<bool> gSlow{false};
void SlowRead(uint64_t, void*) {
  if (gSlow.load()) std::this_thread::sleep_for(25ms);
}

TEST(LayerRealTime, LateReadIsNotAStop) {
  SetConfig(Config::BufferMs, 10);
  ASSERT_TRUE(OutputInit(kDeviceNoSound, 44100));
  const testing::Bytes bar = testing::DrumLoop(480, 4, 120.0);
  const Handle s = StreamCreateMemory(bar.data(), bar.size(), kLoop);
  gSlow.store(true);
  SetMixCycleProbe(SlowRead, nullptr);
  ASSERT_TRUE(ChannelPlay(s, false));
  bool sawStop = false;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (OutputUnderruns() <= 2 && std::chrono::steady_clock::now() < until) {
    sawStop = sawStop || ChannelIsActive(s) == 0;
    std::this_thread::sleep_for(2ms);
  }
  EXPECT_GT(OutputUnderruns(), 2u);
  EXPECT_FALSE(sawStop);
  EXPECT_EQ(StreamUnderruns(0), 0u);
  gSlow.store(false);
  SetMixCycleProbe(nullptr, nullptr);
  OutputFree();
  SetConfig(Config::BufferMs, 250);
}

}  // namespace
}  // namespace ritmello::audio::test
