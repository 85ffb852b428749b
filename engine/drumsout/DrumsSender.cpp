// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/drumsout/DrumsSender.h"

#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <string_view>
#include <thread>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/JackMidiIn.h"
#include "engine/midi/OwnPorts.h"
#include "library/ProgramSettings.h"
#include "services/log/DiagnosticLog.h"

namespace ritmello::drumsout {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kLookEvery = std::chrono::milliseconds(500);
constexpr std::string_view kAlsaPrefix = "ALSA: ";
constexpr std::string_view kJackPrefix = "JACK: ";
constexpr std::string_view kOwnClient = "Ritmello";
constexpr const char* kPortName = "drums out";
constexpr const char* kTag = "Drums out";
// Sleep until this close to a message, then short sleeps: a message leaves
// within about a tenth of a millisecond of its frame.
constexpr double kCoarseSleepMs = 1.5;

// Removes the sequencer's trailing " client:port" numbers so a name stays the same when the
// numbers change, e.g. "Synth MIDI 1 20:0" becomes "Synth MIDI 1"; a name without them is returned
// unchanged.
std::string StableAlsaName(const std::string& name) {
  static const std::regex kNumbers(R"(\s+\d+:\d+$)");
  return std::regex_replace(name, kNumbers, "");
}

// Warnings are ignored. Other errors are logged, and if `user` points to a port's flag the flag is
// set, so Send skips that port and the next Look closes it.
void OnRtMidiError(RtMidiError::Type type, const std::string& text, void* user) {
  if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
  LogTagged(kTag, text);
  if (user) static_cast<std::atomic<bool>*>(user)->store(true);
}

// The failed flag lives on the heap so the address handed to RtMidi as callback data stays valid
// when the OpenPort is moved into the map.
struct OpenPort {
  std::unique_ptr<RtMidiOut> out;
  std::unique_ptr<std::atomic<bool>> failed = std::make_unique<std::atomic<bool>>(false);
};

// Splits on " | " and trims spaces around each name, dropping empty ones, so "" yields no names
// and "ALSA: a | JACK: b" yields two. The `<=` bound lets the piece after the last separator be
// read; then `from` passes the end and the loop stops.
std::vector<std::string> SplitPorts(const std::string& all) {
  std::vector<std::string> names;
  size_t from = 0;
  while (from <= all.size()) {
    size_t bar = all.find(" | ", from);
    if (bar == std::string::npos) bar = all.size();
    const std::string name = all.substr(from, bar - from);
    const size_t a = name.find_first_not_of(' '), b = name.find_last_not_of(' ');
    if (a != std::string::npos) names.push_back(name.substr(a, b - a + 1));
    from = bar + 3;
  }
  return names;
}

bool Contains(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

DrumsOutSettings ReadDrumsOut(const library::ProgramSettings& settings) {
  DrumsOutSettings s;
  s.on = settings.GetBool("drumsout.on", false);
  s.channel = static_cast<int>(settings.GetInt("drumsout.channel", kDefaultChannel, 1, 16));
  s.mute = settings.GetBool("drumsout.mute", false);
  s.ports = SplitPorts(settings.GetString("drumsout.ports", ""));
  return s;
}

// Empty names are skipped, and with no names left the key is removed rather than stored empty.
void WriteDrumsOut(library::ProgramSettings& settings, const DrumsOutSettings& value) {
  settings.SetBool("drumsout.on", value.on);
  settings.SetInt("drumsout.channel", std::clamp(value.channel, 1, 16));
  settings.SetBool("drumsout.mute", value.mute);
  std::string all;
  for (const std::string& n : value.ports) {
    if (n.empty()) continue;
    if (!all.empty()) all += " | ";
    all += n;
  }
  if (all.empty())
    settings.Remove("drumsout.ports");
  else
    settings.Set("drumsout.ports", all);
}

struct DrumsSender::Impl {
  std::string clientName;
  std::thread thread;
  std::atomic<bool> running{true};
  std::atomic<uint64_t> sent{0};

  // Shared with the GUI thread.
  mutable std::mutex mutex;
  mutable std::condition_variable work;
  DrumsOutSettings applied;
  bool changed = false;
  std::vector<DrumsPortInfo> seen;
  // Mutable because the const Ports() extends it and asks for a look.
  mutable Clock::time_point listWantedUntil{};
  mutable bool lookAsked = false;

  // Sender thread only.
  std::unique_ptr<RtMidiOut> alsaList;
  // Once the sequencer cannot be opened, no further attempt is made for this sender's lifetime.
  bool alsaFailed = false;
  std::unique_ptr<RtMidiOut> own;        // "drums out", for others to connect to
  std::map<std::string, OpenPort> open;  // chosen ALSA ports, by name
  std::vector<std::string> viaOutput;    // chosen JACK inputs the output's drums port is connected to
  bool consuming = false;                // the layer queues our messages
  // A reused buffer for DrumsTake and DrumsRelease, so sending allocates nothing.
  std::array<audio::DrumMessage, audio::kDrumsTakeMax> messages{};

  explicit Impl(std::string name) : clientName(std::move(name)) {}

  void EnsureAlsa() {
    if (alsaList || alsaFailed) return;
    try {
      alsaList = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, clientName + " list");
      alsaList->setErrorCallback(&OnRtMidiError, nullptr);
    } catch (const RtMidiError& e) {
      LogTagged(kTag, "no ALSA sequencer: " + e.getMessage());
      alsaFailed = true;
    }
  }

  // Pairs each shown name with its RtMidi index. An index is only good until the sequencer's port
  // list changes, so Look uses it at once.
  std::vector<std::pair<std::string, unsigned>> AlsaPorts() {
    std::vector<std::pair<std::string, unsigned>> names;
    if (!alsaList) return names;
    const unsigned n = alsaList->getPortCount();
    for (unsigned i = 0; i < n; ++i) {
      const std::string raw = alsaList->getPortName(i);
      if (raw.empty() || midi::IsOwnPort(raw, kOwnClient)) continue;
      names.emplace_back(std::string(kAlsaPrefix) + StableAlsaName(raw), i);
    }
    return names;
  }

  void CloseAlsa() {
    open.clear();
    own.reset();
  }

  // Looks at the ports and follows the settings: the output's own drums port
  // while the sound is on JACK, the ALSA ports otherwise. Sender thread.
  void Look() {
    // The settings are copied and the flags cleared under the lock. A change that arrives during
    // the look sets `changed` again and brings another look.
    DrumsOutSettings want;
    bool listWanted;
    {
      std::lock_guard lock(mutex);
      want = applied;
      changed = false;
      lookAsked = false;
      listWanted = Clock::now() < listWantedUntil;
    }
    std::vector<std::string> jackWanted;
    for (const std::string& w : want.ports)
      if (w.rfind(kJackPrefix, 0) == 0) jackWanted.push_back(w.substr(kJackPrefix.size()));
    // With the drums off, no JACK connections are asked for. viaOutput is only replaced when the
    // call returns a list; otherwise the last known connections stay.
    if (auto connected = audio::OutputDrumsConnect(want.on ? jackWanted : std::vector<std::string>{})) {
      viaOutput.clear();
      for (const std::string& c : *connected) viaOutput.push_back(std::string(kJackPrefix) + c);
    }
    const bool onJack = audio::OutputHasDrumsPort();
    audio::OutputDrumsEnable(want.on && onJack);
    const bool useAlsa = want.on && !onJack;

    // On a JACK output the drums leave through its own port only: no ALSA
    // port is offered then.
    if (useAlsa || (listWanted && !onJack)) EnsureAlsa();
    // The listing client is created before the JACK check and dropped right after it on JACK, so
    // no ALSA port is listed there.
    if (onJack) alsaList.reset();
    const auto alsa = AlsaPorts();
    // The virtual port is created once and kept while sending over ALSA. A failure is logged, and
    // creation is tried again at the next look.
    if (useAlsa && !own && alsaList) {
      try {
        own = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, clientName);
        own->setErrorCallback(&OnRtMidiError, nullptr);
        own->openVirtualPort(kPortName);
      } catch (const RtMidiError& e) {
        LogTagged(kTag, e.getMessage());
        own.reset();
      }
    }
    // A port is kept only while sending over ALSA, still listed, not failed and still chosen.
    // Otherwise erasing it destroys its RtMidiOut. A failed port that is still listed and chosen
    // is opened again by the loop below.
    for (auto it = open.begin(); it != open.end();) {
      const bool listed = std::any_of(alsa.begin(), alsa.end(), [&](auto& p) { return p.first == it->first; });
      if (useAlsa && listed && !it->second.failed->load() && Contains(want.ports, it->first)) {
        ++it;
        continue;
      }
      LogTagged(kTag, "port closed: " + it->first);
      it = open.erase(it);
    }
    if (useAlsa) {
      for (const auto& [name, index] : alsa) {
        if (open.count(name) || !Contains(want.ports, name)) continue;
        try {
          OpenPort p;
          p.out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, clientName);
          p.out->setErrorCallback(&OnRtMidiError, p.failed.get());
          p.out->openPort(index, kPortName);
          // If the port did not open, `p` goes out of scope with its RtMidiOut and the next look
          // tries again.
          if (!p.out->isPortOpen()) continue;
          LogTagged(kTag, "port open: " + name);
          open.emplace(name, std::move(p));
        } catch (const RtMidiError& e) {
          LogTagged(kTag, e.getMessage());
        }
      }
    } else {
      own.reset();
    }
    // The layer queues messages only when at least one ALSA destination exists.
    SetConsuming(useAlsa && (own || !open.empty()));

