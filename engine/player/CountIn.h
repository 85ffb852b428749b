// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The count-in: one or two bars of clicks, or of the spoken counts of the
// vocal kit, before the first pattern when START is pressed on a stopped
// style. It is a short stream of its own, built for the style's bar and the
// current tempo, and the style is chained to start at its exact end frame,
// so the first downbeat lands where the count says it will.

#include <cstdint>
#include <vector>

namespace ritmello::engine {

inline constexpr uint32_t kCountInTicksPerBeat = 480;
inline constexpr uint32_t kVocalKitProgram = 55;  // "Kit Vocal"
inline constexpr uint32_t kFirstSpokenKey = 96;   // "one"; keys 96..103 count to eight
inline constexpr int kSpokenCounts = 8;

// The count-in as a Standard MIDI File: bars bars of beatsPerBar beats at
// bpm, on the drum channel: the accent on each bar's first beat and the
// click on the others; spoken adds the vocal kit's count of each beat (up to
// eight) over them. The file ends exactly at the last bar's end. Any thread
// but the mixing thread.
std::vector<uint8_t> CountInFile(int bars, int beatsPerBar, uint32_t bpm, bool spoken);

// The count-in setting: 0 off, 1 or 2 bars. GUI thread.
void SetCountIn(int bars, bool spoken);
int CountInBars();

// START: with a count-in set, a count-in stream (stopped) for the loaded
// style's bar at the current tempo; 0 without a count-in or when it cannot
// be made. The caller starts it, then hands the style to FollowCountIn.
// GUI thread.
uint32_t MakeCountIn();
// Chains the (stopped) style to start at the exact end frame of the running
// count-in; if that is not possible the style starts at once. GUI thread.
void FollowCountIn(uint32_t countIn, uint32_t style);
// Stops and frees a count-in still running; the style waiting for it stays
// loaded and stopped. True when there was one. GUI thread.
bool CancelCountIn();
// True from START until the count-in's end is heard. Any thread.
bool CountInRunning();
// The count-in beat being heard, from 1; 0 when none. Any thread.
int32_t CountInBeat();

}  // namespace ritmello::engine
