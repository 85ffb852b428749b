// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Opening a JACK client without waiting on the server. jack_client_open
// blocks for as long as a server that is starting, stopping or hung takes
// to answer (seconds, or for ever); the program's window, its MIDI ports and
// its device list must not wait with it. The attempt runs on a thread of its
// own; a client that comes after its caller gave up is closed by that thread.

#include <jack/types.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace ritmello::audio {

// How long a caller that must have an answer waits for one.
inline constexpr std::chrono::milliseconds kJackOpenDeadline{2000};

class JackClientAttempt {
 public:
  // Starts opening a client of that name (never starting a server). Any
  // thread that is not a JACK thread.
  explicit JackClientAttempt(const std::string& name);
  // A client that has not been taken is closed, now or when it arrives.
  ~JackClientAttempt();
  JackClientAttempt(const JackClientAttempt&) = delete;
  JackClientAttempt& operator=(const JackClientAttempt&) = delete;

  // Waits up to `deadline` for the answer; true once there is one.
  bool Wait(std::chrono::milliseconds deadline);
  // The open client, handed over once (the caller closes it); nullptr while
  // no answer came, when no server answered, and after it was taken.
  jack_client_t* Take();
  // Without waiting: whether a server took the client (which is closed
  // then), or nothing while no answer came.
  std::optional<bool> ServerAnswered();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// Opens a client, waiting at most `deadline`; nullptr when no server
// answered in time.
jack_client_t* OpenJackClientWithin(const std::string& name, std::chrono::milliseconds deadline = kJackOpenDeadline);

}  // namespace ritmello::audio
