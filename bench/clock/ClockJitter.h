#pragma once
// What the clock benchmarks share: finding the JACK output device, and the
// jitter of the recorded clock against its ideal frames on the audio clock.
//
// Each clock is measured against the grid of the last beat the follower
// heard before it (the nearest 24th of a quarter after that onset), not
// counted from the start: a cycle the follower misses on a loaded machine
// loses its clocks and its sound alike, while JACK's frame counter runs on.
// An offset of more than half a clock (10.4 ms at 120 BPM) reads as the
// neighbouring clock's; "clocks / 24" against the beats played shows such
// losses or doublings.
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

// The output device "JACK: system" (our own JACK client, playing to the
// server's outputs); -1 when the list has none. Call with the server running.
inline int32_t FindJackDevice() {
  const std::vector<std::string> names = audio::DeviceNames();
  for (size_t i = 2; i < names.size(); ++i)
    if (names[i] == "JACK: system") return static_cast<int32_t>(i);
  return -1;
}

struct ClockJitter {
  size_t clocks = 0;    // 0xF8 messages recorded
  size_t measured = 0;  // clocks with a beat heard before them
  size_t beats = 0;     // onsets heard
  bool started = false; // a Start (0xFA) was recorded
  double startMs = 0;   // the first Start's frame minus the first sound's
  double meanMs = 0;    // mean offset from the ideal frames
  double sdMs = 0;      // standard deviation of the offsets
  double worstMs = 0;   // largest |offset|
};

// events: the follower's messages in order; onsets: the frames where it
// heard a beat begin (the first is the first sound). bpm: the tempo heard;
// rate: the server's sample rate.
inline ClockJitter MeasureClockJitter(const std::vector<test::ClockEvent>& events,
                                      const std::vector<uint64_t>& onsets, double bpm, uint32_t rate) {
  ClockJitter j;
  const uint64_t first = onsets.empty() ? 0 : onsets[0];
  j.beats = onsets.size();
  const double gap = 60.0 / bpm * rate / 24;
  std::vector<double> dev;
  size_t b = 0;
  for (const test::ClockEvent& e : events) {
    if (e.status == 0xFA && !j.started) {
      j.started = true;
      j.startMs = (static_cast<double>(e.frame) - static_cast<double>(first)) * 1000.0 / rate;
    }
    if (e.status != 0xF8) continue;
    ++j.clocks;
    const double at = static_cast<double>(e.frame) + gap / 2;
    while (b + 1 < onsets.size() && static_cast<double>(onsets[b + 1]) <= at) ++b;
    if (onsets.empty() || static_cast<double>(onsets[b]) > at) continue;
    const double since = static_cast<double>(e.frame) - static_cast<double>(onsets[b]);
    dev.push_back((since - std::round(since / gap) * gap) * 1000.0 / rate);
  }
  j.measured = dev.size();
  if (dev.empty()) return j;
  for (double d : dev) j.meanMs += d;
  j.meanMs /= static_cast<double>(dev.size());
  double var = 0;
  for (double d : dev) {
    var += (d - j.meanMs) * (d - j.meanMs);
    j.worstMs = std::max(j.worstMs, std::fabs(d));
  }
  j.sdMs = std::sqrt(var / static_cast<double>(dev.size()));
  return j;
}

inline ClockJitter MeasureClockJitter(const test::ClockRecorder& rec, double bpm, uint32_t rate) {
  return MeasureClockJitter(rec.Events(), rec.Onsets(), bpm, rate);
}

inline void PrintClockJitter(const ClockJitter& j, uint32_t rate) {
  const double f = rate / 1000.0;
  std::printf("  clocks %zu (measured %zu), beats heard %zu (clocks / 24 = %.1f), lost to a full queue %llu\n",
              j.clocks, j.measured, j.beats, static_cast<double>(j.clocks) / 24,
              static_cast<unsigned long long>(audio::ClockDropped()));
  if (j.started)
    std::printf("  Start - first sound: %.3f ms (%.1f frames)\n", j.startMs, j.startMs * f);
  else
    std::printf("  no Start recorded\n");
  std::printf("  against the ideal frames: mean %.3f ms (%.1f frames), std dev %.3f ms (%.1f frames), "
              "worst %.3f ms (%.1f frames)\n",
              j.meanMs, j.meanMs * f, j.sdMs, j.sdMs * f, j.worstMs, j.worstMs * f);
}

}  // namespace ritmello::bench
