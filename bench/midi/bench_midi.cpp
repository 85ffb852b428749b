// SPDX-License-Identifier: GPL-3.0-or-later
// Foot press to decision: how long a mapped MIDI note takes from its arrival
// at our input (the moment RtMidi hands it to us, on the input's thread) to
// the player's decision (the request fields set by the same function the
// button calls), on the path the program takes: parse and queue on the
// input thread, wake the GUI thread through the eventfd, which a Qt event
// loop watches with a QSocketNotifier, drain, map, act.
//
// Prints the median and the 99th percentile over a run of presses spaced as
// a fast player would, with and without a flood of unmapped messages.

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "engine/midi/MidiControl.h"
#include "engine/midi/MidiInbox.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"

namespace {

using namespace ritmello;

struct Figures {
  double medianUs;
  double p99Us;
};

Figures Run(int presses, bool flood) {
  midi::MidiWake wake;
  midi::MidiInbox inbox(wake);
  midi::MidiControl control;
  // The shipped mapping plays FILL TO VAR from controller 106; a note is
  // mapped here the way a pad would be learned.
  control.Map().Bind(midi::MidiAction::FillVar, {midi::TriggerKind::Note, midi::kAnyChannel, 40});
  std::vector<double> latencies;
  latencies.reserve(presses);

  QSocketNotifier notifier(wake.Fd(), QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
    wake.Rearm();
    inbox.Drain([&](const midi::ReceivedMessage& m) {
      const midi::MidiOutcome o = control.Handle(m.message, m.nanos);
      if (o.kind != midi::MidiOutcome::Kind::Play) return;
      engine::PressFill(1);  // the decision: the fill is requested
      latencies.push_back(static_cast<double>(midi::NowNanos() - m.nanos) / 1000.0);
      engine::PlayerState.FillRequest = false;
    });
    if (static_cast<int>(latencies.size()) == presses) QCoreApplication::quit();
  });

  std::atomic<bool> done{false};
  std::thread input([&] {
    const uint8_t on[] = {0x90, 40, 100};
    const uint8_t off[] = {0x80, 40, 0};
    const uint8_t bend[] = {0xE0, 0, 64, 0xFE, 0xF8};
    for (int i = 0; i < presses && !done; ++i) {
      // A press every 100 ms is beyond any foot, and keeps clear of the
      // repeat guard.
      const auto next = std::chrono::steady_clock::now() +
                        std::chrono::nanoseconds(midi::kRepeatGuardNs + 20'000'000);
      inbox.OnBytes(on, sizeof on, midi::NowNanos());
      inbox.OnBytes(off, sizeof off, midi::NowNanos());
      while (std::chrono::steady_clock::now() < next) {
        if (flood) {
          // 10,000 unmapped messages a second beside the presses.
          inbox.OnBytes(bend, sizeof bend, midi::NowNanos());
          std::this_thread::sleep_for(std::chrono::microseconds(100));
        } else {
          std::this_thread::sleep_until(next);
        }
      }
    }
  });
  QTimer::singleShot(presses * 200 + 5000, [] { QCoreApplication::quit(); });
  QCoreApplication::exec();
  done = true;
  input.join();
  std::sort(latencies.begin(), latencies.end());
  if (latencies.empty()) return {-1, -1};
  return {latencies[latencies.size() / 2], latencies[latencies.size() * 99 / 100]};
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int presses = argc > 1 ? std::atoi(argv[1]) : 200;
  for (const bool flood : {false, true}) {
    const Figures f = Run(presses, flood);
    std::printf("MIDI note to player decision%s: median %.1f us, 99th percentile %.1f us (%d presses)\n",
                flood ? ", with 10,000 unmapped messages/s" : "", f.medianUs, f.p99Us, presses);
  }
  return 0;
}
