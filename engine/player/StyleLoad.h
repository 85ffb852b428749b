// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Steps of a style load. Loads run on the GUI thread only; the change of
// style while playing is adopted by the mixing thread.

#include <cstdint>
#include <string>

#include "engine/player/GuiUpdates.h"

namespace ritmello::engine {

// Style folder + fileName with every ".mid" replaced by ".wsty".
std::string StyleFilePath(const std::string& fileName);
// Opens the file, reads its time signature and sets the syncs; numerator is
// that of the catalogue's time signature. False when no stream is ready (file
// missing, or a time signature outside 1 to 61 beats: the style is refused).
bool LoadStyleFile(const std::string& fileName, int32_t ticksPerBeat, uint32_t numerator);
// Loads (CurBank, CurStyle) with the slot values recorded by ApplyStyle.
// GUI thread.
void LoadCurrentStyle(GuiRoute route);
// Makes the stream loaded for a change while playing (NextStreamHandle) the
// current one, with its pattern, tempo and part switches; false when
// `stream` is not the one waiting (another thread adopted it first). The
// window hears of it through `route`. Mixing thread (at the new stream's
// first tick, Queued) or GUI thread (Direct).
bool AdoptNextStream(uint32_t stream, GuiRoute route);
// Frees the stream loaded for a change not started yet. GUI thread.
void CancelStyleChange();
// After a STOP: a style chosen while playing becomes the current one (its
// stream stopped and ready), and the old stream is freed. GUI thread.
void AdoptWaitingChange();
// A new stream of the loaded style (its syncs set, not playing, not yet the
// current one); 0 on failure. GUI thread.
uint32_t ReopenLoadedStyle();

}  // namespace ritmello::engine
