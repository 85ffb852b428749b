// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the clock benchmarks share: finding the JACK output device, and the
// jitter of the recorded clock against its ideal frames on the audio clock,
// two ways: against the grid of the last beat the follower heard before the
// clock (the nearest 24th of a quarter after that onset), and against the
// exact grid counted from Start (see ClockJitter). An offset of more than
// half a clock (10.4 ms at 120 BPM) reads as the neighbouring clock's;
// "clocks / 24" against the beats played shows such losses or doublings.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/Devices.h"
#include "tests/engine/clock/ClockRecorder.h"

namespace ritmello::bench {

struct JitterStats {
  size_t count = 0;
  double meanMs = 0;   // mean offset from the ideal frames
  double sdMs = 0;     // standard deviation of the offsets
  double worstMs = 0;  // largest |offset|
};

inline JitterStats StatsOf(const std::vector<double>& offsetsMs) {
  JitterStats s;
  s.count = offsetsMs.size();
  if (offsetsMs.empty()) return s;
  for (double d : offsetsMs) s.meanMs += d;
  s.meanMs /= static_cast<double>(s.count);
  double var = 0;
  for (double d : offsetsMs) {
    var += (d - s.meanMs) * (d - s.meanMs);
    s.worstMs = std::max(s.worstMs, std::fabs(d));
  }
  s.sdMs = std::sqrt(var / static_cast<double>(s.count));
  return s;
}

struct ClockJitter {
  size_t clocks = 0;     // 0xF8 messages recorded
  size_t beats = 0;      // onsets heard
  bool started = false;  // a Start (0xFA) was recorded
  double startMs = 0;    // the first Start's frame minus the first sound's
  // Each clock against the beat heard before it: the onset of that beat
  // plus its 24ths of a quarter (clocks with no beat heard before them are
  // left out). A cycle the server skipped (an xrun) between the beat and the
  // clock moves one and not the other as the follower sees them: `heard`
  // measures such a clock against the beat after it when no xrun lies
  // between those, else leaves it out; `heardAll` measures every clock
  // against the beat before it. At 44.1 kHz FluidSynth starts a note
  // at its next 64-frame block, so onsets carry up to 1.45 ms of their own.
  JitterStats heard, heardAll;
  // Each clock against the exact grid counted from Start on JACK's frame
  // counter: the clock's own spacing, with no onset in the way. A cycle the
  // server skipped for our client delays sound and clock alike by whole
  // periods on JACK's counter; such a step is taken out of the grid where
  // an xrun was reported next to it, at most once per xrun.
  JitterStats grid;
  size_t xruns = 0;    // reported by the server while the follower ran
  uint32_t steps = 0;  // whole-period steps taken out of the grid
};

// The most cycles one step of the grid from Start may stand for.
inline constexpr int kMaxSkipped = 4;

// events: the follower's messages in order; onsets: the frames where it
// heard a beat begin (the first is the first sound); xruns: the JACK frames
// of the server's xrun reports, in order. bpm: the tempo heard; rate and
// period: the server's.
inline ClockJitter MeasureClockJitter(const std::vector<test::ClockEvent>& events,
                                      const std::vector<uint64_t>& onsets, const std::vector<uint64_t>& xruns,
                                      double bpm, uint32_t rate, uint32_t period) {
  ClockJitter j;
  const uint64_t first = onsets.empty() ? 0 : onsets[0];
  j.beats = onsets.size();
  j.xruns = xruns.size();
  const double gap = 60.0 / bpm * rate / 24;
  const double ms = 1000.0 / rate;
  std::vector<double> heard, heardAll, grid;
  size_t b = 0, xg = 0;
  uint64_t start = 0, previous = 0;
  double shift = 0, last = 0;
  const auto wrap = [gap](double frames) { return frames - std::round(frames / gap) * gap; };
  const auto offGrid = [&](uint64_t clock, uint64_t onset) {
    return wrap(static_cast<double>(clock) - static_cast<double>(onset)) * ms;
  };
  // The follower hears of an xrun in its notification thread, some cycles
  // after the one skipped: a report up to 10 cycles after `to` counts.
  const auto xrunBetween = [&](uint64_t from, uint64_t to) {
    const auto it = std::lower_bound(xruns.begin(), xruns.end(), from > 2 * period ? from - 2 * period : 0);
    return it != xruns.end() && *it <= to + 10 * period;
  };
  for (const test::ClockEvent& e : events) {
    if (e.status == 0xFA && !j.started) {
      j.started = true;
      start = previous = e.frame;
      j.startMs = (static_cast<double>(e.frame) - static_cast<double>(first)) * ms;
    }
    if (e.status != 0xF8) continue;
    ++j.clocks;
    const double at = static_cast<double>(e.frame) + gap / 2;
    while (b + 1 < onsets.size() && static_cast<double>(onsets[b + 1]) <= at) ++b;
    if (!onsets.empty() && static_cast<double>(onsets[b]) <= at) {
      heardAll.push_back(offGrid(e.frame, onsets[b]));
      if (!xrunBetween(onsets[b], e.frame))
        heard.push_back(offGrid(e.frame, onsets[b]));
      else if (b + 1 < onsets.size() && !xrunBetween(e.frame, onsets[b + 1]))
        heard.push_back(offGrid(e.frame, onsets[b + 1]));
    }
    if (!j.started) continue;
    // The nearest clock of the grid: a cycle the follower itself missed
    // loses its messages, so clocks are not counted.
    double d = wrap(static_cast<double>(e.frame) - static_cast<double>(start) - shift);
    while (xg < xruns.size() && xruns[xg] + 2 * period < previous) ++xg;
    const bool nearXrun = xg < xruns.size() && xruns[xg] <= e.frame + 10 * period;
    // A step of up to kMaxSkipped periods either way; the offsets are taken
    // modulo a clock, so a step of more than half a clock shows wrapped.
    for (int k = 1; nearXrun && k <= kMaxSkipped && std::fabs(d - last) >= 2; ++k) {
      bool taken = false;
      for (const double step : {static_cast<double>(k) * period, -static_cast<double>(k) * period}) {
        if (std::fabs(wrap(d - last - step)) >= 2) continue;
        shift += step;
        d = wrap(d - step);
        ++j.steps;
        ++xg;
        taken = true;
        break;
      }
      if (taken) break;
    }
    last = d;
    previous = e.frame;
    grid.push_back(d * ms);
  }
  j.heard = StatsOf(heard);
  j.heardAll = StatsOf(heardAll);
  j.grid = StatsOf(grid);
  return j;
}

inline ClockJitter MeasureClockJitter(const test::ClockRecorder& rec, double bpm, uint32_t rate) {
  return MeasureClockJitter(rec.Events(), rec.Onsets(), rec.XrunFrames(), bpm, rate, rec.Period());
}

inline void PrintClockJitter(const ClockJitter& j, uint32_t rate) {
  const double f = rate / 1000.0;
  std::printf("  clocks %zu, beats heard %zu (clocks / 24 = %.1f), lost to a full queue %llu, %s\n", j.clocks,
              j.beats, static_cast<double>(j.clocks) / 24, static_cast<unsigned long long>(audio::ClockDropped()),
              audio::OutputClockWritten() > 0 ? "the output's own clock port" : "RtMidi's JACK port");
  if (j.started)
    std::printf("  Start - first sound: %.3f ms (%.1f frames)\n", j.startMs, j.startMs * f);
  else
    std::printf("  no Start recorded\n");
  const auto line = [f](const char* what, const JitterStats& s) {
    std::printf("  against %s (%zu clocks): mean %.3f ms (%.1f frames), std dev %.3f ms (%.1f frames), "
                "worst %.3f ms (%.1f frames)\n",
                what, s.count, s.meanMs, s.meanMs * f, s.sdMs, s.sdMs * f, s.worstMs, s.worstMs * f);
  };
  line("the beat heard", j.heard);
  std::printf("  xruns reported %zu; with the %zu clocks next to one:\n", j.xruns, j.heardAll.count - j.heard.count);
  line("the beat heard", j.heardAll);
  std::printf("  whole-period steps next to an xrun taken out of the grid from Start: %u\n", j.steps);
  line("the exact grid from Start", j.grid);
}

}  // namespace ritmello::bench
