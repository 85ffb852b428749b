// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MIDI input on the JACK output's own client: while the sound is on JACK,
// the client "Ritmello" has a port "midi_in" beside its audio ports, read in
// the process callback, every message stamped with the output frame at
// which it arrived. The system's MIDI outputs are connected to it by name,
// a port that appears later as soon as it appears, unless switched off.
// Without a JACK output none of this exists and the MIDI input reaches
// JACK through RtMidi instead.

#include <cstdint>
#include <string>
#include <vector>

namespace ritmello::audio {

struct JackMidiMessage {
  uint64_t frame = 0;  // output frame (OutputFramesPlayed's timeline) of its arrival
  uint64_t nanos = 0;  // steady clock, at the cycle that read it
  uint8_t size = 0;
  uint8_t bytes[3] = {0, 0, 0};
};

struct JackMidiSource {
  std::string port;  // JACK's full name, "client:port"
  bool connected = false;
};

// The output's client has its MIDI input (the sound is on JACK). Any thread.
bool JackMidiInOpen();
// Ports (full JACK names) never connected to ours; kept across outputs.
// Connections follow at once. GUI thread.
void SetJackMidiInOff(const std::vector<std::string>& ports);
// The server's MIDI outputs (ours excepted) as last seen, sorted. GUI thread.
std::vector<JackMidiSource> JackMidiInSources();
// The server's MIDI inputs (ours excepted; full JACK names, sorted) as last
// seen through the output's client: where its clock port can go. Any thread.
std::vector<std::string> JackMidiTargets();
// The next channel message received, oldest first; false when none waits.
// One consumer (the GUI thread).
bool TakeJackMidiIn(JackMidiMessage* m);
// Messages lost to a full queue so far. Any thread.
uint64_t JackMidiInDropped();
// An eventfd the process callback writes to after a cycle that queued
// messages; -1 for none. Waits until no callback still uses the old one.
// GUI thread.
void SetJackMidiInWake(int fd);

}  // namespace ritmello::audio
