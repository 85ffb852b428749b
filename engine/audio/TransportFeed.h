// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The transport's side of the audio layer: the beats and tempo changes the
// mixer passes, on their way to the timebase master, and the changes a
// follower sees, on their way to the GUI. Inside the audio module only.

#include <cstdint>

#include "engine/audio/Timeline.h"
#include "engine/audio/Transport.h"

namespace ritmello::audio::detail {

// Mixing thread, inside a stream's render: its tempo now holds from `tick`,
// which lies at `exact` of its timeline (units of 1/den frame).
void PushTransportTempo(Handle stream, Exact exact, Exact den, uint32_t tick, uint32_t tempo);

// Device thread, inside its cycle (streams are looked at; offline: the
// rendering thread between renders): the position at output frame `heard`,
// asked for frames that only grow. Marks not heard yet wait; those of a
// finished run or of a freed stream are dropped. Lock-free, no allocation.
TransportPosition TransportPositionAt(uint64_t heard);

// Process thread: a change of the transport seen while following. Lock-free.
void PushTransportChange(const TransportChange& change);

// The open output's JACK side: the timebase and the transport requests.
// Set by the JACK output while it is open. GUI thread.
struct TransportDevice {
  virtual ~TransportDevice() = default;
  virtual void ApplyTransport() = 0;     // the settings changed
  virtual void Roll(bool rolling) = 0;   // as master: START / STOP
};
void SetTransportDevice(TransportDevice* device);
void ClearTransportDevice(TransportDevice* device);

// Control side, with the output closed: nothing waits.
void ResetTransportFeed();

}  // namespace ritmello::audio::detail
