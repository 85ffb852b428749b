// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The output device that plays on the test's JACK server ("JACK: system" in
// the device list), or -1. Header only: the caller links the audio layer.
// GUI (test) thread.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/audio/Devices.h"

namespace ritmello::test {

inline int32_t JackOutputDevice() {
  const std::vector<std::string> names = audio::DeviceNames();
  for (size_t i = 2; i < names.size(); ++i)
    if (names[i] == "JACK: system") return static_cast<int32_t>(i);
  return -1;
}

}  // namespace ritmello::test
