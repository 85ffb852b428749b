// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/engine/player/StyleFixture.h"

#include <algorithm>
#include <tuple>

namespace ritmello::testing {

namespace {

// One pending MIDI event. `order` breaks ties at a tick: releases are 0, programs 1 and notes 2.
struct Ev {
  uint32_t tick;
  int order;  // releases first, then programs, then notes
  uint8_t status;
  uint8_t a;
  uint8_t b;
};

class EventList {
 public:
  // At a shared tick, a note ending there is released before the program change, and the program
  // change comes before any new note-on. Every note-on has velocity 100.
  void Note(uint32_t on, uint32_t off, uint8_t channel, uint8_t key) {
    events_.push_back({on, 2, static_cast<uint8_t>(0x90 | channel), key, 100});
    events_.push_back({off, 0, static_cast<uint8_t>(0x80 | channel), key, 0});
  }
  void Program(uint8_t channel, uint8_t program) {
    events_.push_back({0, 1, static_cast<uint8_t>(0xC0 | channel), program, 0});
  }

  // Writes the events after the header events, ending the track at endTick.
  void Emit(SmfTrack& track, uint32_t endTick) {
    // stable_sort keeps insertion order among events with equal tick and order.
    std::stable_sort(events_.begin(), events_.end(), [](const Ev& x, const Ev& y) {
      return std::tie(x.tick, x.order) < std::tie(y.tick, y.order);
    });
    uint32_t now = 0;
    for (const Ev& e : events_) {
      // Each delta is measured from the previous event. The sort keeps deltas non-negative, and
      // the track end is written as endTick minus the last event's tick.
      const uint32_t delta = e.tick - now;
      now = e.tick;
      if ((e.status & 0xF0) == 0xC0) {
        track.Program(delta, e.status & 0x0F, e.a);
      } else if ((e.status & 0xF0) == 0x80) {
        track.NoteOff(delta, e.status & 0x0F, e.a);
      } else {
        track.NoteOn(delta, e.status & 0x0F, e.a, e.b);
      }
    }
    track.EndOfTrack(endTick - now);
  }

 private:
  std::vector<Ev> events_;
};

uint8_t DenominatorPower() { return 2; }  // quarter notes

}  // namespace

// For each beat `at` = beat * t, every section channel gets its bar key for half a beat and a hat
// from half to three-quarters of the beat. With t = 480, beat 1 gives the key from 480 to 720 and
// the hat from 720 to 840. Beats from barBeats on use the second-bar key.
Bytes StyleFile(const StyleSpec& spec) {
  SmfWriter smf(0, spec.ticksPerBeat);
  SmfTrack& track = smf.AddTrack();
  if (spec.withTimeSig) track.TimeSig(0, spec.fileBeats, DenominatorPower());
  track.Tempo(0, spec.fileTempo);
  EventList events;
  if (spec.program >= 0) events.Program(0, static_cast<uint8_t>(spec.program));
  const uint32_t t = spec.ticksPerBeat;
  for (uint32_t beat = 0; beat < spec.fileBeats; ++beat) {
    const uint32_t at = beat * t;
    const bool secondBar = beat >= spec.barBeats;
    for (const SectionKeys& s : kSections) {
      events.Note(at, at + t / 2, s.channel, secondBar ? s.secondBar : s.firstBar);
      events.Note(at + t / 2, at + 3 * t / 4, s.channel, kHatKey);
    }
    events.Note(at, at + t / 2, kNeverChannel, kNeverKey);
    events.Note(at, at + t / 2, kHighChannel, kHighChannelKey);
  }
  events.Emit(track, spec.fileBeats * t);
  return smf.Build();
}

// The STANDARD note runs from 0 to t + 10, ten ticks past the first beat. The fill note runs from
// t to 1.5t, and the track ends at 4t.
Bytes LongReleaseStyle(uint16_t ticksPerBeat) {
  SmfWriter smf(0, ticksPerBeat);
  SmfTrack& track = smf.AddTrack();
  track.TimeSig(0, 4, DenominatorPower());
  track.Tempo(0, 500000);
  EventList events;
  const uint32_t t = ticksPerBeat;
  events.Note(0, t + 10, kStd.channel, kStd.firstBar);
  events.Note(t, t + t / 2, kFill.channel, kFill.firstBar);
  events.Emit(track, 4 * t);
  return smf.Build();
}

}  // namespace ritmello::testing
