// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI clock jitter on a JACK dummy server: a follower client records our
// clock port with JACK frame times while a 120 BPM pattern of one click a
// beat plays; each clock is compared with its ideal frame on the audio clock:
// the onset of its beat as the follower heard it, plus its 24th of a quarter.
// (Measured against the sound, not against JACK's frame counter, which runs
// on when the output misses cycles on a loaded machine.) Prints the mean
// offset, the standard deviation and the worst deviation. Not run by ctest.
//
//   bench_clock [seconds = 60] [period = 256] [rate = 48000]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/Devices.h"
#include "engine/clock/ClockSender.h"
#include "tests/engine/clock/ClockRecorder.h"
#include "tests/engine/support/JackDevice.h"
#include "tests/engine/support/JackServer.h"
#include "tests/engine/support/SmfWriter.h"
#include "tests/engine/support/TinySoundFont.h"

using namespace ritmello;

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
  const uint32_t period = argc > 2 ? static_cast<uint32_t>(std::max(16, std::atoi(argv[2]))) : 256;
  const uint32_t rate = argc > 3 ? static_cast<uint32_t>(std::atoi(argv[3])) : 48000;
  const bool realtime = std::getenv("BENCH_CLOCK_NORT") == nullptr;
  // A real-time server, as on stage: without it the dummy driver's cycles
  // wander with the machine's load (BENCH_CLOCK_NORT=1 to see that).
  test::JackServer jack(rate, period, realtime);
  if (!jack.Running()) {
    std::printf("no JACK server: %s\n", jack.Why().c_str());
    return 1;
  }
  const int32_t device = test::JackOutputDevice();
  if (device < 0 || !audio::OutputInit(device, rate)) {
    std::printf("no JACK output\n");
    return 1;
  }
  const audio::Handle font = audio::FontInit(testing::TinySoundFontFile());
  const audio::FontEntry entry{font, -1, 0};
  audio::StreamSetFonts(0, &entry, 1);
  test::ClockRecorder rec;
  if (!rec.Open() || rec.ConnectSound() < 1) {
    std::printf("follower client failed\n");
    return 1;
  }
  auto sender = std::make_unique<clock::ClockSender>();
  sender->SetPorts({"JACK: clockrec:midi_in"});
  for (int i = 0; i < 300; ++i) {
    bool open = false;
    for (const auto& p : sender->Ports()) open = open || (p.name == "JACK: clockrec:midi_in" && p.open);
    if (open) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  testing::SmfWriter w(0, 480);
  auto& t = w.AddTrack();
  t.TimeSig(0, 4, 2);
  for (int b = 0; b < 4; ++b) t.NoteOn(b == 0 ? 0 : 480, 9, 36, 120);
  t.EndOfTrack(480);
  const testing::Bytes smf = w.Build();
  const audio::Handle s = audio::StreamCreateMemory(smf.data(), smf.size(), audio::kLoop | audio::kClockOut);
  audio::StreamEvent(s, 0, audio::EventType::Tempo, 500000);
  audio::ChannelPlay(s, true);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  audio::ChannelStop(s);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  sender.reset();

  const uint64_t first = rec.FirstSound();
  const std::vector<uint64_t> onsets = rec.Onsets();
  const std::vector<uint64_t> xruns = rec.XrunFrames();
  const double gap = 0.5 * rate / 24;
  const auto ms = [&](double frames) { return frames * 1000.0 / rate; };
  struct Stats {
    size_t n = 0;
    double sum = 0, sq = 0, worst = 0;
    void Add(double d) {
      ++n;
      sum += d;
      sq += d * d;
      worst = std::max(worst, std::fabs(d));
    }
    double Mean() const { return n ? sum / n : 0; }
    double Sd() const { return n ? std::sqrt(std::max(0.0, sq / n - Mean() * Mean())) : 0; }
  };
  // Each clock against a beat heard next to it: the onset of that beat plus
  // its 24ths of a quarter. Onsets are exact here: at 48 kHz and 120 BPM a
  // beat is 375 of FluidSynth's 64-frame blocks, so a note starts on its
  // frame. A cycle the server skips for our client (an xrun) delays sound
  // and clock alike from there on, so a clock is measured against the beat
  // before it, or the beat after it when an xrun lies between; with xruns on
  // both sides it is counted apart. `all` measures every clock against the
  // beat before it.
  // (The follower hears of an xrun in its notification thread, some cycles
  // after the one skipped: a report up to 10 cycles after `to` counts.)
  const auto xrunBetween = [&](uint64_t from, uint64_t to) {
    const auto it = std::lower_bound(xruns.begin(), xruns.end(), from > 2 * period ? from - 2 * period : 0);
    return it != xruns.end() && *it <= to + 10 * period;
  };
  const auto offGrid = [&](uint64_t clock, uint64_t onset) {
    const double since = static_cast<double>(clock) - static_cast<double>(onset);
    return ms(since - std::round(since / gap) * gap);
  };
  Stats clean, all;
  size_t k = 0, b = 0;
  uint64_t start = 0;
  for (const test::ClockEvent& e : rec.Events()) {
    if (e.status == 0xFA) start = e.frame;
    if (e.status != 0xF8) continue;
    ++k;
    while (b + 1 < onsets.size() && static_cast<double>(onsets[b + 1]) <= static_cast<double>(e.frame) + gap / 2) ++b;
    if (onsets.empty() || static_cast<double>(onsets[b]) > static_cast<double>(e.frame) + gap / 2) continue;
    all.Add(offGrid(e.frame, onsets[b]));
    if (!xrunBetween(onsets[b], e.frame))
      clean.Add(offGrid(e.frame, onsets[b]));
    else if (b + 1 < onsets.size() && !xrunBetween(e.frame, onsets[b + 1]))
      clean.Add(offGrid(e.frame, onsets[b + 1]));
  }
  if (all.n < 2) {
    std::printf("no clocks recorded\n");
    return 1;
  }
  std::printf("MIDI clock at 120 BPM over %d s, %u Hz, JACK dummy period %u (%.2f ms), %s server, %s\n", seconds,
              rate, period, ms(period), realtime ? "real-time" : "normal-priority",
              audio::OutputClockWritten() ? "the output's own clock port" : "RtMidi's JACK port");
  std::printf("  clocks %zu, beats heard %zu (clocks / 24 = %.1f), lost to a full queue %llu, xruns %zu\n", k,
              onsets.size(), static_cast<double>(k) / 24, static_cast<unsigned long long>(audio::ClockDropped()),
              xruns.size());
  std::printf("  Start - first sound: %.3f ms\n", ms(static_cast<double>(start) - static_cast<double>(first)));
  std::printf("  against the beat heard next to it: mean %.3f ms, std dev %.3f ms, worst %.3f ms (%zu clocks, %zu "
              "between two xruns left out)\n",
              clean.Mean(), clean.Sd(), clean.worst, clean.n, all.n - clean.n);
  std::printf("  every clock against the beat before it: mean %.3f ms, std dev %.3f ms, worst %.3f ms\n", all.Mean(),
              all.Sd(), all.worst);
  audio::StreamFree(s);
  audio::OutputFree();
  return 0;
}
