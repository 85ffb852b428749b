// SPDX-License-Identifier: GPL-3.0-or-later
// Real-time headroom: the mixing thread's work per update with a 20 ms
// buffer and a 10 ms update period, dense pattern, reverb on.
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/engine/BenchCommon.h"

namespace ritmello::bench {
namespace {

constexpr uint32_t kPeriodFrames = 441;  // 10 ms

struct Cycles {
  std::vector<double> micros;
  std::atomic<size_t> count{0};
};

void Record(uint64_t ns, void* user) {
  auto* c = static_cast<Cycles*>(user);
  const size_t i = c->count.fetch_add(1, std::memory_order_relaxed);
  if (i < c->micros.size()) c->micros[i] = ns / 1000.0;
}

audio::Handle DenseStream(audio::Handle* font) {
  *font = audio::FontInit(kGmFont);
  const audio::FontEntry e{*font, -1, 0};
  audio::StreamSetFonts(0, &e, 1);
  const testing::Bytes bar = DenseDrums(480, 160.0, 1);
  const audio::Handle s = audio::StreamCreateMemory(bar.data(), bar.size(), audio::kLoop | audio::kDecaySeek);
  for (uint32_t ch = 0; ch < 16; ++ch) audio::StreamEvent(s, ch, audio::EventType::Reverb, 45);
  return s;
}

void Report(const char* what, const std::vector<double>& micros) {
  const Percentiles p = PercentilesOf(micros);
  std::printf("  %s: %zu updates, median %.0f us, 99th %.0f us, 99.9th %.0f us (%.1f %% of 10 ms), max %.0f us\n",
              what, micros.size(), p.p50, p.p99, p.p999, p.p999 / 100.0, p.max);
}

}  // namespace

void Headroom() {
  std::printf("\n== Headroom: work per 10 ms update, dense bar at 160 bpm, FluidR3_GM, reverb send 45\n");
  {
    // The same work as the mixing thread's, on this thread: 10 ms of audio
    // per update, timed one by one.
    audio::OfflineInit(44100);
    audio::Handle font = 0;
    const audio::Handle s = DenseStream(&font);
    audio::ChannelPlay(s, false);
    std::vector<float> out(kPeriodFrames * 2);
    std::vector<double> micros;
    micros.reserve(30000);
    // CPU time of this thread: the work itself, without the preemptions of
    // a busy machine (the device-0 run below shows those).
    for (int i = 0; i < 30000; ++i) {
      const double t0 = ThreadCpuSeconds();
      audio::RenderOffline(out.data(), kPeriodFrames);
      micros.push_back((ThreadCpuSeconds() - t0) * 1e6);
    }
    Report("offline, 300 s of audio, CPU time", micros);
    audio::OutputFree();
    audio::FontFree(font);
  }
  {
    // The mixing thread itself on device 0 with a 20 ms buffer.
    audio::SetConfig(audio::Config::BufferMs, 20);
    audio::SetConfig(audio::Config::UpdatePeriodMs, 10);
    audio::OutputInit(audio::kDeviceNoSound, 44100);
    audio::Handle font = 0;
    const audio::Handle s = DenseStream(&font);
    Cycles cycles;
    cycles.micros.resize(4000);
    audio::ChannelPlay(s, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    audio::SetMixCycleProbe(Record, &cycles);
    std::this_thread::sleep_for(std::chrono::seconds(10));
    audio::SetMixCycleProbe(nullptr, nullptr);
    std::vector<double> got(cycles.micros.begin(),
                            cycles.micros.begin() + std::min(cycles.count.load(), cycles.micros.size()));
    Report("mixing thread on device 0, 10 s, wall time", got);
    audio::OutputFree();
    audio::FontFree(font);
  }
}

}  // namespace ritmello::bench
