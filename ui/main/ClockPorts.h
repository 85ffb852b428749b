// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the MIDI page needs of the MIDI clock sender: the ports it sees and the
// choice of ports to send to. The program hands the page its sender through
// ClockSenderPorts; tests hand it a fake.
//
// GUI thread only.

#include <string>
#include <vector>

#include "engine/clock/ClockSender.h"

namespace ritmello::ui {

class ClockPorts {
 public:
  virtual ~ClockPorts() = default;
  // Every port seen at the sender's last look, with chosen and open.
  virtual std::vector<clock::ClockPortInfo> Ports() const = 0;
  // The ports to send to from now on.
  virtual void SetPorts(std::vector<std::string> names) = 0;
};

// The real sender, owned by whoever made it.
class ClockSenderPorts final : public ClockPorts {
 public:
  explicit ClockSenderPorts(clock::ClockSender& sender) : sender_(sender) {}
  std::vector<clock::ClockPortInfo> Ports() const override { return sender_.Ports(); }
  void SetPorts(std::vector<std::string> names) override { sender_.SetPorts(std::move(names)); }

 private:
  clock::ClockSender& sender_;
};

}  // namespace ritmello::ui
