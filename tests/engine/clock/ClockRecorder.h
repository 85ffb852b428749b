// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A JACK client of the test's own that follows our clock: a MIDI input that
// records every clock message with its JACK frame time, and an audio input
// fed by every audio output but the system's, which notes the frame of every
// onset (a sound after at least 100 ms of silence).
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace ritmello::test {

struct ClockEvent {
  uint8_t status;
  uint64_t frame;     // JACK frame time
  uint16_t data = 0;  // Song Position Pointer: its 14-bit value
};

class ClockRecorder {
 public:
  ClockRecorder() : events_(1 << 16), onsets_(1 << 14) {}
  ~ClockRecorder() { Close(); }
  // The follower goes away (its ports with it); what it recorded stays.
  void Close() {
    if (client_) jack_client_close(client_);
    client_ = nullptr;
  }

  bool Open() {
    client_ = jack_client_open("clockrec", JackNoStartServer, nullptr);
    if (!client_) return false;
    midi_ = jack_port_register(client_, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    audio_ = jack_port_register(client_, "audio_in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &Process, this);
    jack_set_xrun_callback(client_, &Xrun, this);
    return midi_ && audio_ && jack_activate(client_) == 0;
  }
  // Connects every audio output except the system's to our audio input.
  int ConnectSound() {
    int n = 0;
    const char** ports = jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
    for (int i = 0; ports && ports[i]; ++i) {
      if (std::string(ports[i]).rfind("system:", 0) == 0) continue;
      if (jack_connect(client_, ports[i], jack_port_name(audio_)) == 0) ++n;
    }
    if (ports) jack_free(ports);
    return n;
  }
  uint64_t Now() const { return jack_frame_time(client_); }
  // Cycles the server reported as missed by some client (ours included),
  // and the JACK frame of each report.
  uint32_t Xruns() const { return xruns_.load(); }
  std::vector<uint64_t> XrunFrames() const {
    const size_t n = std::min<size_t>(xruns_.load(std::memory_order_acquire), xrunFrames_.size());
    return std::vector<uint64_t>(xrunFrames_.begin(), xrunFrames_.begin() + static_cast<long>(n));
  }
  uint32_t Period() const { return jack_get_buffer_size(client_); }
  std::vector<ClockEvent> Events() const {
    const size_t n = count_.load(std::memory_order_acquire);
    return std::vector<ClockEvent>(events_.begin(), events_.begin() + static_cast<long>(n));
  }
  // JACK frame of the first sample louder than -60 dBFS; 0 before.
  uint64_t FirstSound() const { return onsetCount_.load(std::memory_order_acquire) ? onsets_[0] : 0; }
  std::vector<uint64_t> Onsets() const {
    const size_t n = onsetCount_.load(std::memory_order_acquire);
    return std::vector<uint64_t>(onsets_.begin(), onsets_.begin() + static_cast<long>(n));
  }

 private:
  static int Xrun(void* arg) {
    auto* r = static_cast<ClockRecorder*>(arg);
    const uint32_t n = r->xruns_.load(std::memory_order_relaxed);
    if (n < r->xrunFrames_.size()) r->xrunFrames_[n] = jack_frame_time(r->client_);
    r->xruns_.store(n + 1, std::memory_order_release);
    return 0;
  }

  static int Process(jack_nframes_t frames, void* arg) {
    auto* r = static_cast<ClockRecorder*>(arg);
    const uint64_t cycle = jack_last_frame_time(r->client_);
    void* buffer = jack_port_get_buffer(r->midi_, frames);
    const uint32_t count = jack_midi_get_event_count(buffer);
    for (uint32_t i = 0; i < count; ++i) {
      jack_midi_event_t e;
      if (jack_midi_event_get(&e, buffer, i) != 0 || e.size == 0) continue;
      const size_t n = r->count_.load(std::memory_order_relaxed);
      if (n < r->events_.size()) {
        const uint16_t data = e.size >= 3 ? static_cast<uint16_t>(e.buffer[1] | e.buffer[2] << 7) : 0;
        r->events_[n] = ClockEvent{e.buffer[0], cycle + e.time, data};
        r->count_.store(n + 1, std::memory_order_release);
      }
    }
    const auto* in = static_cast<const float*>(jack_port_get_buffer(r->audio_, frames));
    for (jack_nframes_t i = 0; i < frames; ++i) {
      const uint64_t at = cycle + i;
      if (in[i] > 0.001f || in[i] < -0.001f) {
        if (at - r->lastSound_ > 4410 || r->lastSound_ == 0) {
          const size_t n = r->onsetCount_.load(std::memory_order_relaxed);
          if (n < r->onsets_.size()) {
            r->onsets_[n] = at;
            r->onsetCount_.store(n + 1, std::memory_order_release);
          }
        }
        r->lastSound_ = at;
      }
    }
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* midi_ = nullptr;
  jack_port_t* audio_ = nullptr;
  std::vector<ClockEvent> events_;
  std::atomic<size_t> count_{0};
  std::vector<uint64_t> onsets_;
  std::atomic<size_t> onsetCount_{0};
  uint64_t lastSound_ = 0;  // process thread only
  std::atomic<uint32_t> xruns_{0};
  std::vector<uint64_t> xrunFrames_ = std::vector<uint64_t>(4096);
};

}  // namespace ritmello::test
