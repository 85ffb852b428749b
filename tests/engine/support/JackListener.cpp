// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/engine/support/JackListener.h"

#include <algorithm>
#include <cmath>

namespace ritmello::test {

// Opens a client only on a server that is already running. When that fails, client_ stays null,
// Ready() reports false, and no ports are registered.
JackListener::JackListener(const std::string& name) {
  client_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
  if (!client_) return;
  // Registers the inputs "in_1" and "in_2". ConnectFrom, FedBy and Process all index in_ the same
  // way, with 0 for in_1 and 1 for in_2.
  for (int i = 0; i < 2; ++i)
    in_[i] = jack_port_register(client_, i == 0 ? "in_1" : "in_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  // The callback is set before jack_activate, because a client takes its process callback only
  // while it is inactive.
  jack_set_process_callback(client_, &Process, this);
  jack_activate(client_);
}

JackListener::~JackListener() {
  if (client_) jack_client_close(client_);
}

std::vector<std::string> JackListener::OutputPorts(const std::string& prefix) const {
  std::vector<std::string> out;
  // Asks the server for every audio output port and then keeps those matching the prefix. For
  // example, the prefix "alpha:" keeps "alpha:out_1" but drops "beta:out_1".
  const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
  for (const char** p = ports; p && *p; ++p) {
    if (std::string(*p).compare(0, prefix.size(), prefix) == 0) out.emplace_back(*p);
  }
  if (ports) jack_free(ports);
  return out;
}

bool JackListener::ConnectFrom(const std::vector<std::string>& sources) {
  // Only the first two sources are used: source 0 goes to in_1 and source 1 to in_2. It stops at
  // the first failure, and connections already made stay in place.
  for (size_t i = 0; i < sources.size() && i < 2; ++i)
    if (jack_connect(client_, sources[i].c_str(), jack_port_name(in_[i])) != 0) return false;
  // An empty list connects nothing and reports false.
  return !sources.empty();
}

bool JackListener::ClientExists(const std::string& name) const {
  // The uuid is only tested for presence; after freeing, just the pointer's null-ness is compared.
  char* uuid = jack_get_uuid_for_client_name(client_, name.c_str());
  if (uuid) jack_free(uuid);
  return uuid != nullptr;
}

bool JackListener::FedBy(const std::string& client) const {
  const std::string prefix = client + ":";
  for (jack_port_t* port : in_) {
    const char** from = jack_port_get_connections(port);
    bool found = false;
    // The trailing colon in the prefix keeps "alpha" from matching a port of "alphabet".
    for (const char** p = from; p && *p; ++p) found = found || std::string(*p).compare(0, prefix.size(), prefix) == 0;
    if (from) jack_free(from);
    if (found) return true;
  }
  return false;
}

// The port buffers are handed from client to client by the JACK server
// through its own process-shared semaphores, which ThreadSanitizer cannot
// see; it would take every read here for a race with the writing client.
__attribute__((no_sanitize("thread"))) int JackListener::Process(jack_nframes_t frames, void* arg) {
  auto* self = static_cast<JackListener*>(arg);
  // Starting from the stored value makes the peak a running maximum over every cycle since the
  // last ResetPeak, shared by both inputs.
  float peak = self->peak_.load(std::memory_order_relaxed);
  for (jack_port_t* port : self->in_) {
    const auto* buf = static_cast<const float*>(jack_port_get_buffer(port, frames));
    // Takes the absolute value, so a sample of -0.8 counts as 0.8.
    for (jack_nframes_t i = 0; i < frames; ++i) peak = std::max(peak, std::fabs(buf[i]));
  }
  self->peak_.store(peak, std::memory_order_relaxed);
  return 0;
}

}  // namespace ritmello::test
