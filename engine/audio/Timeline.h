// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Exact tick-to-frame map of one stream. A tick's frame is computed from the
// start of its tempo segment as an exact fraction (units of 1/Den() frame),
// never by adding rounded steps, so nothing drifts however long it plays.

#include <cstdint>

namespace ritmello::audio {

using Exact = __int128;  // a frame position times Den()

class Timeline {
 public:
  // Tick 0 at `startFrame`, tempo 500000 us per quarter until told otherwise.
  void Reset(uint32_t sampleRate, uint16_t division, uint64_t startFrame);

  Exact Den() const { return den_; }
  Exact ExactOf(uint32_t tick) const;
  // Nearest whole frame of a tick.
  uint64_t FrameOf(uint32_t tick) const { return Round(ExactOf(tick)); }
  static uint64_t RoundFrame(Exact exact, Exact den);
  uint64_t Round(Exact exact) const { return RoundFrame(exact, den_); }

  // The new tempo holds from `tick` on (tick at or after the segment start).
  void SetTempoAt(uint32_t tick, uint32_t microsPerQuarter);
  // `tick` now lies exactly at `exactFrame`; the tempo stays.
  void JumpTo(uint32_t tick, Exact exactFrame);
  // First tick whose frame is at or after `exactFrame` (not before the
  // segment start).
  uint32_t TickAtOrAfter(Exact exactFrame) const;

  // Exact frame of the fractional tick num / den, times den: a point between
  // ticks (a MIDI clock at 1/24 of a quarter) placed without rounding. The
  // tick must not lie before the segment start.
  Exact ExactOfFraction(int64_t num, uint32_t den) const;

  uint32_t Tempo() const { return tempo_; }

 private:
  Exact den_ = 1;
  Exact segStart_ = 0;  // exact frame of segTick_
  uint32_t segTick_ = 0;
  uint32_t tempo_ = 500000;
  uint32_t rate_ = 44100;
};

}  // namespace ritmello::audio
