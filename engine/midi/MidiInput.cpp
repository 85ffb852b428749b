// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/midi/MidiInput.h"

#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <optional>
#include <regex>

#include "engine/audio/JackClientOpen.h"
#include "engine/audio/JackMidiIn.h"
#include "engine/midi/OwnPorts.h"
#include "services/log/DiagnosticLog.h"

namespace ritmello::midi {

namespace {

constexpr std::string_view kOwnClient = "Ritmello";
constexpr std::string_view kJackPrefix = "JACK: ";

// ALSA names end in "client:port" numbers, which change when a device is
// plugged in again; the name without them identifies the port for the user.
std::string StableAlsaName(const std::string& name) {
  static const std::regex kNumbers(R"(\s+\d+:\d+$)");
  return std::regex_replace(name, kNumbers, "");
}

void Quiet(const char*) {}

void OnRtMidiError(RtMidiError::Type type, const std::string& text, void*) {
  if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
  LogTagged("MIDI", text);
}

struct OpenPort {
  std::unique_ptr<MidiInbox> inbox;
  std::unique_ptr<RtMidiIn> in;
};

void OnMessage(double, std::vector<unsigned char>* message, void* user) {
  if (message == nullptr || message->empty()) return;
  static_cast<MidiInbox*>(user)->OnBytes(message->data(), message->size(), NowNanos());
}

}  // namespace

struct MidiInput::Impl {
  MidiWake& wake;
  std::string clientName;
  std::unique_ptr<RtMidiIn> alsaList;
  bool alsaFailed = false;
  // A client of our own watches the JACK server: probing with it is silent
  // when no server runs, and its shutdown tells when the server went away.
  jack_client_t* jackProbe = nullptr;
  // The probe is opened on a thread of its own: a hung server never holds
  // the GUI thread.
  std::unique_ptr<audio::JackClientAttempt> jackAttempt;
  std::atomic<bool> jackGone{false};
  // While the sound is on JACK: the output's client listens, and these are
  // the JACK ports connected to it ("JACK: client:port").
  std::set<std::string> viaOutput;
  // The switched-off list last handed to it (it outlives this input).
  std::optional<std::vector<std::string>> offSent;
  MidiParser outputParser;
  std::unique_ptr<RtMidiIn> jackList;
  std::map<std::string, OpenPort> open;  // by stable name
  std::vector<std::string> seen;
  uint64_t droppedByClosed = 0;

  Impl(MidiWake& w, std::string name) : wake(w), clientName(std::move(name)) {}

  static void OnJackShutdown(void* arg) {
    static_cast<Impl*>(arg)->jackGone.store(true, std::memory_order_release);
  }

  void Close(std::map<std::string, OpenPort>::iterator it) {
    droppedByClosed += it->second.inbox->Dropped();
    it->second.in.reset();  // joins the port's thread before its inbox goes
    LogTagged("MIDI", "input closed: " + it->first);
    open.erase(it);
  }

  void DropJack() {
    for (auto it = open.begin(); it != open.end();) {
      auto next = std::next(it);
      if (it->first.rfind("JACK: ", 0) == 0) Close(it);
      it = next;
    }
    jackList.reset();
    if (jackProbe != nullptr) jack_client_close(jackProbe);
    jackProbe = nullptr;
    jackAttempt.reset();
    jackGone = false;
  }

  void EnsureJack() {
    if (jackGone.load(std::memory_order_acquire)) {
      LogTagged("MIDI", "JACK server went away");
      // The server's clients are dead; closing them is all that is left.
      DropJack();
    }
    if (jackProbe != nullptr) return;
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    // One attempt at a time; its answer is taken at a later Refresh.
    if (!jackAttempt) jackAttempt = std::make_unique<audio::JackClientAttempt>(clientName + " watch");
    if (!jackAttempt->Wait(std::chrono::milliseconds(0))) return;
    jackProbe = jackAttempt->Take();
    jackAttempt.reset();
    if (jackProbe == nullptr) return;
    jack_on_shutdown(jackProbe, &Impl::OnJackShutdown, this);
    if (jack_activate(jackProbe) != 0) {
      jack_client_close(jackProbe);
      jackProbe = nullptr;
      return;
    }
    try {
      jackList = std::make_unique<RtMidiIn>(RtMidi::UNIX_JACK, clientName + " midi");
      jackList->setErrorCallback(&OnRtMidiError);
    } catch (const RtMidiError& e) {
      LogTagged("MIDI", e.getMessage());
      jackList.reset();
    }
  }

  void EnsureAlsa() {
    if (alsaList || alsaFailed) return;
    try {
      alsaList = std::make_unique<RtMidiIn>(RtMidi::LINUX_ALSA, clientName);
      alsaList->setErrorCallback(&OnRtMidiError);
    } catch (const RtMidiError& e) {
      // No sequencer (no /dev/snd/seq): said once, not retried every poll.
      LogTagged("MIDI", "no ALSA sequencer: " + e.getMessage());
      alsaFailed = true;
    }
  }

  // Port names of one API as RtMidi lists them.
  static std::vector<std::string> Names(RtMidiIn& in) {
    std::vector<std::string> names;
    const unsigned n = in.getPortCount();
    for (unsigned i = 0; i < n; ++i) names.push_back(in.getPortName(i));
    // Our own ports (the clock out above all) are no controller.
    std::erase_if(names, [](const std::string& raw) { return IsOwnPort(raw, kOwnClient); });
    return names;
  }

