// SPDX-License-Identifier: GPL-3.0-or-later
// Press to decision, in real time, at buffers of 20, 250 and 1000 ms, on
// "No sound" (10 ms reads) and on a JACK dummy server of the benchmark's own
// (48 kHz, 256-frame periods; real-time threads where allowed when
// RITMELLO_BENCH_RT is set):
//  - a tempo step and a tap: frames of the output clock from the press to
//    the frame the stream applies the new tempo at (median and worst);
//  - FILL pressed at 0.1, 0.5, 0.9 and 0.98 beats into a bar: the beat on
//    which the fill is heard, against the offline render of the same press;
//  - the render work of each device read (median, p99.9) and the underruns
//    over the run.
// Plain main, printing its figures.
//   bench_press [seconds of the work run] [buffer ms ...]

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/Synth.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "library/StyleCatalogue.h"
#include "tests/engine/player/StyleFixture.h"
#include "tests/engine/support/JackDevice.h"
#include "tests/engine/support/JackServer.h"
#include "tests/engine/support/TinySoundFont.h"

namespace {

using namespace ritmello;
using engine::PlayerState;
using namespace std::chrono_literals;

constexpr int kFamily = 15;

struct Taps {
  std::array<audio::TapEvent, 1 << 16> events{};
  std::atomic<uint32_t> count{0};
};
Taps g_taps;

void OnTap(const audio::TapEvent& e, void*) {
  const uint32_t n = g_taps.count.load(std::memory_order_relaxed);
  if (n == g_taps.events.size()) return;
  g_taps.events[n] = e;
  g_taps.count.store(n + 1, std::memory_order_release);
}

struct Work {
  std::array<uint64_t, 1 << 18> ns{};
  std::atomic<uint32_t> count{0};
};
Work g_work;

void OnRead(uint64_t ns, void*) {
  const uint32_t n = g_work.count.load(std::memory_order_relaxed);
  if (n == g_work.ns.size()) return;
  g_work.ns[n] = ns;
  g_work.count.store(n + 1, std::memory_order_release);
}

uint32_t Millis() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

// Waits until the output clock reaches `frame`; false after 10 s (an
// output that stopped playing).
bool WaitForOutput(uint64_t frame) {
  const auto end = std::chrono::steady_clock::now() + 10s;
  while (audio::OutputFramesPlayed() < frame) {
    if (std::chrono::steady_clock::now() > end) return false;
    engine::DrainGuiUpdates();
    std::this_thread::sleep_for(100us);
  }
  return true;
}

uint64_t Heard(uint32_t stream, uint64_t frame) {
  uint64_t out = 0;
  audio::ChannelOutputFrame(stream, frame, &out);
  return out;
}

template <typename T>
T At(std::vector<T> v, double q) {
  if (v.empty()) return T{};
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(q * static_cast<double>(v.size())))];
}

// The first tempo the stream applied at or after tap record `from`, as an
// output frame; 0 when none yet.
uint64_t TempoApplied(uint32_t stream, uint32_t from) {
  for (uint32_t i = from; i < g_taps.count.load(std::memory_order_acquire); ++i)
    if (g_taps.events[i].type == audio::EventType::Tempo) return Heard(stream, g_taps.events[i].frame);
  return 0;
}

// The first beat (1-based, of the whole run) on which the fill's key is
// heard at or after timeline frame `from`; 0 when none.
uint64_t FillBeat(uint64_t from, uint64_t beat) {
  for (uint32_t i = 0; i < g_taps.count.load(std::memory_order_acquire); ++i) {
    const audio::TapEvent& e = g_taps.events[i];
    if (e.frame >= from && e.type == audio::EventType::Note && e.channel == 9 && e.data2 != 0 &&
        e.data1 == testing::kFill.firstBar)
      return e.frame / beat + 1;
  }
  return 0;
}

