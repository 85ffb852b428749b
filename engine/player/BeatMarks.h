// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bars and beats heard since START, for JACK's transport: every beat the
// mixer passes is marked with its bar and its place in the bar. Bar 1 is the
// first downbeat heard after START: with a count-in, the count-in's first
// click, so its bars are bars of their own and the style begins at bar 2
// (or 3). A follower's bar count then starts where its transport starts
// rolling and never needs a bar 0 or below, which JACK does not have.

#include <cstdint>

namespace ritmello::engine {

// START: the count begins again. GUI thread, before the streams play.
void RestartBarCount();
// In a style's mix-time beat sync: the beat of the bar (from 1) that begins
// at the sync's point. Mixing thread.
void MarkStyleBeat(uint32_t stream, int32_t barBeat);
// In the count-in's mix-time beat sync. Mixing thread.
void MarkCountInBeat(uint32_t stream, int32_t barBeat, int32_t beatsPerBar, int32_t beatType);

// A transport started or stopped by another JACK client while following:
// START when the style stands, STOP when it plays; nothing otherwise. GUI
// thread.
void FollowTransport(bool rolling);

}  // namespace ritmello::engine
