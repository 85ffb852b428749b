// SPDX-License-Identifier: GPL-3.0-or-later
// The engine benchmark: timing exactness, render throughput against
// fluidsynth -F, mixing-thread headroom, START and STOP latency. Prints its
// figures; not run by ctest. Pass section names to run only those.
#include <cstdio>
#include <cstring>

#include "bench/engine/BenchCommon.h"

int main(int argc, char** argv) {
  using namespace ritmello::bench;
  struct Section {
    const char* name;
    void (*run)();
  } sections[] = {{"timing", Timing}, {"throughput", Throughput}, {"headroom", Headroom}, {"latency", Latency}};
  std::printf("Ritmello engine benchmark\n");
  for (const Section& s : sections) {
    bool wanted = argc < 2;
    for (int i = 1; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], s.name) == 0;
    if (wanted) s.run();
  }
  return 0;
}
