// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MIDI clock out on the system's MIDI ports (ALSA sequencer and JACK through
// RtMidi): a thread of its own takes the clock messages the mixer produced
// (audio::ClockPeek) and sends each one when the output clock reaches its
// frame, so the clock follows the drums as they are heard and never runs on
// a free timer. It never blocks the mixer: a full queue loses points, it
// never waits. A chosen port that disappears is closed (the clock stops for
// it, playback goes on) and opened again when it comes back.
//
// Ports are named as the MIDI inputs name them: "ALSA: <port>" (without the
// sequencer's numbers) or "JACK: <client:port>". The choice lives in the
// program's settings file under `midiclock.` (ReadClockPorts).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ritmello::library {
class ProgramSettings;
}

namespace ritmello::clock {

struct ClockPortInfo {
  std::string name;
  bool chosen = false;
  bool open = false;
};

class ClockSender {
 public:
  // Starts the sender thread (idle until ports are chosen). GUI thread.
  explicit ClockSender(std::string clientName = "Ritmello");
  ~ClockSender();
  ClockSender(const ClockSender&) = delete;
  ClockSender& operator=(const ClockSender&) = delete;

  // The ports to send to, by name; the sender opens them at once (those that
  // exist) and watches for the others. GUI thread.
  void SetPorts(std::vector<std::string> names);
  // Every port seen at the sender's last look (twice a second while the list
  // is read or ports are chosen; a first read asks for a look at once) with
  // whether it is chosen and open. GUI thread.
  std::vector<ClockPortInfo> Ports() const;
  // Messages sent to at least one port, and clock points lost on the way
  // (a full queue). Any thread.
  uint64_t Sent() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// `midiclock.ports`: the chosen ports, separated by " | ". GUI thread.
std::vector<std::string> ReadClockPorts(const library::ProgramSettings& settings);
void WriteClockPorts(library::ProgramSettings& settings, const std::vector<std::string>& names);

}  // namespace ritmello::clock
