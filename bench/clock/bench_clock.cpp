// MIDI clock jitter on a JACK dummy server: a follower client records our
// clock port with JACK frame times while a 120 BPM pattern of one click a
// beat plays; each clock is compared with its ideal frame on the audio clock:
// the onset of its beat as the follower heard it, plus its 24th of a quarter.
// (Measured against the sound, not against JACK's frame counter, which runs
// on when the output misses cycles on a loaded machine.) Prints the mean
// offset, the standard deviation and the worst deviation. Not run by ctest.
//
//   bench_clock [seconds = 60] [period = 256]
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
#include "tests/engine/support/JackServer.h"
#include "tests/engine/support/SmfWriter.h"
#include "tests/engine/support/TinySoundFont.h"

using namespace ritmello;

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 60;
  const uint32_t period = argc > 2 ? static_cast<uint32_t>(std::max(16, std::atoi(argv[2]))) : 256;
  constexpr uint32_t kRate = 44100;
  // A real-time server, as on stage: without it the dummy driver's cycles
  // wander with the machine's load (BENCH_CLOCK_NORT=1 to see that).
  test::JackServer jack(kRate, period, std::getenv("BENCH_CLOCK_NORT") == nullptr);
  if (!jack.Running()) {
    std::printf("no JACK server: %s\n", jack.Why().c_str());
    return 1;
  }
  int32_t device = -1;
  audio::DeviceInfo info;
  for (uint32_t i = 2; audio::GetDeviceInfo(i, &info); ++i)
    if (audio::DeviceHostApi(i).find("JACK") != std::string::npos || info.name.starts_with("JACK: "))
      device = static_cast<int32_t>(i);
  if (device < 0 || !audio::OutputInit(device, kRate)) {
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
  std::vector<double> dev;
  uint64_t start = 0;
  // A cycle the follower missed loses its clocks and its sound alike, so a
  // clock is measured against the grid of the last beat heard before it
  // (nearest 24th of a quarter), not counted from the start.
  const double gap = 0.5 * kRate / 24;
  size_t k = 0, b = 0;
  for (const test::ClockEvent& e : rec.Events()) {
    if (e.status == 0xFA) start = e.frame;
    if (e.status != 0xF8) continue;
    ++k;
    while (b + 1 < onsets.size() && static_cast<double>(onsets[b + 1]) <= static_cast<double>(e.frame) + gap / 2) ++b;
    if (onsets.empty() || static_cast<double>(onsets[b]) > static_cast<double>(e.frame) + gap / 2) continue;
    const double since = static_cast<double>(e.frame) - static_cast<double>(onsets[b]);
    dev.push_back((since - std::round(since / gap) * gap) * 1000.0 / kRate);
  }
  // Against the exact grid counted from Start on JACK's frame counter: the
  // clock's own spacing, with no drum onset in the way (FluidSynth starts a
  // note at its next 64-frame block, so onsets carry up to 1.45 ms of their
  // own). A cycle the output missed would show as a step of one period.
  // A cycle the server skipped for our client (an xrun) delays sound and
  // clock alike by one period on JACK's counter; such a step of whole
  // periods is taken out of the grid, at most once per xrun reported.
  std::vector<double> grid;
  uint32_t steps = 0;
  {
    size_t n = 0;
    double shift = 0, last = 0;
    const uint32_t xruns = rec.Xruns();
    for (const test::ClockEvent& e : rec.Events()) {
      if (e.status != 0xF8 || start == 0) continue;
      // The nearest clock of the grid: a cycle the follower itself missed
      // loses its messages, so clocks are not counted.
      const double since = static_cast<double>(e.frame) - static_cast<double>(start) - shift;
      double d = since - std::round(since / gap) * gap;
      ++n;
      const double periods = std::round((d - last) / period);
      if (periods != 0 && std::fabs(d - last - periods * period) < 2 && steps < xruns) {
        shift += periods * period;
        d -= periods * period;
        ++steps;
      }
      last = d;
      grid.push_back(d * 1000.0 / kRate);
      if (std::getenv("BENCH_CLOCK_DUMP")) std::fprintf(stderr, "%zu %.3f\n", n - 1, grid.back());
    }
  }
  if (std::getenv("BENCH_CLOCK_DUMP")) {
    const auto ev = rec.Events();
    for (size_t i = ev.size() > 6 ? ev.size() - 6 : 0; i < ev.size(); ++i)
      std::fprintf(stderr, "tail %02x %.2f clocks from Start\n", ev[i].status,
                   (static_cast<double>(ev[i].frame) - static_cast<double>(start)) / gap);
  }
  if (dev.size() < 2) {
    std::printf("no clocks recorded\n");
    return 1;
  }
  double mean = 0;
  for (double d : dev) mean += d;
  mean /= static_cast<double>(dev.size());
  double var = 0, worst = 0;
  for (double d : dev) {
    var += (d - mean) * (d - mean);
    worst = std::max(worst, std::fabs(d));
  }
  const double sd = std::sqrt(var / static_cast<double>(dev.size()));
  std::printf("MIDI clock at 120 BPM over %d s, JACK dummy period %u (%.2f ms), %s\n", seconds, period,
              period * 1000.0 / kRate,
              audio::OutputClockWritten() ? "the output's own clock port" : "RtMidi's JACK port");
  std::printf("  clocks %zu, beats heard %zu (clocks / 24 = %.1f), lost to a full queue %llu\n", k, onsets.size(),
              static_cast<double>(k) / 24,
              static_cast<unsigned long long>(audio::ClockDropped()));
  std::printf("  Start - first sound: %.3f ms\n", (static_cast<double>(start) - static_cast<double>(first)) * 1000.0 / kRate);
  std::printf("  against the beat heard before it: mean %.3f ms, std dev %.3f ms, worst %.3f ms\n", mean, sd, worst);
  {
    double gm = 0, gv = 0, gw = 0;
    for (double d : grid) gm += d;
    gm /= static_cast<double>(std::max<size_t>(1, grid.size()));
    for (double d : grid) {
      gv += (d - gm) * (d - gm);
      gw = std::max(gw, std::fabs(d));
    }
    std::printf("  xruns reported %u, whole-period steps taken out %u\n", rec.Xruns(), steps);
    std::printf("  against the exact grid from Start (%zu clocks): mean %.3f ms, std dev %.3f ms, worst %.3f ms\n",
                grid.size(), gm, std::sqrt(gv / static_cast<double>(std::max<size_t>(1, grid.size()))), gw);
  }
  audio::StreamFree(s);
  audio::OutputFree();
  return 0;
}
