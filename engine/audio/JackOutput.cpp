// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/audio/JackOutput.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>

#include "engine/audio/ClockFeed.h"
#include "engine/audio/DrumFeed.h"
#include "engine/audio/JackClientOpen.h"
#include "engine/audio/JackMidiPort.h"
#include "engine/audio/Layer.h"
#include "engine/audio/TransportFeed.h"

namespace ritmello::audio::detail {
namespace {

// libjack reports every failed attempt to reach a server on stderr; not
// finding one is an ordinary answer here, and the MIDI ports and the clock
// out look for a server twice a second. Set once for the whole process,
// before any client (ours, PortAudio's or RtMidi's) is opened.
void Quiet(const char*) {}
[[maybe_unused]] const bool kJackQuiet = [] {
  jack_set_error_function(Quiet);
  jack_set_info_function(Quiet);
  return true;
}();

class JackDevice;
// Our open JACK devices. GUI thread.
std::vector<JackDevice*> openDevices;

// The attempt a server has not answered yet. GUI thread.
std::unique_ptr<JackClientAttempt> unanswered;

// A server that is starting, stopping or hung (libjack then waits for ever)
// holds the caller no longer than the deadline, and only once: while it
// holds that attempt, later calls return at once, with `hung` set.
jack_client_t* OpenClient(bool* hung = nullptr) {
  CloseDeadJackClients();
  jack_set_error_function(Quiet);
  jack_set_info_function(Quiet);
  const bool first = !unanswered;
  if (first) unanswered = std::make_unique<JackClientAttempt>(kJackClientName);
  if (!unanswered->Wait(first ? kJackOpenDeadline : std::chrono::milliseconds(0))) {
    if (hung) *hung = true;
    return nullptr;
  }
  jack_client_t* client = unanswered->Take();
  unanswered.reset();
  return client;
}

std::string ClientOf(const std::string& port) { return port.substr(0, port.find(':')); }

// Audio input ports of every client, in the server's order.
std::vector<std::string> InputPorts(jack_client_t* client) {
  std::vector<std::string> out;
  const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
  for (const char** p = ports; p && *p; ++p) out.emplace_back(*p);
  if (ports) jack_free(ports);
  return out;
}

class JackDevice : public DeviceOutput, public TransportDevice {
 public:
  JackDevice(jack_client_t* client, std::string target, DeviceReader reader)
      : client_(client),
        target_(std::move(target)),
        reader_(reader),
        scratch_(2 * kChunkFrames),
        monitorScratch_(2 * kChunkFrames),
        rate_(jack_get_sample_rate(client)) {
    openDevices.push_back(this);
  }
  ~JackDevice() override {
    openDevices.erase(std::find(openDevices.begin(), openDevices.end(), this));
    Stop();
    // A client whose server has gone, not closed before another client was
    // asked for (the MIDI ports look for a server on their own), is left as
    // it is: closing it then crashes inside libjack.
    if (client_ && !gone_.load()) jack_client_close(client_);
  }

  // A client whose server has gone is closed before libjack is asked for
  // another: once a new client fails to open, closing the dead one crashes
  // inside libjack.
  void CloseIfGone() {
    std::lock_guard lock(clientMutex_);
    if (!client_ || !gone_.load()) return;
    midiIn_.StopConnecting();
    jack_client_close(client_);
    client_ = nullptr;
    active_ = false;
  }

