// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Outputs on a JACK server (or PipeWire's JACK), driven through libjack
// itself: our client is "Ritmello" (JACK makes it "Ritmello-01", ... for a
// second running copy), it exists only while the output is open, and a
// server that goes away under it can be left and another device opened.
// PortAudio's own JACK streams cannot be closed once the server has died.
// Inside the audio module only.

#include <memory>
#include <string>
#include <vector>

#include "engine/audio/Devices.h"

namespace ritmello::audio::detail {

inline constexpr const char* kJackClientName = "Ritmello";

// JACK clients that take stereo sound (at least two audio inputs), in the
// server's order, our own excepted; empty when no server runs. GUI thread.
std::vector<std::string> JackTargets();

// Closes the clients of our open outputs whose server has gone; run before
// anything else asks libjack for a client (PortAudio included). GUI thread.
void CloseDeadJackClients();

// A JACK server runs but has not answered within the deadline (stopped,
// hung, or still starting); libjack would wait for it for ever. GUI thread.
bool JackServerHangs();

// Opens a client whose two outputs are connected, when it starts, to the
// first two audio inputs of `target`. It plays at the server's rate. nullptr
// on failure, with `why` set. GUI thread.
std::unique_ptr<DeviceOutput> OpenJack(const std::string& target, DeviceReader reader, std::string* why);

}  // namespace ritmello::audio::detail
