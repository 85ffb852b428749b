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

}  // namespace ritmello::engine
