// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/clock/ClockSender.h"

#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <regex>
#include <string_view>
#include <thread>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/ClockWake.h"
#include "engine/audio/JackClientOpen.h"
#include "engine/audio/JackMidiIn.h"
#include "engine/midi/OwnPorts.h"
#include "library/ProgramSettings.h"
#include "services/log/DiagnosticLog.h"

namespace ritmello::clock {
namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kLookEvery = std::chrono::milliseconds(500);
constexpr std::string_view kJackPrefix = "JACK: ";
constexpr std::string_view kOwnClient = "Ritmello";
// Sleep until this close to a message, then spin-free short sleeps: a
// message leaves within about a tenth of a millisecond of its frame.
constexpr double kCoarseSleepMs = 1.5;

std::string StableAlsaName(const std::string& name) {
  static const std::regex kNumbers(R"(\s+\d+:\d+$)");
  return std::regex_replace(name, kNumbers, "");
}

void OnRtMidiError(RtMidiError::Type type, const std::string& text, void* user) {
  if (type == RtMidiError::WARNING || type == RtMidiError::DEBUG_WARNING) return;
  LogTagged("MIDI clock", text);
  if (user) static_cast<std::atomic<bool>*>(user)->store(true);
}

struct OpenPort {
  std::unique_ptr<RtMidiOut> out;
  std::unique_ptr<std::atomic<bool>> failed = std::make_unique<std::atomic<bool>>(false);
};

}  // namespace

struct ClockSender::Impl {
  std::string clientName;
  std::thread thread;
  std::atomic<bool> running{true};
  std::atomic<uint64_t> sent{0};

  // Shared with the GUI thread.
  mutable std::mutex mutex;
  mutable std::condition_variable work;  // a choice, a look asked for, the end
  std::vector<std::string> chosen;
  bool chosenChanged = false;
  std::vector<ClockPortInfo> seen;
  // The list is looked at while somebody reads it (the MIDI page, about once
  // a second) or while ports are chosen; else the sender sleeps.
  mutable Clock::time_point listWantedUntil{};
  mutable bool lookAsked = false;

  // Sender thread only.
  std::unique_ptr<RtMidiOut> alsaList;
  std::unique_ptr<RtMidiOut> jackList;
  std::unique_ptr<audio::JackClientAttempt> jackProbe;
  bool alsaFailed = false;
  std::map<std::string, OpenPort> open;  // by name
  std::vector<std::string> viaOutput;     // chosen JACK inputs the output's clock port feeds
  bool outputPort = false;                // the output has a clock port of its own

  explicit Impl(std::string name) : clientName(std::move(name)) {}

  // Port names of one API with their RtMidi numbers.
  static std::vector<std::pair<std::string, unsigned>> List(RtMidiOut* api, const char* prefix, bool alsa) {
    std::vector<std::pair<std::string, unsigned>> names;
    if (!api) return names;
    const unsigned n = api->getPortCount();
    for (unsigned i = 0; i < n; ++i) {
      const std::string raw = api->getPortName(i);
      if (raw.empty() || midi::IsOwnPort(raw, kOwnClient)) continue;
      names.emplace_back(prefix + (alsa ? StableAlsaName(raw) : raw), i);
    }
    return names;
  }

