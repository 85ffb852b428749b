// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Callbacks that the audio layer runs on the style stream, and the section
// operations they share with the controls. Mix-time callbacks run on the
// mixing thread at the exact frame of their tick: they read and write
// PlayerState, send at most a few events and return at once (no lock, no
// allocation, no log). Play-time callbacks run on the notification thread
// when their frame is heard.
//
// The user pointer of the beat callbacks carries the beat k (1..N-1) that
// ends at their tick, so the section rules read the position of the sync
// itself rather than the play-time counter, which lags behind by the output
// latency (a whole beat or more with long buffers at fast tempos).

#include <cstdint>

namespace ritmello::engine {

// Sets ChannelOn 0..9 to (i == n) unless n is -1; ChannelOn 10 := PercOn.
// Any thread.
void SelectSection(int32_t n);
// The reverb send of the effects mode on all 16 channels. Mixing thread.
void ApplyEffectLevel(uint32_t stream);

// Mixing thread.
void OnPatternStartMix(uint32_t sync, uint32_t stream, uint32_t data, void* user);
void OnFirstTickMix(uint32_t sync, uint32_t stream, uint32_t data, void* user);
void OnBeatMix(uint32_t sync, uint32_t stream, uint32_t data, void* user);
void OnHalfPatternMix(uint32_t sync, uint32_t stream, uint32_t data, void* user);
void OnMidiEventMix(uint32_t sync, uint32_t stream, uint32_t data, void* user);
void OnTempoEventMix(uint32_t sync, uint32_t stream, uint32_t data, void* user);

// Notification thread.
void OnPatternStartPlay(uint32_t sync, uint32_t stream, uint32_t data, void* user);
void OnBeatPlay(uint32_t sync, uint32_t stream, uint32_t data, void* user);
void OnHalfPatternPlay(uint32_t sync, uint32_t stream, uint32_t data, void* user);
void OnPatternEndPlay(uint32_t sync, uint32_t stream, uint32_t data, void* user);

// The accelerando step at a bar start heard. Notification thread.
void AccelerandoStep();

}  // namespace ritmello::engine
