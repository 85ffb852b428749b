// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/audio/JackMidiIn.h"

#include <jack/midiport.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "engine/audio/JackMidiPort.h"
#include "engine/audio/SpscQueue.h"
#include "engine/midi/OwnPorts.h"

namespace ritmello::audio {
namespace {

// A foot or a keyboard sends a few messages a second; the GUI drains at
// each wake. 512 holds a burst of a controller sweep.
constexpr size_t kQueueCapacity = 512;
constexpr const char* kPortName = "midi_in";

struct InputState {
  SpscQueue<JackMidiMessage> queue{kQueueCapacity};
  std::atomic<uint64_t> dropped{0};
  std::atomic<int> wakeFd{-1};
  std::atomic<int> wakeUsers{0};  // process callbacks inside Wake
  std::atomic<int> openPorts{0};
  // Control side (GUI and connector threads).
  std::mutex mutex;
  std::vector<std::string> off;
  std::vector<JackMidiSource> sources;
  std::vector<std::string> targets;
  std::vector<detail::JackMidiPort*> connectors;
};

InputState& Input() {
  static InputState state;
  return state;
}

uint64_t NowNanos() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Process thread: one write, no lock.
void Wake() {
  InputState& s = Input();
  s.wakeUsers.fetch_add(1, std::memory_order_acq_rel);
  const int fd = s.wakeFd.load(std::memory_order_acquire);
  if (fd >= 0) {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(fd, &one, sizeof one);
  }
  s.wakeUsers.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace

bool JackMidiInOpen() { return Input().openPorts.load() > 0; }

void SetJackMidiInOff(const std::vector<std::string>& ports) {
  {
    std::lock_guard lock(Input().mutex);
    Input().off = ports;
  }
  detail::WakeJackMidiConnectors();
}

std::vector<JackMidiSource> JackMidiInSources() {
  std::lock_guard lock(Input().mutex);
  return Input().sources;
}

std::vector<std::string> JackMidiTargets() {
  std::lock_guard lock(Input().mutex);
  return Input().targets;
}

bool TakeJackMidiIn(JackMidiMessage* m) { return Input().queue.Pop(m); }

uint64_t JackMidiInDropped() { return Input().dropped.load(std::memory_order_relaxed); }

void SetJackMidiInWake(int fd) {
  InputState& s = Input();
  s.wakeFd.store(fd, std::memory_order_release);
  while (s.wakeUsers.load(std::memory_order_acquire) != 0) std::this_thread::yield();
}

namespace detail {

void WakeJackMidiIn() { Wake(); }

void WakeJackMidiConnectors() {
  InputState& s = Input();
  std::lock_guard lock(s.mutex);
  for (JackMidiPort* c : s.connectors) c->Nudge();
}

bool JackMidiPort::Register(jack_client_t* client) {
  client_ = client;
  port_ = jack_port_register(client, kPortName, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  if (!port_) return false;
  jack_set_port_registration_callback(client, &JackMidiPort::OnPortRegistration, this);
  return true;
}

void JackMidiPort::StartConnecting() {
  if (!port_ || connector_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = false;
    dirty_ = true;
  }
  {
    std::lock_guard lock(Input().mutex);
    Input().connectors.push_back(this);
  }
  if (!counted_.exchange(true)) Input().openPorts.fetch_add(1);
  connector_ = std::thread([this] { ConnectLoop(); });
}

void JackMidiPort::StopConnecting() {
  if (!connector_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
  connector_.join();
  InputState& s = Input();
  std::lock_guard lock(s.mutex);
  std::erase(s.connectors, this);
  if (counted_.exchange(false)) s.openPorts.fetch_sub(1);
  s.sources.clear();
  s.targets.clear();
}

void JackMidiPort::Forget() {
  if (counted_.exchange(false)) Input().openPorts.fetch_sub(1);
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_one();
}

void JackMidiPort::Nudge() {
  {
    std::lock_guard lock(mutex_);
    dirty_ = true;
  }
  wake_.notify_one();
}

// JACK's notification thread, which must not call back into the server:
// the connector thread does the work.
void JackMidiPort::OnPortRegistration(jack_port_id_t, int, void* arg) { static_cast<JackMidiPort*>(arg)->Nudge(); }

void JackMidiPort::ConnectLoop() {
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      wake_.wait(lock, [&] { return dirty_ || stop_; });
      if (stop_) return;
      dirty_ = false;
    }
    ConnectAll();
  }
}

// Every MIDI output of the server that is not ours and not switched off is
// connected; a switched-off one we connected is let go. A connection made or
// removed in a patchbay stands until the next port comes or goes. The MIDI
// inputs are noted for the clock out.
void JackMidiPort::ConnectAll() {
  std::vector<std::string> off;
  {
    std::lock_guard lock(Input().mutex);
    off = Input().off;
  }
  const std::string self = jack_get_client_name(client_);
  const std::string ours = jack_port_name(port_);
  std::vector<JackMidiSource> seen;
  const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  for (const char** p = ports; p && *p; ++p) {
    const std::string name = *p;
    const std::string owner = name.substr(0, name.find(':'));
    if (owner == self || midi::IsOwnPort(name, "Ritmello")) continue;
    const bool wanted = std::find(off.begin(), off.end(), name) == off.end();
    bool connected = jack_port_connected_to(port_, name.c_str());
    if (wanted && !connected) connected = jack_connect(client_, name.c_str(), ours.c_str()) == 0;
    if (!wanted && connected) connected = jack_disconnect(client_, name.c_str(), ours.c_str()) != 0;
    seen.push_back({name, connected});
  }
  if (ports) jack_free(ports);
  std::sort(seen.begin(), seen.end(), [](const auto& a, const auto& b) { return a.port < b.port; });
  std::vector<std::string> targets;
  const char** inputs = jack_get_ports(client_, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
  for (const char** p = inputs; p && *p; ++p) {
    const std::string owner = std::string(*p).substr(0, std::string(*p).find(':'));
    if (owner != self && !midi::IsOwnPort(*p, "Ritmello")) targets.emplace_back(*p);
  }
  if (inputs) jack_free(inputs);
  std::sort(targets.begin(), targets.end());
  std::lock_guard lock(Input().mutex);
  Input().sources = std::move(seen);
  Input().targets = std::move(targets);
}

// The port's buffer is written by the sending client and handed over by
// the JACK server through its own process-shared semaphores, which
// ThreadSanitizer cannot see; a sender in this process (a test's pedal)
// would read as a race.
__attribute__((no_sanitize("thread"))) void JackMidiPort::Read(jack_nframes_t frames, uint64_t first) {
  if (!port_) return;
  InputState& s = Input();
  void* buffer = jack_port_get_buffer(port_, frames);
  const uint32_t count = jack_midi_get_event_count(buffer);
  if (count == 0) return;
  const uint64_t nanos = NowNanos();
  bool queued = false;
  for (uint32_t i = 0; i < count; ++i) {
    jack_midi_event_t e;
    if (jack_midi_event_get(&e, buffer, i) != 0) continue;
    // Channel messages only: a master's clock, SysEx and the like press
    // nothing and would crowd the queue.
    if (e.size == 0 || e.size > 3 || e.buffer[0] < 0x80 || e.buffer[0] >= 0xF0) continue;
    JackMidiMessage m;
    m.frame = first + e.time;
    m.nanos = nanos;
    m.size = static_cast<uint8_t>(e.size);
    std::copy(e.buffer, e.buffer + e.size, m.bytes);
    if (s.queue.Push(m)) {
      queued = true;
    } else {
      s.dropped.fetch_add(1, std::memory_order_relaxed);
    }
  }
  if (queued) Wake();
}

}  // namespace detail
}  // namespace ritmello::audio