    std::vector<DrumsPortInfo> now;
    for (const auto& [name, index] : alsa) now.push_back({name, false, false});
    if (onJack)
      for (const std::string& port : audio::JackMidiTargets()) now.push_back({std::string(kJackPrefix) + port, false, false});
    // Chosen ports that are absent now are still listed, so the list shows them as chosen but not
    // open.
    for (const std::string& w : want.ports)
      if (std::none_of(now.begin(), now.end(), [&](auto& p) { return p.name == w; })) now.push_back({w, false, false});
    for (DrumsPortInfo& p : now) {
      p.chosen = Contains(want.ports, p.name);
      p.open = open.count(p.name) > 0 || Contains(viaOutput, p.name);
    }
    std::sort(now.begin(), now.end(), [](auto& a, auto& b) { return a.name < b.name; });
    // Kept while the list is wanted so the next look need not reopen the sequencer.
    if (!useAlsa && !listWanted) alsaList.reset();
    std::lock_guard lock(mutex);
    seen = std::move(now);
  }

  // DrumsRelease runs on either switch. Switching off sends what it returns; switching on discards
  // it.
  void SetConsuming(bool on) {
    if (on == consuming) return;
    // Switched off: no note left held. Switched on: nothing queued before
    // (while the last switch-off was under way) goes out late.
    const uint32_t released = audio::DrumsRelease(messages.data(), messages.size());
    if (!on) Send(released);
    audio::DrumsEnable(on);
    consuming = on;
  }

  // Each message goes to the virtual port and to every open port not yet failed. A send error
  // marks that port failed, and `sent` counts the message once whatever the ports did.
  void Send(uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
      const audio::DrumMessage& m = messages[i];
      if (own) {
        try {
          own->sendMessage(m.bytes, m.size);
        } catch (const RtMidiError&) {
        }
      }
      for (auto& [name, port] : open) {
        if (port.failed->load(std::memory_order_relaxed)) continue;
        try {
          port.out->sendMessage(m.bytes, m.size);
        } catch (const RtMidiError&) {
          port.failed->store(true);
        }
      }
      sent.fetch_add(1, std::memory_order_relaxed);
    }
  }

  bool WorkAsked() const {
    std::lock_guard lock(mutex);
    return changed || lookAsked;
  }

  void Loop() {
    Clock::time_point nextLook = Clock::now();
    while (running.load()) {
      bool on, listWanted;
      {
        std::lock_guard lock(mutex);
        on = applied.on;
        listWanted = Clock::now() < listWantedUntil;
      }
      // Everything due now goes out at once.
      if (consuming) Send(audio::DrumsTake(static_cast<uint64_t>(audio::OutputClockNow()) + 1, messages.data(), messages.size()));
      uint64_t next = 0;
      const bool have = consuming && audio::DrumsNextFrame(&next);
      // The rate is at least 1 so the division is defined. At 48000 Hz a message 480 frames ahead
      // gives waitMs = 10.
      const uint32_t rate = std::max<uint32_t>(1, audio::OutputSampleRate());
      const double waitMs = have ? (static_cast<double>(next) - audio::OutputClockNow()) * 1000.0 / rate : 1e9;
      // Port work only when no message is close.
      if ((WorkAsked() || ((on || listWanted) && Clock::now() >= nextLook)) && waitMs > 5.0) {
        Look();
        nextLook = Clock::now() + kLookEvery;
        continue;
      }
      if (have) {
        // Sleeps to 1 ms before the frame, then sleeps the rest. With waitMs = 10 it sleeps 9 ms,
        // then about 1 ms. Below 0.02 ms it loops without sleeping.
        if (waitMs > kCoarseSleepMs)
          std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>((waitMs - 1.0) * 1000)));
        else if (waitMs > 0.02)
          std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(waitMs * 1000)));
        continue;
      }
      const auto untilLook = std::chrono::duration_cast<std::chrono::milliseconds>(nextLook - Clock::now());
      if (consuming) {
        // A point whose stream the output has not placed yet waits a moment;
        // else sleep until the mixer queues one or the next look.
        if (audio::DrumsWait(0))
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        else
          audio::DrumsWait(static_cast<int>(std::clamp<int64_t>(untilLook.count(), 0, 500)));
        continue;
      }
      // Not consuming: the thread waits for a settings change, a list read or shutdown. It also
      // wakes at the next look while the drums go out or the list is wanted.
      std::unique_lock lock(mutex);
      auto ready = [&] { return changed || lookAsked || !running.load(); };
      if (on || listWanted)
        work.wait_until(lock, nextLook, ready);
      else
        work.wait(lock, ready);
    }
    // Shutdown releases held notes, closes the ALSA ports, turns off the output's drums port and
    // retries dropping its JACK connections every 5 ms for at most 200 tries while the call
    // returns no result.
    SetConsuming(false);
    CloseAlsa();
    audio::OutputDrumsEnable(false);
    for (int i = 0; i < 200 && !audio::OutputDrumsConnect({}); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

DrumsSender::DrumsSender(std::string clientName) : impl_(std::make_unique<Impl>(std::move(clientName))) {
  // The thread is started only after impl_ is set, since Loop reaches the state through `this`.
  impl_->thread = std::thread([this] { impl_->Loop(); });
}

DrumsSender::~DrumsSender() {
  {
    std::lock_guard lock(impl_->mutex);
    // Stored under the mutex so the wait in Loop cannot test its predicate before the store and
    // then sleep through the notify.
    impl_->running.store(false);
  }
  impl_->work.notify_all();
  if (impl_->thread.joinable()) impl_->thread.join();
  // The internal drums are audible again once the sender is gone.
  audio::DrumsOutMute(false);
}

void DrumsSender::Apply(const DrumsOutSettings& settings) {
  // Channels 1..16 are passed as 0..15, e.g. 10 becomes 9. Mute only holds while the drums go out.
  audio::DrumsOutSetChannel(static_cast<uint32_t>(std::clamp(settings.channel, 1, 16) - 1));
  audio::DrumsOutMute(settings.on && settings.mute);
  std::lock_guard lock(impl_->mutex);
  impl_->applied = settings;
  impl_->changed = true;
  impl_->work.notify_all();
}

DrumsOutSettings DrumsSender::Applied() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->applied;
}

std::vector<DrumsPortInfo> DrumsSender::Ports() const {
  std::lock_guard lock(impl_->mutex);
  const Clock::time_point now = Clock::now();
  // The first read after the list lapsed asks for a look at once. Every read keeps the list wanted
  // for four looks (2 s).
  if (now >= impl_->listWantedUntil) {
    impl_->lookAsked = true;
    impl_->work.notify_all();
  }
  impl_->listWantedUntil = now + 4 * kLookEvery;
  return impl_->seen;
}

uint64_t DrumsSender::Sent() const { return impl_->sent.load(std::memory_order_relaxed); }

}  // namespace ritmello::drumsout
