// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Ports of this program's own clients (the audio output's JACK client, the
// MIDI input, the clock sender): the clock out must not be offered its own
// inputs, nor the MIDI input our own clock. Header only, any thread.

#include <string>
#include <string_view>

namespace ritmello::midi {

// `raw` is a port name as RtMidi lists it ("client:port" on JACK,
// "client:port 130:0" on ALSA); `client` our client name ("Ritmello").
// JACK and ALSA number a second client of the same name "Ritmello-01".
inline bool IsOwnPort(std::string_view raw, std::string_view client) {
  const std::string_view owner = raw.substr(0, raw.find(':'));
  if (owner.substr(0, client.size()) != client) return false;
  const std::string_view rest = owner.substr(client.size());
  return rest.empty() || rest[0] == '-' || rest[0] == ' ';
}

}  // namespace ritmello::midi
