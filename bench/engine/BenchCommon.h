// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Shared pieces of the engine benchmark: fixture MIDI files and clocks.

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "tests/engine/support/SmfWriter.h"

namespace ritmello::bench {

inline constexpr const char* kGmFont = "/usr/share/sounds/sf2/FluidR3_GM.sf2";

// A dense bar of 4/4 at `bpm`: 16th hi-hats, kick, snare, toms and a crash,
// with reverb sends; `bars` copies one after another.
testing::Bytes DenseDrums(uint16_t division, double bpm, int bars);

double NowSeconds();
double ThreadCpuSeconds();

struct Percentiles {
  double p50, p99, p999, max;
};
Percentiles PercentilesOf(std::vector<double> values);

void Timing();
void Throughput();
void Headroom();
void Latency();

}  // namespace ritmello::bench
