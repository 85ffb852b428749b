// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/Heard.h"

#include <atomic>

namespace ritmello::engine {

namespace {

// Bits 0-10 the channels, 11 the count-in, 16-27 the pattern's beat,
// 28-39 the bar's beat, 40-51 the pattern's length. Counters above 4095 do
// not occur (a pattern is at most a few bars).
constexpr uint64_t kCountInBit = uint64_t{1} << 11;
constexpr uint64_t kField = 0xFFF;

std::atomic<uint64_t> gHeard{0};
static_assert(std::atomic<uint64_t>::is_always_lock_free);

uint64_t Field(int64_t v) { return static_cast<uint64_t>(v) & kField; }

void Publish(int32_t beatCount, int32_t barBeat, uint64_t sections) {
  const uint32_t beats = PlayerState.PatternBeats.load(std::memory_order_relaxed);
  gHeard.store(sections | Field(beatCount) << 16 | Field(barBeat) << 28 | Field(beats) << 40,
               std::memory_order_relaxed);
}

}  // namespace

void PublishHeardBeat(int32_t beatCount, int32_t barBeat) {
  uint64_t sections = 0;
  for (int i = 0; i < kSectionChannels; ++i) {
    if (PlayerState.ChannelOn[i].load(std::memory_order_relaxed)) sections |= uint64_t{1} << i;
  }
  Publish(beatCount, barBeat, sections);
}

void PublishHeardCountIn(int32_t beat) { Publish(beat, beat, kCountInBit); }

void ClearHeard() { gHeard.store(0, std::memory_order_relaxed); }

HeardPosition ReadHeard() {
  const uint64_t w = gHeard.load(std::memory_order_relaxed);
  HeardPosition h;
  for (int i = 0; i < kSectionChannels; ++i) h.channelOn[i] = (w >> i & 1) != 0;
  h.countIn = (w & kCountInBit) != 0;
  h.beatCount = static_cast<int32_t>(w >> 16 & kField);
  h.barBeat = static_cast<int32_t>(w >> 28 & kField);
  h.patternBeats = static_cast<uint32_t>(w >> 40 & kField);
  return h;
}

}  // namespace ritmello::engine
