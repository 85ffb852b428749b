// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/engine/support/JackPedal.h"

#include <jack/midiport.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace ritmello::test {

JackPedal::JackPedal(const std::string& name) {
  client_ = jack_client_open(name.c_str(), JackNoStartServer, nullptr);
  if (!client_) return;
  out_ = jack_port_register(client_, "out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  in_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(client_, &Process, this);
  // If either port or the activation fails, the client is closed and client_ is set back to null.
  // Ready() is then false, and methods that check client_ return nothing.
  if (!out_ || !in_ || jack_activate(client_) != 0) {
    jack_client_close(client_);
    client_ = nullptr;
  }
}

JackPedal::~JackPedal() {
  if (client_) jack_client_close(client_);
}

uint64_t JackPedal::Send(std::vector<uint8_t> bytes, uint32_t offset) {
  // Only 1 to 3 bytes fit in bytes_. Other sizes, or no client, return 0, just as an unsent
  // message does.
  if (!client_ || bytes.empty() || bytes.size() > 3) return 0;
  // bytes_, size_ and offset_ are written before the release store of armed_. Process, after its
  // acquire load sees true, therefore reads them complete.
  std::copy(bytes.begin(), bytes.end(), bytes_.begin());
  size_ = static_cast<uint32_t>(bytes.size());
  // The offset is clamped to the last frame of a cycle. For example, with a 256-frame buffer an
  // offset of 300 becomes 255.
  offset_ = std::min<uint32_t>(offset, jack_get_buffer_size(client_) - 1);
  sentAt_.store(0);
  armed_.store(true, std::memory_order_release);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (armed_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // If Process has not cleared armed_ within 2 s, exchange clears it here and 0 is returned.
  // Otherwise sentAt_ is returned, which stays 0 when the write failed.
  return armed_.exchange(false) ? 0 : sentAt_.load();
}

bool JackPedal::Feeds(const std::string& port) const { return client_ && jack_port_connected_to(out_, port.c_str()); }

std::vector<std::string> JackPedal::InputFrom() const {
  std::vector<std::string> from;
  const char** ports = client_ ? jack_port_get_connections(in_) : nullptr;
  for (const char** p = ports; p && *p; ++p) from.emplace_back(*p);
  if (ports) jack_free(ports);
  return from;
}

std::vector<std::string> JackPedal::AllPorts() const {
  std::vector<std::string> all;
  const char** ports = client_ ? jack_get_ports(client_, nullptr, nullptr, 0) : nullptr;
  for (const char** p = ports; p && *p; ++p) all.emplace_back(*p);
  if (ports) jack_free(ports);
  return all;
}

bool JackPedal::ClientExists(const std::string& name) const {
  char* uuid = client_ ? jack_get_uuid_for_client_name(client_, name.c_str()) : nullptr;
  if (uuid) jack_free(uuid);
  return uuid != nullptr;
}

// The buffers travel between clients through the server's own semaphores,
// which ThreadSanitizer cannot see.
__attribute__((no_sanitize("thread"))) int JackPedal::Process(jack_nframes_t frames, void* arg) {
  auto* self = static_cast<JackPedal*>(arg);
  void* out = jack_port_get_buffer(self->out_, frames);
  // The buffer is cleared every cycle, so a message shows up in one cycle only.
  jack_midi_clear_buffer(out);
  if (self->armed_.load(std::memory_order_acquire)) {
    // The frame time is the cycle's first frame plus the offset. For example, a cycle starting at
    // frame 10240 with offset 100 gives 10340.
    if (jack_midi_event_write(out, self->offset_, self->bytes_.data(), self->size_) == 0)
      self->sentAt_.store(jack_last_frame_time(self->client_) + self->offset_);
    // armed_ is cleared even when the write fails, so Send stops waiting at once.
    self->armed_.store(false, std::memory_order_release);
  }
  return 0;
}

}  // namespace ritmello::test
