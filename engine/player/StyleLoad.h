#pragma once
// Steps of a style load, shared by ApplyStyle (GUI thread) and the change of
// style at a pattern end (notification thread).

#include <cstdint>
#include <string>

#include "engine/player/GuiUpdates.h"

namespace ritmello::engine {

// Style folder + fileName with every ".mid" replaced by ".wsty".
std::string StyleFilePath(const std::string& fileName);
// Frees the old stream and creates the new one (StreamHandle, 0 on failure).
void OpenStyleStream(const std::string& path);
// Opens the file, reads its time signature and sets the syncs; numerator is
// that of the catalogue's time signature. False when no stream is ready (file
// missing, or a time signature outside 1 to 61 beats: the style is refused).
bool LoadStyleFile(const std::string& fileName, int32_t ticksPerBeat, uint32_t numerator);
// Loads (CurBank, CurStyle) with the slot values recorded by ApplyStyle.
void LoadCurrentStyle(GuiRoute route);

}  // namespace ritmello::engine
