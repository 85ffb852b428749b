// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A JACK client of the test's own with two audio inputs: connect other
// clients' outputs to it and read the loudest sample that reached it. Also
// looks at the server's clients and ports.
#include <jack/jack.h>

#include <atomic>
#include <string>
#include <vector>

namespace ritmello::test {

class JackListener {
 public:
  // A client of that name ("alpha", "beta": outputs a program may choose).
  explicit JackListener(const std::string& name = "listener");
  ~JackListener();
  JackListener(const JackListener&) = delete;
  JackListener& operator=(const JackListener&) = delete;

  bool Ready() const { return client_ != nullptr; }
  // Audio output ports whose full name starts with `prefix`.
  std::vector<std::string> OutputPorts(const std::string& prefix) const;
  // Connects the first two ports to our inputs; false when any fails.
  bool ConnectFrom(const std::vector<std::string>& sources);
  // A client of that name, with or without ports.
  bool ClientExists(const std::string& name) const;
  // Our inputs are connected from a port of `client`.
  bool FedBy(const std::string& client) const;
  float Peak() const { return peak_.load(); }
  void ResetPeak() { peak_.store(0.0f); }

 private:
  static int Process(jack_nframes_t frames, void* arg);

  jack_client_t* client_ = nullptr;
  jack_port_t* in_[2] = {nullptr, nullptr};
  std::atomic<float> peak_{0.0f};
};

}  // namespace ritmello::test