  void Open(RtMidi::Api api, const std::string& stable, const std::string& raw) {
    OpenPort port;
    port.inbox = std::make_unique<MidiInbox>(wake);
    try {
      // RtMidi's JACK clients are named apart: "Ritmello" is the output's,
      // and one of these opened first would push it to "Ritmello-01".
      port.in = std::make_unique<RtMidiIn>(api, api == RtMidi::UNIX_JACK ? clientName + " midi" : clientName);
      port.in->setErrorCallback(&OnRtMidiError);
      // Find the port again by its name in this client's own list, which
      // may have changed since it was read; RtMidi counts every port, ours
      // included.
      const unsigned count = port.in->getPortCount();
      unsigned at = 0;
      while (at < count && port.in->getPortName(at) != raw) ++at;
      if (at == count) return;
      port.in->ignoreTypes(true, true, true);
      port.in->setCallback(&OnMessage, port.inbox.get());
      port.in->openPort(at, "in");
    } catch (const RtMidiError& e) {
      LogTagged("MIDI", "cannot open " + stable + ": " + e.getMessage());
      return;
    }
    LogTagged("MIDI", "input open: " + stable);
    open.emplace(stable, std::move(port));
  }
};

MidiInput::MidiInput(MidiWake& wake, std::string clientName)
    : impl_(std::make_unique<Impl>(wake, std::move(clientName))) {
  // Whatever came while nobody listened is no press of now.
  audio::JackMidiMessage stale;
  while (audio::TakeJackMidiIn(&stale)) {
  }
  audio::SetJackMidiInWake(wake.Fd());
}

MidiInput::~MidiInput() {
  audio::SetJackMidiInWake(-1);
  while (!impl_->open.empty()) impl_->Close(impl_->open.begin());
  impl_->DropJack();
}

bool MidiInput::Refresh() {
  Impl& d = *impl_;
  d.EnsureAlsa();
  // The output's own client listens on JACK while there is one; RtMidi's
  // JACK clients would be further clients beside it.
  const bool onOutput = audio::JackMidiInOpen();
  if (onOutput) {
    if (d.jackProbe != nullptr || d.jackList || d.jackAttempt) d.DropJack();
  } else {
    d.EnsureJack();
  }
  struct Found {
    RtMidi::Api api;
    std::string raw;
    bool viaOutput = false;
  };
  std::map<std::string, Found> now;
  if (d.alsaList) {
    for (const auto& raw : Impl::Names(*d.alsaList)) {
      now.emplace("ALSA: " + StableAlsaName(raw), Found{RtMidi::LINUX_ALSA, raw});
    }
  }
  if (d.jackList) {
    for (const auto& raw : Impl::Names(*d.jackList)) {
      now.emplace(std::string(kJackPrefix) + raw, Found{RtMidi::UNIX_JACK, raw});
    }
  }
  std::set<std::string> viaOutput;
  if (onOutput) {
    std::vector<std::string> off;
    for (const auto& name : disabled_)
      if (name.rfind(kJackPrefix, 0) == 0) off.push_back(name.substr(kJackPrefix.size()));
    if (off != d.offSent) {
      audio::SetJackMidiInOff(off);
      d.offSent = std::move(off);
    }
    for (const auto& source : audio::JackMidiInSources()) {
      const std::string name = std::string(kJackPrefix) + source.port;
      now.emplace(name, Found{RtMidi::UNIX_JACK, source.port, true});
      if (source.connected) viaOutput.insert(name);
    }
  } else {
    d.offSent.reset();
  }
  for (auto it = d.open.begin(); it != d.open.end();) {
    auto next = std::next(it);
    if (!now.contains(it->first) || disabled_.contains(it->first)) d.Close(it);
    it = next;
  }
  for (const auto& [stable, found] : now) {
    if (!found.viaOutput && !d.open.contains(stable) && !disabled_.contains(stable))
      d.Open(found.api, stable, found.raw);
  }
  std::vector<std::string> seen;
  for (const auto& entry : now) seen.push_back(entry.first);
  const bool changed = seen != d.seen || viaOutput != d.viaOutput;
  d.seen = std::move(seen);
  d.viaOutput = std::move(viaOutput);
  return changed;
}

std::vector<MidiPortInfo> MidiInput::Ports() const {
  std::vector<MidiPortInfo> ports;
  for (const auto& name : impl_->seen)
    ports.push_back({name, impl_->open.contains(name) || impl_->viaOutput.contains(name)});
  // A port still open that is no longer listed shows as well: it should not be.
  for (const auto& [name, port] : impl_->open) {
    if (!std::binary_search(impl_->seen.begin(), impl_->seen.end(), name)) ports.push_back({name, true});
  }
  return ports;
}

void MidiInput::Drain(const std::function<void(const ReceivedMessage&)>& sink) {
  impl_->wake.Rearm();
  for (auto& [name, port] : impl_->open) port.inbox->Drain(sink);
  // JACK messages read in the output's own cycle, each whole.
  audio::JackMidiMessage j;
  while (audio::TakeJackMidiIn(&j)) {
    impl_->outputParser.Feed(j.bytes, j.size, [&](const MidiMessage& m) {
      if (CanPress(m)) sink(ReceivedMessage{m, j.nanos, j.frame});
    });
  }
}

uint64_t MidiInput::Dropped() const {
  uint64_t n = impl_->droppedByClosed + audio::JackMidiInDropped();
  for (const auto& [name, port] : impl_->open) n += port.inbox->Dropped();
  return n;
}

}  // namespace ritmello::midi