  void EnsureApis(bool withJack) {
    if (!alsaList && !alsaFailed) {
      try {
        alsaList = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, clientName + " clock list");
        alsaList->setErrorCallback(&OnRtMidiError, nullptr);
      } catch (const RtMidiError& e) {
        LogTagged("MIDI clock", "no ALSA sequencer: " + e.getMessage());
        alsaFailed = true;
      }
    }
    // RtMidi's JACK side connects lazily and quietly when a server runs,
    // but waits for ever on one that does not answer: a probe on a thread
    // of its own asks first, its answer taken at a later look.
    if (withJack && !jackList) {
      if (!jackProbe) jackProbe = std::make_unique<audio::JackClientAttempt>(clientName + " clock probe");
      const std::optional<bool> answered = jackProbe->ServerAnswered();
      if (!answered) return;
      jackProbe.reset();
      if (!*answered) return;
      try {
        jackList = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, clientName + " clock list");
        jackList->setErrorCallback(&OnRtMidiError, nullptr);
      } catch (const RtMidiError& e) {
        jackList.reset();
      }
    }
  }

  // Looks at the ports: closes chosen ones that vanished or failed, opens
  // chosen ones that exist. Sender thread.
  void Look() {
    std::vector<std::string> want;
    {
      std::lock_guard lock(mutex);
      want = chosen;
      chosenChanged = false;
      lookAsked = false;
    }
    // On a JACK output its own client lists the JACK ports: a client of
    // RtMidi's beside it would be a second one of ours on the server.
    const bool onOutput = audio::JackMidiInOpen();
    if (onOutput) jackList.reset();
    EnsureApis(!onOutput);
    auto alsa = List(alsaList.get(), "ALSA: ", true);
    auto jack = List(jackList.get(), "JACK: ", false);
    if (onOutput)
      for (const std::string& port : audio::JackMidiTargets()) jack.emplace_back(std::string(kJackPrefix) + port, 0);
    // On a JACK output the chosen JACK inputs are fed by the output's own
    // clock port, written at exact frames inside the JACK cycle; RtMidi's
    // JACK ports would place every message at the start of the next cycle.
    std::vector<std::string> jackWanted;
    for (const std::string& w : want)
      if (w.rfind(kJackPrefix, 0) == 0) jackWanted.push_back(w.substr(kJackPrefix.size()));
    if (auto connected = audio::OutputClockConnect(jackWanted)) {
      viaOutput.clear();
      for (const std::string& c : *connected) viaOutput.push_back(std::string(kJackPrefix) + c);
      outputPort = audio::OutputHasClockPort();
    }
    const bool jackViaOutput = outputPort;
    std::vector<ClockPortInfo> now;
    for (auto it = open.begin(); it != open.end();) {
      const std::string& name = it->first;
      const bool listed = std::any_of(alsa.begin(), alsa.end(), [&](auto& p) { return p.first == name; }) ||
                          std::any_of(jack.begin(), jack.end(), [&](auto& p) { return p.first == name; });
      const bool keep = listed && !it->second.failed->load() &&
                        std::find(want.begin(), want.end(), name) != want.end() &&
                        !(jackViaOutput && name.rfind(kJackPrefix, 0) == 0);
      if (keep) {
        ++it;
        continue;
      }
      LogTagged("MIDI clock", "port closed: " + name);
      it = open.erase(it);
    }
    auto openOne = [&](const std::string& name, unsigned index, RtMidi::Api api) {
      if (open.count(name) || std::find(want.begin(), want.end(), name) == want.end()) return;
      try {
        OpenPort p;
        // RtMidi's JACK clients are named apart: "Ritmello" is the output's.
        p.out = std::make_unique<RtMidiOut>(api, api == RtMidi::UNIX_JACK ? clientName + " clock" : clientName);
        p.out->setErrorCallback(&OnRtMidiError, p.failed.get());
        p.out->openPort(index, "clock out");
        if (!p.out->isPortOpen()) return;
        LogTagged("MIDI clock", "port open: " + name);
        open.emplace(name, std::move(p));
      } catch (const RtMidiError& e) {
        LogTagged("MIDI clock", e.getMessage());
      }
    };
    for (auto& [name, index] : alsa) openOne(name, index, RtMidi::LINUX_ALSA);
    if (!jackViaOutput && !onOutput)
      for (auto& [name, index] : jack) openOne(name, index, RtMidi::UNIX_JACK);
    for (auto& [name, index] : alsa) now.push_back({name, false, false});
    for (auto& [name, index] : jack) now.push_back({name, false, false});
    for (const std::string& w : want) {
      if (std::none_of(now.begin(), now.end(), [&](auto& p) { return p.name == w; })) now.push_back({w, false, false});
    }
    for (ClockPortInfo& p : now) {
      p.chosen = std::find(want.begin(), want.end(), p.name) != want.end();
      p.open = open.count(p.name) > 0 || std::find(viaOutput.begin(), viaOutput.end(), p.name) != viaOutput.end();
    }
    std::sort(now.begin(), now.end(), [](auto& a, auto& b) { return a.name < b.name; });
    std::lock_guard lock(mutex);
    seen = std::move(now);
  }

  void Send(const audio::ClockMessage& m) {
    unsigned char bytes[4];
    size_t n = 0;
    if (m.kind == audio::ClockKind::Start) {
      // Song Position Pointer, then Start (from the top) or Continue.
      const unsigned char spp[3] = {0xF2, static_cast<unsigned char>(m.songPosition & 0x7F),
                                    static_cast<unsigned char>((m.songPosition >> 7) & 0x7F)};
      SendBytes(spp, 3);
      bytes[n++] = m.songPosition == 0 ? 0xFA : 0xFB;
    } else {
      bytes[n++] = m.kind == audio::ClockKind::Clock ? 0xF8 : 0xFC;
    }
    SendBytes(bytes, n);
    sent.fetch_add(1, std::memory_order_relaxed);
  }

  void SendBytes(const unsigned char* bytes, size_t n) {
    for (auto& [name, port] : open) {
      if (port.failed->load(std::memory_order_relaxed)) continue;
      try {
        port.out->sendMessage(bytes, n);
      } catch (const RtMidiError&) {
        port.failed->store(true);
      }
    }
  }

  // Blocks until ports are chosen, the list is asked for, or the end; with
  // the list still wanted, until the next look at most.
  void WaitForWork(bool listWanted, Clock::time_point nextLook) {
    auto ready = [&] { return chosenChanged || lookAsked || !running.load(); };
    std::unique_lock lock(mutex);
    if (listWanted) {
      work.wait_until(lock, nextLook, ready);
      return;
    }
    // Nothing chosen and nobody looking: no sequencer or JACK client stays
    // open for us.
    lock.unlock();
    alsaList.reset();
    jackList.reset();
    alsaFailed = false;
    lock.lock();
    work.wait(lock, ready);
  }

  void Loop() {
    Clock::time_point nextLook = Clock::now();
    bool enabled = false;
    while (running.load()) {
      bool changed, listWanted;
      {
        std::lock_guard lock(mutex);
        changed = chosenChanged || lookAsked;
        listWanted = !chosen.empty() || Clock::now() < listWantedUntil;
      }
      audio::ClockMessage m{};
      const bool have = enabled && audio::ClockPeek(&m);
      const uint32_t rate = std::max<uint32_t>(1, audio::OutputSampleRate());
      double waitMs = have ? (static_cast<double>(m.frame) - audio::OutputClockNow()) * 1000.0 / rate : 1e9;
      // Port work only when no message is close.
      if ((changed || (listWanted && Clock::now() >= nextLook)) && waitMs > 5.0) {
        Look();
        nextLook = Clock::now() + kLookEvery;
        const bool want = !open.empty();
        if (want != enabled) {
          if (want) audio::ClockClear();
          audio::ClockEnable(want);
          enabled = want;
        }
        continue;
      }
      if (!have) {
        if (!enabled) {
          WaitForWork(listWanted, nextLook);
        } else if (audio::ClockWaitForPoint(0)) {
          // A point waits for the output to place its stream's start.
          std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
          const auto untilLook = std::chrono::duration_cast<std::chrono::milliseconds>(nextLook - Clock::now());
          audio::ClockWaitForPoint(static_cast<int>(std::max<int64_t>(0, untilLook.count())));
        }
        continue;
      }
      if (waitMs > kCoarseSleepMs) {
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>((waitMs - 1.0) * 1000)));
        continue;
      }
      if (waitMs > 0.02) {
        std::this_thread::sleep_for(std::chrono::microseconds(static_cast<int64_t>(waitMs * 1000)));
        if (audio::OutputClockNow() < static_cast<double>(m.frame)) continue;
      }
      Send(m);
      audio::ClockPop();
    }
    if (enabled) audio::ClockEnable(false);
    // The output's clock port goes quiet with us.
    for (int i = 0; i < 200 && !audio::OutputClockConnect({}); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
};

