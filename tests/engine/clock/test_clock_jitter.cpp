// SPDX-License-Identifier: GPL-3.0-or-later
// The clock benchmarks' measure (bench/clock/ClockJitter.h) on made-up
// recordings: a wrong grid would print good figures for a bad clock.
#include <gtest/gtest.h>

#include <cmath>
#include <climits>
#include <cstdint>
#include <vector>

#include "bench/clock/ClockJitter.h"

using namespace ritmello;

namespace {

constexpr uint32_t kRate = 44100;
constexpr double kFrameMs = 1000.0 / kRate;
constexpr double kOneFrame = kFrameMs * 1.001;
constexpr uint32_t kPeriod = 256;

struct Recording {
  std::vector<test::ClockEvent> events;
  std::vector<uint64_t> onsets;
};

// beats beats at bpm from frame origin, each heard; 24 clocks a beat, each
// at its ideal frame (rounded) plus late frames; a Start on the first clock.
Recording Steady(double bpm, int beats, uint64_t origin, int64_t late) {
  Recording r;
  const double gap = 60.0 / bpm * kRate / 24;
  for (int b = 0; b < beats; ++b) {
    r.onsets.push_back(origin + static_cast<uint64_t>(std::llround(b * 24 * gap)));
    for (int c = 0; c < 24; ++c) {
      const uint64_t at = origin + static_cast<uint64_t>(std::llround((b * 24 + c) * gap) + late);
      if (b == 0 && c == 0) r.events.push_back({0xFA, at});
      r.events.push_back({0xF8, at});
    }
  }
  return r;
}

TEST(ClockJitter, ConstantLatenessIsTheMeanNotTheSpread) {
  struct Case {
    double bpm;
    int64_t late;  // frames
  };
  // 120 BPM: 918.75 frames a clock; 100 BPM: 1102.5. The ideal frames fall
  // between samples: beats and clocks both rounded to a frame are at most one
  // frame apart.
  for (const Case c : {Case{120, 0}, Case{120, 44}, Case{120, -44}, Case{100, 0}, Case{100, 300},
                       Case{173, -7}}) {
    SCOPED_TRACE(testing::Message() << c.bpm << " BPM, " << c.late << " frames late");
    const Recording r = Steady(c.bpm, 16, 10000, c.late);
    const bench::ClockJitter j = bench::MeasureClockJitter(r.events, r.onsets, {}, c.bpm, kRate, kPeriod);
    EXPECT_EQ(j.clocks, 16u * 24);
    EXPECT_EQ(j.heard.count, 16u * 24);
    EXPECT_NEAR(j.heard.meanMs, c.late * kFrameMs, kOneFrame);
    EXPECT_LT(j.heard.sdMs, kOneFrame);
    EXPECT_NEAR(j.heard.worstMs, std::abs(c.late) * kFrameMs, kOneFrame);
    EXPECT_TRUE(j.started);
    EXPECT_NEAR(j.startMs, c.late * kFrameMs, 1e-9);
    // Counted from Start, which is as late as every clock.
    EXPECT_EQ(j.grid.count, 16u * 24);
    EXPECT_LT(j.grid.worstMs, kOneFrame);
  }
}

TEST(ClockJitter, OneLateClockIsTheWorstAndSpreads) {
  Recording r = Steady(120, 8, 5000, 0);
  r.events[100].frame += 441;  // 10 ms, just under half a clock
  const bench::ClockJitter j = bench::MeasureClockJitter(r.events, r.onsets, {}, 120, kRate, kPeriod);
  for (const bench::JitterStats& s : {j.heard, j.heardAll, j.grid}) {
    EXPECT_NEAR(s.worstMs, 10.0, kOneFrame);
    EXPECT_NEAR(s.meanMs, 10.0 / (8 * 24), kOneFrame);
    EXPECT_GT(s.sdMs, 0.5);
  }
}

// A cycle the server skipped moves JACK's frame counter on under the sound
// and the clock alike. Just before a beat, nothing moves against the beat
// heard; against the grid from Start the step is taken out where an xrun
// was reported next to it, and shows where none was, or one far away.
TEST(ClockJitter, ASkippedCycleBeforeABeat) {
  struct Case {
    uint32_t skipped;       // cycles
    int64_t xrunFromSkip;   // frames; kNone: no xrun reported
    uint32_t steps;
    double gridWorstMs;
  };
  constexpr int64_t kNone = INT64_MIN;
  // Two periods (512 frames) are more than half a clock (459): the step
  // shows wrapped, as -406.75 frames.
  for (const Case c : {Case{1, 0, 1, 0}, Case{1, kNone, 0, kPeriod * kFrameMs}, Case{1, -30000, 0, kPeriod * kFrameMs},
                       Case{2, 100, 1, 0}, Case{2, kNone, 0, (918.75 - 2 * kPeriod) * kFrameMs}}) {
    SCOPED_TRACE(testing::Message() << c.skipped << " cycles skipped, xrun at " << c.xrunFromSkip);
    Recording r = Steady(120, 8, 40000, 0);
    const uint64_t cut = r.onsets[3];
    for (auto& e : r.events)
      if (e.frame >= cut) e.frame += c.skipped * kPeriod;
    for (auto& o : r.onsets)
      if (o >= cut) o += c.skipped * kPeriod;
    r.onsets.erase(r.onsets.begin() + 5);  // a beat lost under the ringing of the one before
    std::vector<uint64_t> xruns;
    if (c.xrunFromSkip != kNone) xruns.push_back(static_cast<uint64_t>(static_cast<int64_t>(cut) + c.xrunFromSkip));
    const bench::ClockJitter j = bench::MeasureClockJitter(r.events, r.onsets, xruns, 120, kRate, kPeriod);
    EXPECT_EQ(j.clocks, 8u * 24);
    EXPECT_EQ(j.heardAll.count, 8u * 24);
    EXPECT_LT(j.heardAll.worstMs, kOneFrame);
    EXPECT_EQ(j.beats, 7u);
    EXPECT_EQ(j.grid.count, 8u * 24);
    EXPECT_EQ(j.steps, c.steps);
    EXPECT_NEAR(j.grid.worstMs, c.gridWorstMs, kOneFrame);
  }
}

// In the middle of a beat the clocks after the skip are a period late
// against the beat heard before them: with the xrun reported they are
// measured against the beat after, those just before it (the report may
// come late) are left out, and the rest stays exact.
TEST(ClockJitter, ASkippedCycleInsideABeat) {
  Recording r = Steady(120, 8, 40000, 0);
  const uint64_t cut = r.onsets[3] + 10000;
  for (auto& e : r.events)
    if (e.frame >= cut) e.frame += kPeriod;
  for (auto& o : r.onsets)
    if (o >= cut) o += kPeriod;
  const bench::ClockJitter j = bench::MeasureClockJitter(r.events, r.onsets, {cut}, 120, kRate, kPeriod);
  EXPECT_NEAR(j.heardAll.worstMs, kPeriod * kFrameMs, kOneFrame);
  EXPECT_LT(j.heard.worstMs, kOneFrame);
  EXPECT_LT(j.heard.count, j.heardAll.count);
  EXPECT_GE(j.heard.count, 8u * 24 - 24);
  EXPECT_EQ(j.steps, 1u);
  EXPECT_LT(j.grid.worstMs, kOneFrame);
}

// The first beat not heard: its clocks cannot be judged against a beat, the
// grid from Start still judges them, and Start reads a beat early.
TEST(ClockJitter, ClocksBeforeTheFirstSound) {
  Recording r = Steady(120, 4, 3000, 0);
  r.onsets.erase(r.onsets.begin());
  const bench::ClockJitter j = bench::MeasureClockJitter(r.events, r.onsets, {}, 120, kRate, kPeriod);
  EXPECT_EQ(j.heard.count, 3u * 24);
  EXPECT_EQ(j.grid.count, 4u * 24);
  EXPECT_NEAR(j.startMs, -500.0, kOneFrame);
}

TEST(ClockJitter, NothingHeardNothingMeasured) {
  const Recording r = Steady(120, 2, 1000, 0);
  const bench::ClockJitter j = bench::MeasureClockJitter(r.events, {}, {}, 120, kRate, kPeriod);
  EXPECT_EQ(j.clocks, 48u);
  EXPECT_EQ(j.heard.count, 0u);
}

}  // namespace
