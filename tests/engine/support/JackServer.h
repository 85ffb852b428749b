// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A JACK server of the test's own: `jackd --no-realtime -d dummy` under a
// server name nobody else uses, so the tests never touch a musician's running
// server. JACK_DEFAULT_SERVER is set for the whole process while it runs, so
// PortAudio, RtMidi and libjack clients created afterwards all land on it.
//
//   JackServer jack;
//   if (!jack.Running()) GTEST_SKIP() << jack.Why();
#include <sys/types.h>

#include <cstdint>
#include <string>

namespace ritmello::test {

class JackServer {
 public:
  // Starts the server and waits (up to 10 s) until a client can connect.
  // `realtime`: the server and its clients' process threads run with
  // real-time priority, as on a stage machine (benchmarks; where the right
  // to it is missing jackd falls back to normal priority).
  explicit JackServer(uint32_t sampleRate = 44100, uint32_t period = 256, bool realtime = false);
  ~JackServer();
  JackServer(const JackServer&) = delete;
  JackServer& operator=(const JackServer&) = delete;

  bool Running() const { return pid_ > 0; }
  // Why the server is not running, for a test's skip message.
  const std::string& Why() const { return why_; }
  const std::string& Name() const { return name_; }

  // Kills the server now (a server that vanishes under a running program).
  void Kill();
  // Stops the server's process without ending it (SIGSTOP): a server that
  // does not answer, on which libjack waits for ever. Resume lets it go on.
  void Pause();
  void Resume();
  // Starts it again after Kill, under the same name and with the same
  // settings (a server that comes back); false with Why() when it fails.
  bool Restart();

 private:
  void Start();

  uint32_t sampleRate_;
  uint32_t period_;
  bool realtime_;
  pid_t pid_ = -1;
  std::string name_;
  std::string why_;
  std::string previousDefault_;
  bool hadPreviousDefault_ = false;
};

}  // namespace ritmello::test