ClockSender::ClockSender(std::string clientName) : impl_(std::make_unique<Impl>(std::move(clientName))) {
  impl_->thread = std::thread([this] { impl_->Loop(); });
}

ClockSender::~ClockSender() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->running.store(false);
  }
  impl_->work.notify_all();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void ClockSender::SetPorts(std::vector<std::string> names) {
  std::lock_guard lock(impl_->mutex);
  impl_->chosen = std::move(names);
  impl_->chosenChanged = true;
  impl_->work.notify_all();
}

std::vector<ClockPortInfo> ClockSender::Ports() const {
  std::lock_guard lock(impl_->mutex);
  const Clock::time_point now = Clock::now();
  // A reader after a quiet spell gets a fresh look at once; the list it gets
  // now is the last one.
  if (now >= impl_->listWantedUntil) {
    impl_->lookAsked = true;
    impl_->work.notify_all();
  }
  impl_->listWantedUntil = now + 4 * kLookEvery;
  return impl_->seen;
}

uint64_t ClockSender::Sent() const { return impl_->sent.load(std::memory_order_relaxed); }

std::vector<std::string> ReadClockPorts(const library::ProgramSettings& settings) {
  std::vector<std::string> names;
  const std::string all = settings.GetString("midiclock.ports", "");
  size_t from = 0;
  while (from <= all.size()) {
    size_t bar = all.find(" | ", from);
    if (bar == std::string::npos) bar = all.size();
    std::string name = all.substr(from, bar - from);
    const size_t a = name.find_first_not_of(' '), b = name.find_last_not_of(' ');
    if (a != std::string::npos) names.push_back(name.substr(a, b - a + 1));
    from = bar + 3;
  }
  return names;
}

void WriteClockPorts(library::ProgramSettings& settings, const std::vector<std::string>& names) {
  std::string all;
  for (const std::string& n : names) {
    if (n.empty()) continue;
    if (!all.empty()) all += " | ";
    all += n;
  }
  if (all.empty())
    settings.Remove("midiclock.ports");
  else
    settings.Set("midiclock.ports", all);
}

}  // namespace ritmello::clock
