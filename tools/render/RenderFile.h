// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "tools/render/RenderOptions.h"

namespace ritmello::tools {

struct Rendered {
  std::vector<float> audio;  // interleaved stereo, at the render's rate
  std::vector<audio::TapEvent> events;
};

// Receives the render block by block (interleaved stereo); false stops it.
using BlockSink = std::function<bool(const float* interleaved, uint32_t frames)>;

// Without --seconds a file is rendered to its end, if that is within an hour.
inline constexpr double kLongestPlainSeconds = 3600;

// Length of a MIDI file's playing in seconds (its tempo map up to its last
// tick), or -1 when it cannot be read.
double MidiFileSeconds(const std::string& path);

// Renders options.midi with options.font offline into sink, and the events
// into events (when options.events is set). False with a one-line message
// when a file cannot be used or the sink fails.
bool RenderBlocks(const RenderOptions& options, const BlockSink& sink, std::vector<audio::TapEvent>* events,
                  std::string* error);

// RenderBlocks into memory, for short renders.
bool RenderToMemory(const RenderOptions& options, Rendered* result, std::string* error);

// The whole plain render: the WAV file written as it renders, a progress
// line on a terminal, and, if asked, the event log. Returns the exit status
// and prints any error on stderr.
int RenderFile(const RenderOptions& options);

}  // namespace ritmello::tools
