// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// JACK transport: while the sound is on JACK, the output's client can be the
// server's timebase master (bar, beat, tick and tempo of the style as it is
// heard, START and STOP roll and stop the transport) and can follow the
// transport of another master (a start asks for START, a stop for STOP, on
// the same way a pedal's press takes). Off JACK both settings are kept and
// do nothing.

#include <cstdint>

#include "engine/audio/AudioLayer.h"

namespace ritmello::audio {

// Where a beat lies in the bars counted since START.
struct BeatPlace {
  int32_t bar = 1;           // from 1
  int32_t beat = 1;          // of the bar, from 1
  int32_t beatsPerBar = 4;
  int32_t beatType = 4;      // the meter's denominator
  uint32_t ticksPerBeat = 480;  // ticks of the stream's file
  double barStartTick = 0;   // beats before this bar, times ticksPerBeat
};

// Inside a mix-time tick sync of `stream`: the beat that begins at the
// sync's own point. Mixing thread; never blocks.
void TransportBeat(Handle stream, const BeatPlace& place);

// The settings; they take effect at once on an open JACK output and on
// every JACK output opened later. GUI thread.
void SetTransportMaster(bool on);
void SetTransportFollow(bool on);
bool TransportMaster();
bool TransportFollow();
// The open output is a JACK client, so the settings are in effect. Any thread.
bool TransportOnJack();

// START (rolling) or STOP (not): a new count of bars begins with START;
// as master, the transport is moved to frame 0 and rolled, or stopped.
// JACK rolls from the start of a cycle, after a Starting cycle of its own,
// while the first beat sounds in the cycle after START: the transport's
// frame 0 comes a cycle or two after the first beat, and what it reports
// there is the position heard then (bar 1, beat 1 and the ticks already
// played). The position is always that of the frame heard, whatever the
// transport's frame. Call before the streams of the start are played. GUI
// thread.
void TransportRoll(bool rolling);

// A change of the transport made by another client, seen while following.
struct TransportChange {
  bool rolling = false;
  uint64_t frame = 0;  // output frame of the cycle that saw it
};
// The next change seen, oldest first; false when none waits. It wakes the
// JACK MIDI input's wake descriptor, as a pedal's message does. One
// consumer (the GUI thread).
bool TakeTransportChange(TransportChange* change);

// The position as the timebase master reports it for the cycle that begins
// at output frame `heard`; for tests and the JACK output. Device thread.
struct TransportPosition {
  int32_t bar = 1;
  int32_t beat = 1;
  int32_t tick = 0;
  int32_t beatsPerBar = 4;
  int32_t beatType = 4;
  double ticksPerBeat = 480;
  double barStartTick = 0;
  double beatsPerMinute = 120;
  bool heard = false;  // a beat of this run has been heard
};

}  // namespace ritmello::audio
