// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The rate a render plays at and writes its WAV at: 44,100 Hz unless
// --rate asks for another.

#include <cstdint>

#include "engine/audio/AudioLayer.h"

namespace ritmello::tools {

inline uint32_t gRenderRate = audio::kDefaultSampleRate;

}  // namespace ritmello::tools
