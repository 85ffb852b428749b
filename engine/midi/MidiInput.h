// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The system's MIDI inputs: every output port of the ALSA sequencer and of a
// running JACK server is an input of ours, unless the user switched it off.
// While the sound is on JACK, the JACK ports are connected to the output's
// own client (its "midi_in", as soon as each appears) and every message
// carries its output frame; otherwise RtMidi opens them, as it opens the
// ALSA ports, at the next Refresh. Ports that went away are closed. Each
// RtMidi port parses on its own thread into its own MidiInbox; the GUI
// thread drains them all.
//
// GUI thread only, except where a brief says otherwise.

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/midi/MidiInbox.h"

namespace ritmello::midi {

struct MidiPortInfo {
  std::string name;  // "ALSA: <port>" or "JACK: <client:port>", without ALSA's numbers
  bool open = false;
};

class MidiInput {
 public:
  explicit MidiInput(MidiWake& wake, std::string clientName = "Ritmello");
  ~MidiInput();
  MidiInput(const MidiInput&) = delete;
  MidiInput& operator=(const MidiInput&) = delete;

  // Re-reads the port lists, opens new enabled ports and closes the ones that
  // went away or were switched off. True when the list of ports, or which of
  // them are open, changed. Never waits on a JACK server.
  bool Refresh();
  // Every port seen at the last Refresh, sorted by name, and any port still
  // open that was not.
  std::vector<MidiPortInfo> Ports() const;

  // Ports by name that are not opened. Takes effect at the next Refresh.
  void SetDisabledPorts(std::set<std::string> names) { disabled_ = std::move(names); }
  const std::set<std::string>& DisabledPorts() const { return disabled_; }

  // Passes every message waiting in the open ports' inboxes to sink.
  void Drain(const std::function<void(const ReceivedMessage&)>& sink);
  // Messages lost to full inboxes, over all ports ever open. Any thread.
  uint64_t Dropped() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::set<std::string> disabled_;
};

}  // namespace ritmello::midi
