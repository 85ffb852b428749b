// SPDX-License-Identifier: GPL-3.0-or-later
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
// Goes to the clock sender's queue and, while the output's own clock port
// is connected, to the device's.
bool PushClockPoint(const ClockPoint& p);

// One MIDI message the device writes into its clock port, at `offset`
// frames into the cycle.
struct DeviceClockEvent {
  uint32_t offset;
  uint8_t size;
  uint8_t bytes[3];
};

// Device thread, once the sound of output frames [first, first + frames)
// has been read: the clock messages that fall in them, in order, each at
// its exact offset (a late one at the cycle's start), at most `capacity`;
// the rest wait for the next cycle. Lock-free, no allocation.
uint32_t TakeDeviceClock(uint64_t first, uint32_t frames, DeviceClockEvent* out, uint32_t capacity);
// Whether anyone takes the clock now (the clock sender or the device's
// port): the mixer then renders a little past each piece. Any thread.
bool ClockWanted();
// Whether the mixer feeds the device's clock port (it is connected). Any
// thread; switched off, the device drops what waited at its next cycle.
void EnableDeviceClock(bool on);

}  // namespace ritmello::audio::detail

namespace ritmello::audio::detail {

// Device thread: the output frames [first, first + frames) are being read now.
void StampDeviceRead(uint64_t first, uint32_t frames);
// Control side, with no mixing thread running: the queue and the consumer's
// list start empty.
void ResetClockFeed();

}  // namespace ritmello::audio::detail
