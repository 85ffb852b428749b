// SPDX-License-Identifier: GPL-3.0-or-later
// START latency (press to the first frame of the stream consumed by the
// output) and STOP latency (press to the first output read without it) on
// device 0, at buffers of 20, 250 and 1000 ms.
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

#include "bench/engine/BenchCommon.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::bench {
namespace {

template <typename Cond>
double WaitSeconds(Cond cond) {
  const double t0 = NowSeconds();
  while (!cond() && NowSeconds() - t0 < 5) std::this_thread::sleep_for(std::chrono::microseconds(100));
  return NowSeconds() - t0;
}

}  // namespace

void Latency() {
  std::printf("\n== START and STOP latency on device 0 (10 ms device period), 10 presses each\n");
  for (uint32_t buffer : {20u, 250u, 1000u}) {
    audio::SetConfig(audio::Config::BufferMs, buffer);
    audio::SetConfig(audio::Config::UpdatePeriodMs, std::max(10u, (buffer * 2 + 3) / 6));
    audio::OutputInit(audio::kDeviceNoSound, 44100);
    const audio::Handle font = audio::FontInit(kGmFont);
    const audio::FontEntry e{font, -1, 0};
    audio::StreamSetFonts(0, &e, 1);
    const testing::Bytes bar = DenseDrums(480, 120.0, 1);
    const audio::Handle s = audio::StreamCreateMemory(bar.data(), bar.size(), audio::kLoop);
    std::vector<double> start, stop;
    for (int i = 0; i < 10; ++i) {
      const uint64_t heard = audio::ChannelGetPosition(s, audio::PosMode::Frame);
      const double t0 = NowSeconds();
      audio::ChannelPlay(s, false);
      WaitSeconds([&] { return audio::ChannelGetPosition(s, audio::PosMode::Frame) > heard; });
      start.push_back((NowSeconds() - t0) * 1000);
      std::this_thread::sleep_for(std::chrono::milliseconds(150));
      const double t1 = NowSeconds();
      audio::ChannelStop(s);
      const uint64_t played = audio::OutputFramesPlayed();
      WaitSeconds([&] { return audio::OutputFramesPlayed() != played; });
      stop.push_back((NowSeconds() - t1) * 1000);
      audio::ChannelSetPosition(s, 0, audio::PosMode::Byte);
    }
    if (buffer == 250) {
      // A style change at a pattern end creates the next stream: with a
      // spare synthesizer ready, and three in a row (the spares run out).
      std::this_thread::sleep_for(std::chrono::seconds(3));
      for (int i = 0; i < 4; ++i) {
        const double c0 = NowSeconds();
        const audio::Handle extra = audio::StreamCreateMemory(bar.data(), bar.size(), audio::kLoop);
        std::printf("  stream creation %d with FluidR3_GM as default font: %.1f ms\n", i + 1,
                    (NowSeconds() - c0) * 1000);
        audio::StreamFree(extra);
      }
    }
    const Percentiles a = PercentilesOf(start), b = PercentilesOf(stop);
    std::printf("  buffer %4u ms: START median %.1f ms, max %.1f ms; STOP median %.1f ms, max %.1f ms\n", buffer,
                a.p50, a.max, b.p50, b.max);
    audio::OutputFree();
    audio::FontFree(font);
  }
}

}  // namespace ritmello::bench
