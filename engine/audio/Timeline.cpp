// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/audio/Timeline.h"

namespace ritmello::audio {

// Positions are 128-bit numbers in units of 1/den frame, with den = 1000000 * division (0 counts
// as 1), so a tick lies exactly at segStart + (tick - segTick) * tempo * rate. For example, at
// 44100 Hz, division 480 and tempo 500000, den is 480000000 and one tick is 22050000000 units, or
// 45.9375 frames.
void Timeline::Reset(uint32_t sampleRate, uint16_t division, uint64_t startFrame) {
  rate_ = sampleRate;
  den_ = Exact{1000000} * (division ? division : 1);
  segStart_ = Exact(startFrame) * den_;
  segTick_ = 0;
  tempo_ = 500000;
}

Exact Timeline::ExactOf(uint32_t tick) const {
  const Exact ticks = Exact(tick) - Exact(segTick_);
  return segStart_ + ticks * tempo_ * rate_;
}

Exact Timeline::ExactOfFraction(int64_t num, uint32_t den) const {
  const Exact ticks = Exact(num) - Exact(segTick_) * den;
  return segStart_ * den + ticks * tempo_ * rate_;
}

uint64_t Timeline::RoundFrame(Exact exact, Exact den) {
  if (exact <= 0) return 0;
  // Rounds half up, since (2x + den) / (2 * den) equals floor(x / den + 1/2); 45.9375 frames gives
  // 46.
  return static_cast<uint64_t>((exact * 2 + den) / (den * 2));
}

void Timeline::SetTempoAt(uint32_t tick, uint32_t microsPerQuarter) {
  if (microsPerQuarter == 0) return;
  // The new segment begins at the tick's frame under the old tempo, so earlier ticks keep their
  // frames.
  segStart_ = ExactOf(tick);
  segTick_ = tick;
  tempo_ = microsPerQuarter;
}

void Timeline::JumpTo(uint32_t tick, Exact exactFrame) {
  segStart_ = exactFrame;
  segTick_ = tick;
}

uint32_t Timeline::TickAtOrAfter(Exact exactFrame) const {
  if (exactFrame <= segStart_) return segTick_;
  const Exact perTick = Exact(tempo_) * rate_;
  // Ceiling division gives the first tick not earlier than the frame.
  const Exact ticks = (exactFrame - segStart_ + perTick - 1) / perTick;
  const Exact tick = Exact(segTick_) + ticks;
  return tick > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(tick);
}

}  // namespace ritmello::audio
