// SPDX-License-Identifier: GPL-3.0-or-later
// Loading the drum SoundFont: FluidSynth init plus sfload (all samples read
// into memory), with the resident memory it adds. Targets: under 300 ms and
// under 50 MB for sbankdrum.dat. The whole General MIDI font is measured
// beside it for comparison.
#include <benchmark/benchmark.h>

#include <fluidsynth.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <string>

namespace {

double ResidentMb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

void LoadFont(benchmark::State& state, const std::string& path) {
    double added = 0;
    for (auto _ : state) {
        const double before = ResidentMb();
        fluid_settings_t* settings = new_fluid_settings();
        fluid_synth_t* synth = new_fluid_synth(settings);
        if (fluid_synth_sfload(synth, path.c_str(), 1) == FLUID_FAILED) {
            state.SkipWithError(("cannot load " + path).c_str());
            break;
        }
        added = std::max(added, ResidentMb() - before);
        state.PauseTiming();
        delete_fluid_synth(synth);
        delete_fluid_settings(settings);
        state.ResumeTiming();
    }
    state.counters["resident_MB"] = added;
}

}  // namespace

BENCHMARK_CAPTURE(LoadFont, sbankdrum, std::string(RITMELLO_DRUM_FONT))->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(LoadFont, whole_gm_font, std::string(RITMELLO_SOURCE_FONT))->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
