// SPDX-License-Identifier: GPL-3.0-or-later
// ritmello-render: renders a MIDI file with a SoundFont to a WAV file, for a
// practice track, and (--events) logs every event the synthesizer received
// with its exact frame, so that tests and benchmarks can see timing from
// outside.
//
// Modes. A plain render is RenderFile(). The performance mode (the style
// player's, in tools/render/Performance*.{h,cpp}) hooks in here: it adds
// its own options, parsed with allowExtra = true so that they land in
// options.extra, and main hands the options to it instead of RenderFile().

#include <cstdio>
#include <cstring>

#include "tools/render/Performance.h"
#include "tools/render/RenderFile.h"
#include "tools/render/RenderOptions.h"

int main(int argc, char** argv) {
  using namespace ritmello::tools;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::printf("%s\n%s\n", RenderUsage(), PerformanceUsage());
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("ritmello-render %s\n", RITMELLO_VERSION);
      return 0;
    }
  }
  if (IsPerformanceCommand(argc, argv)) return RunPerformance(argc, argv);
  RenderOptions options;
  std::string error;
  if (!ParseRenderArgs(argc, argv, &options, &error)) {
    std::fprintf(stderr, "ritmello-render: %s\n%s\n", error.c_str(), RenderUsage());
    return 2;
  }
  return RenderFile(options);
}
