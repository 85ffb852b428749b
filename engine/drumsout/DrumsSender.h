// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drums as MIDI out: what the drum channel plays, for a drum module, a
// sampler or a studio program to play with its own sounds. While the sound
// is on JACK the output's own port "Ritmello:drums_out" carries them, each
// message written inside the JACK cycle at its exact frame. Otherwise a
// thread of its own sends them through an ALSA sequencer port "drums out"
// of the client "Ritmello drums" (others may connect to it, and it connects
// itself to the chosen ports), each when the output clock reaches its
// frame. The internal drums can be muted meanwhile.
//
// Ports are named as the MIDI clock names them: "ALSA: <port>" (without the
// sequencer's numbers) or "JACK: <client:port>". The settings live in the
// program's settings file under `drumsout.`.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ritmello::library {
class ProgramSettings;
}

namespace ritmello::drumsout {

inline constexpr int kDefaultChannel = 10;

struct DrumsOutSettings {
  bool on = false;
  int channel = kDefaultChannel;  // 1..16
  bool mute = false;              // the internal drums are silent while the drums go out
  std::vector<std::string> ports;
  bool operator==(const DrumsOutSettings&) const = default;
};

// `drumsout.on`, `drumsout.channel`, `drumsout.mute`, `drumsout.ports` (the
// ports separated by " | "); a value out of range reads as its default.
// GUI thread.
DrumsOutSettings ReadDrumsOut(const library::ProgramSettings& settings);
void WriteDrumsOut(library::ProgramSettings& settings, const DrumsOutSettings& value);

struct DrumsPortInfo {
  std::string name;
  bool chosen = false;
  bool open = false;  // connected now
};

class DrumsSender {
 public:
  // Starts the sender thread (idle while the drums do not go out). GUI thread.
  explicit DrumsSender(std::string clientName = "Ritmello drums");
  ~DrumsSender();
  DrumsSender(const DrumsSender&) = delete;
  DrumsSender& operator=(const DrumsSender&) = delete;

  // Applies the settings at once: channel and mute from the next note on,
  // the ports at the sender's next look (right away). GUI thread.
  void Apply(const DrumsOutSettings& settings);
  DrumsOutSettings Applied() const;
  // Every port seen at the sender's last look (twice a second while the
  // drums go out or the list is read) with whether it is chosen and
  // connected. GUI thread.
  std::vector<DrumsPortInfo> Ports() const;
  // Messages sent through the ALSA port. Any thread.
  uint64_t Sent() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ritmello::drumsout