  bool Prepare(std::string* why) {
    for (int i = 0; i < 2; ++i) {
      out_[i] = jack_port_register(client_, i == 0 ? "out_1" : "out_2", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
      if (!out_[i]) return *why = "JACK refused our output ports", false;
    }
    // The monitor: a second pair for in-ear monitors. Without it the main
    // output still plays.
    for (int i = 0; i < 2; ++i) {
      monitor_[i] = jack_port_register(client_, i == 0 ? "monitor_1" : "monitor_2", JACK_DEFAULT_AUDIO_TYPE,
                                       JackPortIsOutput, 0);
    }
    if (!monitor_[0] || !monitor_[1]) {
      for (jack_port_t*& port : monitor_) {
        if (port) jack_port_unregister(client_, port);
        port = nullptr;
      }
    }
    // The MIDI clock leaves through a port of this client, so each message
    // sits at its exact frame in the cycle that plays it. Without it the
    // sound still plays.
    clock_ = jack_port_register(client_, "clock_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    // The drums as MIDI, for a drum module or a studio program on the server.
    drums_ = jack_port_register(client_, "drums_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    // Pedals and controllers come in on this client too, read in its cycle.
    midiIn_.Register(client_);
    jack_set_process_callback(client_, &Process, this);
    jack_set_xrun_callback(client_, &Xrun, this);
    jack_set_sample_rate_callback(client_, &RateChanged, this);
    jack_on_info_shutdown(client_, &Shutdown, this);
    return true;
  }

  bool Start() override {
    if (active_) return true;
    if (!client_ || gone_.load() || jack_activate(client_) != 0) return false;
    active_ = true;
    SetTransportDevice(this);
    ApplyTransport();
    // The target's first two inputs, and its next two to the monitor where
    // it has them; a patchbay may connect more.
    const std::string prefix = target_ + ":";
    int connected = 0;
    for (const std::string& port : InputPorts(client_)) {
      if (connected == 4 || (connected == 2 && !monitor_[0])) break;
      if (port.compare(0, prefix.size(), prefix) != 0) continue;
      jack_port_t* ours = connected < 2 ? out_[connected] : monitor_[connected - 2];
      jack_connect(client_, jack_port_name(ours), port.c_str());
      ++connected;
    }
    midiIn_.StartConnecting();
    return true;
  }

  void Stop() override {
    ClearTransportDevice(this);
    if (timebase_ && active_ && !gone_.load()) jack_release_timebase(client_);
    timebase_ = false;
    midiIn_.StopConnecting();
    if (active_ && !gone_.load()) jack_deactivate(client_);
    active_ = false;
  }

  uint32_t PeriodFrames() const override { return client_ && !gone_.load() ? jack_get_buffer_size(client_) : 0; }
  uint32_t SampleRate() const override { return rate_; }

  std::string Problem() const override {
    if (gone_.load()) return "The JACK server stopped";
    const uint32_t now = serverRate_.load();
    if (now != 0 && now != rate_) return "The JACK server changed its rate to " + std::to_string(now) + " Hz";
    return {};
  }

  bool HasClockPort() const override { return clock_ && active_ && !gone_.load(); }

  std::string MonitorPlace() const override {
    if (!monitor_[0] || !client_ || gone_.load()) return {};
    return std::string("JACK: ") + jack_get_client_name(client_) + ":monitor_1/2";
  }

  std::vector<std::string> ConnectClock(const std::vector<std::string>& ports) override {
    std::lock_guard lock(clientMutex_);  // a dead client may be closed meanwhile
    if (!HasClockPort()) return {};
    return ConnectMidiOut(clock_, &clockTargets_, ports);
  }

  bool HasDrumsPort() const override { return drums_ && active_ && !gone_.load(); }

  std::vector<std::string> ConnectDrums(const std::vector<std::string>& ports) override {
    std::lock_guard lock(clientMutex_);
    if (!HasDrumsPort()) return {};
    return ConnectMidiOut(drums_, &drumsTargets_, ports);
  }

  // The transport settings changed, or the client became active. GUI thread.
  void ApplyTransport() override {
    std::lock_guard lock(clientMutex_);
    if (!client_ || !active_ || gone_.load()) return;
    const bool master = TransportMaster();
    if (master && !timebase_) {
      timebase_ = jack_set_timebase_callback(client_, 0, &Timebase, this) == 0;
    } else if (!master && timebase_) {
      jack_release_timebase(client_);
      timebase_ = false;
    }
  }

  // START rolls the transport from frame 0, STOP stops it; a follower of
  // our own transport does not take these for another master's. GUI thread.
  void Roll(bool rolling) override {
    std::lock_guard lock(clientMutex_);
    if (!client_ || !active_ || gone_.load()) return;
    expected_.store(rolling ? kExpectRolling : kExpectStopped);
    if (rolling) {
      jack_transport_locate(client_, 0);
      jack_transport_start(client_);
    } else {
      jack_transport_stop(client_);
    }
  }

 private:
  static constexpr uint32_t kChunkFrames = 4096;
  enum : int { kExpectNothing, kExpectRolling, kExpectStopped };

  // Connects our MIDI output `port` to the listed JACK MIDI inputs and
  // disconnects it from those it connected earlier (`targets`) and are no
  // longer listed; the listed ports now connected. Under clientMutex_.
  std::vector<std::string> ConnectMidiOut(jack_port_t* port, std::vector<std::string>* targets,
                                          const std::vector<std::string>& ports) {
    std::vector<std::string> now;
    const char* ours = jack_port_name(port);
    for (auto it = targets->begin(); it != targets->end();) {
      if (std::find(ports.begin(), ports.end(), *it) == ports.end()) {
        jack_disconnect(client_, ours, it->c_str());
        it = targets->erase(it);
      } else {
        ++it;
      }
    }
    for (const std::string& name : ports) {
      jack_port_t* target = jack_port_by_name(client_, name.c_str());
      if (!target || !(jack_port_flags(target) & JackPortIsInput) ||
          std::string(jack_port_type(target)) != JACK_DEFAULT_MIDI_TYPE)
        continue;
      if (!jack_port_connected_to(port, name.c_str()) && jack_connect(client_, ours, name.c_str()) != 0) continue;
      if (std::find(targets->begin(), targets->end(), name) == targets->end()) targets->push_back(name);
      now.push_back(name);
    }
    return now;
  }

  // JACK's process thread: our interleaved frames into the two ports.
  static int Process(jack_nframes_t frames, void* arg) {
    auto* self = static_cast<JackDevice*>(arg);
    auto* left = static_cast<float*>(jack_port_get_buffer(self->out_[0], frames));
    auto* right = static_cast<float*>(jack_port_get_buffer(self->out_[1], frames));
    float* monitorLeft = nullptr;
    float* monitorRight = nullptr;
    if (self->monitor_[0]) {
      monitorLeft = static_cast<float*>(jack_port_get_buffer(self->monitor_[0], frames));
      monitorRight = static_cast<float*>(jack_port_get_buffer(self->monitor_[1], frames));
    }
    const uint64_t first = Layer().framesPlayed.load(std::memory_order_relaxed);
    self->midiIn_.Read(frames, first);
    for (jack_nframes_t done = 0; done < frames;) {
      const uint32_t n = std::min<uint32_t>(frames - done, kChunkFrames);
      float* s = self->scratch_.data();
      float* m = monitorLeft ? self->monitorScratch_.data() : nullptr;
      self->reader_(s, m, n);
      for (uint32_t i = 0; i < n; ++i) {
        left[done + i] = s[2 * i];
        right[done + i] = s[2 * i + 1];
      }
      if (m) {
        for (uint32_t i = 0; i < n; ++i) {
          monitorLeft[done + i] = m[2 * i];
          monitorRight[done + i] = m[2 * i + 1];
        }
      }
      done += n;
    }
    if (self->clock_) {
      void* midi = jack_port_get_buffer(self->clock_, frames);
      jack_midi_clear_buffer(midi);
      const uint32_t n = TakeDeviceClock(first, frames, self->events_.data(), self->events_.size());
      for (uint32_t i = 0; i < n; ++i) {
        const DeviceClockEvent& e = self->events_[i];
        jack_midi_event_write(midi, e.offset, e.bytes, e.size);
      }
    }
    if (self->drums_) {
      void* midi = jack_port_get_buffer(self->drums_, frames);
      jack_midi_clear_buffer(midi);
      const uint32_t n = TakeDeviceDrums(first, frames, self->drumEvents_.data());
      for (uint32_t i = 0; i < n; ++i) {
        const DrumMessage& m = self->drumEvents_[i];
        jack_midi_event_write(midi, static_cast<jack_nframes_t>(m.frame - first), m.bytes, m.size);
      }
    }
    self->heardNext_ = first + frames;
    self->Follow(first);
    return 0;
  }

  // Process thread: a start or stop of the transport that we did not ask
  // for goes to the GUI as a pedal's press does.
  void Follow(uint64_t first) {
    if (!TransportFollow()) {
      followPrimed_ = false;
      return;
    }
    const bool rolling = jack_transport_query(client_, nullptr) == JackTransportRolling;
    if (!followPrimed_) {
      // What rolls or stands when following begins is no change.
      followPrimed_ = true;
      wasRolling_ = rolling;
      expected_.store(kExpectNothing);
      return;
    }
    if (rolling == wasRolling_) return;
    wasRolling_ = rolling;
    if (expected_.exchange(kExpectNothing) == (rolling ? kExpectRolling : kExpectStopped)) return;
    PushTransportChange(TransportChange{rolling, first});
    WakeJackMidiIn();
  }

  // Process thread, after every process callback: the position for the
  // next cycle, whose first frame is the one we have just played after.
  static void Timebase(jack_transport_state_t, jack_nframes_t, jack_position_t* pos, int, void* arg) {
    auto* self = static_cast<JackDevice*>(arg);
    LayerState& l = Layer();
    l.deviceCycle.fetch_add(1);  // streams are looked at inside a cycle only
    const TransportPosition p = TransportPositionAt(self->heardNext_);
    l.deviceCycle.fetch_add(1);
    pos->valid = JackPositionBBT;
    pos->bar = p.bar;
    pos->beat = p.beat;
    pos->tick = p.tick;
    pos->bar_start_tick = p.barStartTick;
    pos->beats_per_bar = static_cast<float>(p.beatsPerBar);
    pos->beat_type = static_cast<float>(p.beatType);
    pos->ticks_per_beat = p.ticksPerBeat;
    pos->beats_per_minute = p.beatsPerMinute;
  }

  static void Shutdown(jack_status_t, const char*, void* arg) {
    auto* self = static_cast<JackDevice*>(arg);
    self->gone_.store(true);
    self->midiIn_.Forget();
  }

  // The server missed a cycle: what should have been heard then was not.
  static int Xrun(void*) {
    CountUnderrun();
    return 0;
  }

  // Everything counts in frames of the rate the output opened at: a server
  // that changes its rate needs the output opened again (the output keeper
  // does it when it sees the problem).
  static int RateChanged(jack_nframes_t rate, void* arg) {
    static_cast<JackDevice*>(arg)->serverRate_.store(rate);
    return 0;
  }

  jack_client_t* client_;
  std::string target_;
  DeviceReader reader_;
  std::vector<float> scratch_;
  std::vector<float> monitorScratch_;
  jack_port_t* out_[2] = {nullptr, nullptr};
  jack_port_t* monitor_[2] = {nullptr, nullptr};
  jack_port_t* clock_ = nullptr;
  std::array<DeviceClockEvent, 256> events_{};
  jack_port_t* drums_ = nullptr;
  std::array<DrumMessage, kDrumsTakeMax> drumEvents_{};
  std::vector<std::string> drumsTargets_;  // connections we made; under the layer's lock
  JackMidiPort midiIn_;
  std::vector<std::string> clockTargets_;  // connections we made; under the layer's lock
  std::mutex clientMutex_;                 // client_ against CloseIfGone
  std::atomic<bool> active_{false};
  std::atomic<bool> gone_{false};
  const uint32_t rate_;
  std::atomic<uint32_t> serverRate_{0};
  // Transport: the output frame the next cycle plays first, whether we are
  // the timebase master, and the follower's view (process thread).
  uint64_t heardNext_ = 0;
  bool timebase_ = false;  // GUI thread
  bool followPrimed_ = false;
  bool wasRolling_ = false;
  std::atomic<int> expected_{kExpectNothing};
};

}  // namespace

bool JackServerHangs() {
  bool hung = false;
  if (jack_client_t* client = OpenClient(&hung)) jack_client_close(client);
  return hung;
}

void CloseDeadJackClients() {
  for (JackDevice* dev : openDevices) dev->CloseIfGone();
}

std::vector<std::string> JackTargets() {
  std::vector<std::string> targets;
  jack_client_t* client = OpenClient();
  if (!client) return targets;
  const std::string self = jack_get_client_name(client);
  std::vector<std::pair<std::string, int>> counts;  // client, audio inputs
  for (const std::string& port : InputPorts(client)) {
    const std::string owner = ClientOf(port);
    auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == owner; });
    if (it == counts.end())
      counts.emplace_back(owner, 1);
    else
      ++it->second;
  }
  jack_client_close(client);
  const std::string ours = kJackClientName;
  for (const auto& [owner, inputs] : counts) {
    // Our own clients, this one and an open output, are no place to play to.
    const bool isOurs = owner == self || owner == ours || owner.compare(0, ours.size() + 1, ours + "-") == 0;
    if (inputs >= 2 && !isOurs) targets.push_back(owner);
  }
  return targets;
}

std::unique_ptr<DeviceOutput> OpenJack(const std::string& target, DeviceReader reader, std::string* why) {
  bool hung = false;
  jack_client_t* client = OpenClient(&hung);
  if (!client) return *why = hung ? "The JACK server does not answer" : "No JACK server is running", nullptr;
  auto dev = std::make_unique<JackDevice>(client, target, reader);
  if (!dev->Prepare(why)) return nullptr;
  return dev;
}

}  // namespace ritmello::audio::detail
