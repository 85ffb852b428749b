#pragma once

#include <string>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "tools/render/RenderOptions.h"

namespace ritmello::tools {

struct Rendered {
  std::vector<float> audio;  // interleaved stereo, 44100 Hz
  std::vector<audio::TapEvent> events;
};

// Renders options.midi with options.font offline. False with a one-line
// message when a file cannot be used.
bool RenderToMemory(const RenderOptions& options, Rendered* result, std::string* error);

// The whole plain render: WAV file and, if asked, the event log. Returns
// the exit status and prints any error on stderr.
int RenderFile(const RenderOptions& options);

}  // namespace ritmello::tools
