// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the listener hears: the beat of the pattern and of the bar, and the
// sections that sound, taken together at each beat heard. Every display
// reads this one record, so the beat lights, the position, the state word
// and the stage display never disagree, and none of them shows a section
// the mixer has chosen before it is heard.
//
// The record is one 64-bit word, written whole by the play-time callbacks
// (notification thread) and by a stop (GUI thread); readers take it whole.

#include <array>
#include <cstdint>

#include "engine/player/PlayerState.h"

namespace ritmello::engine {

struct HeardPosition {
  int32_t beatCount = 0;     // beat of the pattern, 1 at its start; 0 before any
  int32_t barBeat = 0;       // beat of the bar; 0 before any
  uint32_t patternBeats = 0; // beats in the pattern heard; 0 before any
  bool countIn = false;      // the beats are a count-in's
  std::array<bool, kSectionChannels> channelOn{};  // file channels heard
};

// At a beat heard: the counters given, the sections the mixer lets through
// now (its choice for this beat, made one output latency earlier).
// Notification thread.
void PublishHeardBeat(int32_t beatCount, int32_t barBeat);
// A count-in beat heard: no section sounds. Notification thread.
void PublishHeardCountIn(int32_t beat);
// Nothing heard any more (stop, a new style loaded). Any thread.
void ClearHeard();
// The last beat heard. Any thread.
HeardPosition ReadHeard();

}  // namespace ritmello::engine
