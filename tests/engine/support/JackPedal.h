// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A foot controller on the test's JACK server: a client of its own with a
// MIDI output "out", which writes each message at a chosen offset into a
// cycle and tells the JACK frame it wrote it at, and a MIDI input "in" (a
// clock follower's port, for the clock out to find).
#include <jack/jack.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace ritmello::test {

class JackPedal {
 public:
  explicit JackPedal(const std::string& name = "pedal");
  ~JackPedal();
  JackPedal(const JackPedal&) = delete;
  JackPedal& operator=(const JackPedal&) = delete;

  bool Ready() const { return client_ != nullptr; }
  // Writes a message of up to three bytes at `offset` frames into the next
  // cycle and waits (up to 2 s) until it went out: its JACK frame time, or
  // 0 when it did not.
  uint64_t Send(std::vector<uint8_t> bytes, uint32_t offset);
  // Our output feeds `port` ("client:port").
  bool Feeds(const std::string& port) const;
  // Ports connected to our input.
  std::vector<std::string> InputFrom() const;
  // Every port of the server, with the client it belongs to first.
  std::vector<std::string> AllPorts() const;
  // A client of that name, with or without ports.
  bool ClientExists(const std::string& name) const;

 private:
  static int Process(jack_nframes_t frames, void* arg);

  jack_client_t* client_ = nullptr;
  jack_port_t* out_ = nullptr;
  jack_port_t* in_ = nullptr;
  // One message at a time, handed over through `armed`.
  std::array<uint8_t, 3> bytes_{};
  uint32_t size_ = 0;
  uint32_t offset_ = 0;
  std::atomic<bool> armed_{false};
  std::atomic<uint64_t> sentAt_{0};
};

}  // namespace ritmello::test
