// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The MIDI input port of the JACK output's client and the thread that
// connects the system's MIDI outputs to it. Inside the audio module only;
// the JACK output owns one.

#include <jack/jack.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace ritmello::audio::detail {

class JackMidiPort {
 public:
  JackMidiPort() = default;
  ~JackMidiPort() { StopConnecting(); }
  JackMidiPort(const JackMidiPort&) = delete;
  JackMidiPort& operator=(const JackMidiPort&) = delete;

  // Registers "midi_in" and the port-registration callback; before the
  // client is activated. False when JACK refused the port (the sound plays
  // on without it). GUI thread.
  bool Register(jack_client_t* client);
  // After activation: connects the outputs there are now and from then on
  // each one that appears. GUI thread.
  void StartConnecting();
  // Before deactivation or closing, and when the server has gone. GUI thread.
  void StopConnecting();
  // The server has gone: nothing more is asked of the client. Any thread.
  void Forget();
  // The connections are due again (a port came or went, or the switched-off
  // ports changed). Any thread but the process thread.
  void Nudge();

  // Process thread, for the cycle whose first frame on the output clock is
  // `first`: the messages that arrived in it, onto the input queue.
  // Lock-free, no allocation.
  void Read(jack_nframes_t frames, uint64_t first);

 private:
  static void OnPortRegistration(jack_port_id_t, int, void* arg);
  void ConnectLoop();
  void ConnectAll();

  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::thread connector_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool dirty_ = false;
  bool stop_ = false;
  std::atomic<bool> counted_{false};  // in JackMidiInOpen's count
};

// Marks the connectors' work as due (the switched-off ports changed).
void WakeJackMidiConnectors();
// Wakes the input's consumer as a cycle that queued messages does. Process
// thread: one write, no lock.
void WakeJackMidiIn();

}  // namespace ritmello::audio::detail