void Run(const char* where, int32_t device, uint32_t bufferMs, double workSeconds) {
  audio::SetConfig(audio::Config::BufferMs, bufferMs);
  if (!audio::OutputInit(device, 44100)) {
    std::printf("  %s: the output did not open: %s\n", where, audio::OutputProblem().c_str());
    return;
  }
  const uint32_t rate = audio::OutputSampleRate();
  const uint32_t period = audio::OutputPeriodFrames();
  const audio::Handle font = audio::FontInit(testing::TinySoundFontFile());
  const audio::FontEntry entry{font, -1, 0};
  audio::StreamSetFonts(0, &entry, 1);
  engine::ApplyStyle(kFamily, 0);
  const uint32_t stream = PlayerState.StreamHandle.load();
  g_taps.count.store(0);
  audio::StreamSetEventTap(stream, &OnTap, nullptr);
  g_work.count.store(0);
  audio::SetMixCycleProbe(&OnRead, nullptr);
  engine::StartStyle();
  const auto placedBy = std::chrono::steady_clock::now() + 10s;
  for (uint64_t placed = 0; !audio::ChannelOutputFrame(stream, 0, &placed);) {
    if (std::chrono::steady_clock::now() > placedBy) {
      std::printf("  %s: the style was never heard (output clock %llu)\n", where,
                  static_cast<unsigned long long>(audio::OutputFramesPlayed()));
      engine::StopStyle();
      audio::OutputFree();
      audio::FontFree(font);
      return;
    }
    std::this_thread::sleep_for(200us);
  }
  const uint64_t beat = rate / 2;  // 120 BPM
  WaitForOutput(Heard(stream, beat));

  // FILL at fractions of a beat into a bar, each in a pattern of its own,
  // while the tempo is still the style's own (beat lines every `beat`).
  std::string fills;
  const double into[] = {0.1, 0.5, 0.9, 0.98};
  uint64_t pattern = (audio::OutputFramesPlayed() - Heard(stream, 0)) / (4 * beat) + 2;
  for (const double q : into) {
    // Bar `pattern`, beat 2 plus the fraction (a whole beat in, so the
    // pattern start's own rules do not mix in).
    const uint64_t target = pattern * 4 * beat + beat + static_cast<uint64_t>(q * static_cast<double>(beat));
    WaitForOutput(Heard(stream, target));
    engine::PressFill(0);
    const uint64_t pressedTimeline = target + (audio::OutputFramesPlayed() - Heard(stream, target));
    WaitForOutput(Heard(stream, (pattern + 1) * 4 * beat));
    const uint64_t heardBeat = FillBeat(pattern * 4 * beat, beat);
    // Offline, a press at a frame is taken at the next beat line.
    const uint64_t offlineBeat = (pressedTimeline + beat - 1) / beat + 1;
    char line[96];
    std::snprintf(line, sizeof line, " %.2f:%s", q, heardBeat == offlineBeat ? "same" : "LATE");
    fills += line;
    pattern += 2;
  }

  // Tempo steps and taps at arbitrary moments.
  std::vector<int64_t> step, tap;
  for (int i = 0; i < 40; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(7000 + 1237 * (i % 11)));
    const uint32_t mark = g_taps.count.load();
    const uint64_t pressed = audio::OutputFramesPlayed();
    if (i % 2 == 0) {
      i % 4 == 0 ? engine::TempoStepUp() : engine::TempoStepDown();
    } else {
      // Three taps a beat apart make a tempo; the third is the press.
      for (int t = 0; t < 2; ++t) {
        engine::Tap();
        std::this_thread::sleep_for(500ms);
      }
    }
    const uint64_t at = i % 2 == 0 ? pressed : audio::OutputFramesPlayed();
    if (i % 2 != 0) engine::Tap();
    const uint32_t from = i % 2 == 0 ? mark : g_taps.count.load();
    uint64_t applied = 0;
    const auto until = std::chrono::steady_clock::now() + 1s;
    while ((applied = TempoApplied(stream, from)) == 0 && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(200us);
    if (applied != 0) (i % 2 == 0 ? step : tap).push_back(static_cast<int64_t>(applied) - static_cast<int64_t>(at));
  }
  engine::SetTempo(120);

  // The work run.
  const uint64_t underrunsBefore = audio::OutputUnderruns();
  g_work.count.store(0);
  std::this_thread::sleep_for(std::chrono::duration<double>(workSeconds));
  std::vector<uint64_t> work(g_work.ns.begin(), g_work.ns.begin() + g_work.count.load());
  const uint64_t underruns = audio::OutputUnderruns() - underrunsBefore;
  audio::SetMixCycleProbe(nullptr, nullptr);
  engine::StopStyle();
  audio::OutputFree();
  audio::FontFree(font);
  engine::ResetPlayerState();

  std::printf(
      "  %-10s buffer %4u ms (%u Hz, period %u): tempo step %lld / %lld frames (median / worst), tap %lld / %lld; "
      "allowance %u\n",
      where, bufferMs, rate, period, static_cast<long long>(At(step, 0.5)), static_cast<long long>(At(step, 1.0)),
      static_cast<long long>(At(tap, 0.5)), static_cast<long long>(At(tap, 1.0)),
      std::max(period, rate / 100) + audio::kSynthBlock);
  std::printf("             FILL at beat fractions vs offline:%s\n", fills.c_str());
  std::printf("             render work per read: median %.1f us, p99.9 %.1f us over %zu reads; underruns %llu in %.0f s\n",
              static_cast<double>(At(work, 0.5)) / 1000.0, static_cast<double>(At(work, 0.999)) / 1000.0,
              work.size(), static_cast<unsigned long long>(underruns), workSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  const double workSeconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  std::vector<uint32_t> buffers;
  for (int i = 2; i < argc; ++i) buffers.push_back(static_cast<uint32_t>(std::atoi(argv[i])));
  if (buffers.empty()) buffers = {20, 250, 1000};
  engine::ResetPlayerState();
  engine::SetMillisClock(&Millis);
  library::ResetCatalogue(library::StyleCatalogue);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ritmello-bench-press-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  engine::SetStyleFolder(dir.string() + "/");
  const testing::Bytes style = testing::StyleFile(testing::StyleSpec{});
  std::ofstream(dir / "bp.wsty", std::ios::binary)
      .write(reinterpret_cast<const char*>(style.data()), static_cast<std::streamsize>(style.size()));
  library::StyleEntry& e = library::StyleCatalogue[kFamily][0];
  library::SetText(e.FileName, std::string_view("bp.mid"));
  library::SetText(e.TimeSig, std::string_view("4/4"));
  e.Family = kFamily;
  e.Index = 0;
  e.Tempo = 120;
  e.TicksPerBeat = 480;

  std::printf("Press to decision (frames of the output clock from the press to the decision)\n");
  for (const uint32_t buffer : buffers) Run("No sound", audio::kDeviceNoSound, buffer, workSeconds);
  {
    test::JackServer jack(48000, 256, std::getenv("RITMELLO_BENCH_RT") != nullptr);
    if (!jack.Running()) {
      std::printf("  JACK: %s\n", jack.Why().c_str());
    } else {
      const int32_t device = test::JackOutputDevice();
      for (const uint32_t buffer : buffers) Run("JACK 48k", device, buffer, workSeconds);
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
