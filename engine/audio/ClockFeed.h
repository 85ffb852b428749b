#pragma once
// The mixer's MIDI clock points on their way to the clock sender: one fixed
// single-producer queue, filled by the mixing thread (offline: the rendering
// thread) as it renders, emptied by ClockPeek / ClockPop. Inside the audio
// module only.

#include <cstdint>

#include "engine/audio/AudioLayer.h"

namespace ritmello::audio::detail {

struct ClockPoint {
  Handle stream;
  uint32_t run;        // the stream's clock run (one per start)
  uint64_t frame;      // timeline frame of the stream
  ClockKind kind;
  uint16_t songPosition;  // sixteenths, for Start
  // A chained stream's run goes on with the run (fromStream, fromRun): not
  // a message of its own, it carries the pairing of Start and Stop over.
  bool handover = false;
  Handle fromStream = 0;
  uint32_t fromRun = 0;
};

// Mixing thread: never blocks; false (and counted) when the queue is full.
bool PushClockPoint(const ClockPoint& p);

}  // namespace ritmello::audio::detail

namespace ritmello::audio::detail {

// Device thread: the output frames [first, first + frames) are being read now.
void StampDeviceRead(uint64_t first, uint32_t frames);
// Control side, with no mixing thread running: the queue and the consumer's
// list start empty.
void ResetClockFeed();

}  // namespace ritmello::audio::detail
