// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The event log of ritmello-render: one line per event the synthesizer
// received, "frame<TAB>channel<TAB>kind<TAB>data1<TAB>data2".

#include <cstdio>
#include <string>
#include <vector>

#include "engine/audio/AudioLayer.h"

namespace ritmello::tools {

// note, program, cc, tempo, pitchbend, pressure, keypressure, notesoff,
// soundoff.
const char* EventKindName(audio::EventType type);
std::string EventLine(const audio::TapEvent& e);
// Writes the lines into an open file; false when a write fails.
bool WriteEventLog(std::FILE* file, const std::vector<audio::TapEvent>& events);

}  // namespace ritmello::tools
