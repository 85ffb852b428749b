// SPDX-License-Identifier: GPL-3.0-or-later
// Render throughput: a looping dense drum bar rendered offline by the audio
// layer against FluidSynth's own command-line renderer (fluidsynth -F) on
// the same content and font, side by side, CPU time without font loading.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "bench/engine/BenchCommon.h"

namespace ritmello::bench {
namespace {

constexpr int kBars = 60;  // 120 s at 120 bpm

// CPU seconds (user + system) of one fluidsynth run; -1 when it cannot run.
double FluidSynthCpu(const std::string& midi) {
  // The child replaces itself with fluidsynth, which renders raw audio to /dev/null. If execl
  // fails, the child exits with 127, so the parent sees a nonzero status and returns -1.
  const pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    execl("/usr/bin/fluidsynth", "fluidsynth", "-q", "-n", "-i", "-T", "raw", "-F", "/dev/null", "-r", "44100",
          kGmFont, midi.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  // wait4 reaps the child and fills `usage` with its CPU time. A wait failure, a signal or a
  // nonzero exit all count as "cannot run".
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + usage.ru_stime.tv_sec + usage.ru_stime.tv_usec * 1e-6;
}

// Font loading and stream setup happen before the CPU clock is read, so only RenderOffline is
// timed, on this thread. `chunk` holds 4096 interleaved stereo frames.
double OurCpu(double seconds) {
  audio::OfflineInit(44100);
  const audio::Handle font = audio::FontInit(kGmFont);
  const audio::FontEntry e{font, -1, 0};
  audio::StreamSetFonts(0, &e, 1);
  const testing::Bytes bar = DenseDrums(480, 120.0, 1);
  const audio::Handle s = audio::StreamCreateMemory(bar.data(), bar.size(), audio::kLoop);
  audio::ChannelPlay(s, false);
  std::vector<float> chunk(4096 * 2);
  const uint64_t total = static_cast<uint64_t>(seconds * 44100);
  const double c0 = ThreadCpuSeconds();
  for (uint64_t done = 0; done < total; done += 4096)
    audio::RenderOffline(chunk.data(), static_cast<uint32_t>(std::min<uint64_t>(4096, total - done)));
  const double cpu = ThreadCpuSeconds() - c0;
  audio::OutputFree();
  audio::FontFree(font);
  return cpu;
}

}  // namespace

void Throughput() {
  std::printf("\n== Render throughput: %d bars of dense drums (120 s, FluidR3_GM, reverb and chorus on)\n", kBars);
  // Each dense drum bar lasts 2 s at 120 bpm, so OurCpu renders kBars * 2.0 seconds to match this
  // file.
  const std::string full = testing::WriteTempFile("dense.mid", DenseDrums(480, 120.0, kBars));
  testing::SmfWriter empty(0, 480);
  empty.AddTrack().EndOfTrack(1);
  // A file with only an end of track measures fluidsynth's startup and font load. Subtracting it
  // from the full run leaves the render cost.
  const std::string none = testing::WriteTempFile("empty.mid", empty.Build());
  double best = 1e9, bestFluid = 1e9;
  // Each side keeps its lowest of three rounds, which filters out scheduling noise.
  for (int round = 0; round < 3; ++round) {
    best = std::min(best, OurCpu(kBars * 2.0));
    const double load = FluidSynthCpu(none);
    const double all = FluidSynthCpu(full);
    if (load < 0 || all < 0) {
      std::printf("  fluidsynth could not run (/usr/bin/fluidsynth)\n");
      // A negative bestFluid suppresses the comparison line below.
      bestFluid = -1;
      break;
    }
    bestFluid = std::min(bestFluid, all - load);
  }
  // The real-time factor is 120 s divided by the CPU seconds, so 0.5 s gives 240x.
  std::printf("  audio layer, looping bar: %.3f s CPU (%.0fx real time)\n", best, kBars * 2.0 / best);
  if (bestFluid > 0)
    std::printf("  fluidsynth -F, same content: %.3f s CPU without font loading\n  ratio: %.2f (target <= 1.05)\n",
                bestFluid, best / bestFluid);
}

}  // namespace ritmello::bench
