// SPDX-License-Identifier: GPL-3.0-or-later
// ritmello-render: renders a style, or a MIDI file with a SoundFont, to a WAV
// file, for a practice track, and (--events) logs every event the
// synthesizer received with its exact frame, so that tests and benchmarks
// can see timing from outside.
//
// Modes. A plain render is RenderFile(). The performance mode (the style
// player's, in tools/render/Performance*.{h,cpp}) takes over when the
// command line names a style. --list-styles prints the catalogue.

#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/render/RenderRate.h"
#include "library/StyleCatalogue.h"
#include "tools/cli/Cli.h"
#include "tools/render/Performance.h"
#include "tools/render/RenderFile.h"
#include "tools/render/RenderOptions.h"

namespace {

constexpr const char* kTool = "ritmello-render";

constexpr const char* kHelp =
    "Usage: ritmello-render --style FAMILY:INDEX [OPTION]... --out FILE.wav\n"
    "  or:  ritmello-render --style-file PATH --tpb T --timesig N/D [OPTION]... --out FILE.wav\n"
    "  or:  ritmello-render --midi FILE.mid --font FILE.sf2 [--seconds S] [--loop] --out FILE.wav\n"
    "  or:  ritmello-render --list-styles\n"
    "Render a Ritmello drum style, played with control presses at beat positions,\n"
    "or a plain MIDI file, to a 16-bit stereo WAV file, without any sound hardware.\n"
    "\n"
    "Style performance:\n"
    "  --style FAMILY:INDEX  a built-in style (see --list-styles)\n"
    "  --style-file PATH     a style file of your own, with --tpb T (ticks per beat)\n"
    "                        and --timesig N/D\n"
    "  --tempo BPM           the tempo, 1..999 (default: the style's own)\n"
    "  --script TEXT         control presses at beats, e.g. \"start@0 fill2@5.5 end@30\":\n"
    "                        start, stop, intro, std, var, fill1, fill2, end, percs,\n"
    "                        tap, tempo+, tempo-, lock, acc, rit, fade, click,\n"
    "                        mute:N, hold, style:F:I; without it nothing is\n"
    "                        pressed, and --seconds is needed\n"
    "  --seconds S           render S seconds (default: until it has stopped)\n"
    "  --font FILE.sf2       the SoundFont (default: the installed sbankdrum.dat)\n"
    "  --gain PERCENT        the SoundFont's volume, 50..200 (default 100)\n"
    "  --styles DIR          the folder of the built-in style files\n"
    "\n"
    "MIDI file:\n"
    "  --midi FILE.mid       a Standard MIDI File\n"
    "  --font FILE.sf2       the SoundFont to play it with\n"
    "  --seconds S           render S seconds (default: to the file's end, at most an hour)\n"
    "  --loop                play the file in a loop (needs --seconds)\n"
    "\n"
    "Both:\n"
    "  --out FILE.wav        the WAV file to write; - for standard output\n"
    "  --rate HZ             the sample rate to render and write at, 8000..192000\n"
    "                        (default 44100)\n"
    "  --events FILE         also write every event the synthesizer received, one a\n"
    "                        line: frame, channel, kind, data1, data2\n"
    "  --list-styles         print the built-in styles as FAMILY:INDEX, name, time\n"
    "                        signature and tempo\n"
    "  -h, --help            show this help and exit\n"
    "  --version             show the version and exit\n"
    "\n"
    "A file is written under a temporary name and takes its own name only when it\n"
    "is complete. Exit status: 0 done, 1 a file could not be read or written,\n"
    "2 a mistake on the command line.\n";

// Empty catalogue cells are skipped. A family's heading is printed just before its first listed
// style, so a family with no styles gets no heading.
int ListStyles() {
  using namespace ritmello::library;
  LoadCatalogue();
  std::printf("%-6s  %-32s  %-5s  %s\n", "STYLE", "NAME", "TIME", "TEMPO");
  for (int f = 0; f < kFamilies; ++f) {
    bool heading = false;
    for (int i = 0; i < kStylesPerFamily; ++i) {
      const StyleEntry& e = StyleCatalogue[f][i];
      if (TextIsEmpty(e.FileName)) continue;
      if (!heading) std::printf("# %d %s\n", f, std::string(FamilyName(f)).c_str());
      heading = true;
      // The cell is printed as FAMILY:INDEX, such as "3:12", the form that --style takes.
      const std::string cell = std::to_string(f) + ":" + std::to_string(i);
      std::printf("%-6s  %-32s  %-5s  %d\n", cell.c_str(), ToUtf8(e.Name).c_str(), ToUtf8(e.TimeSig).c_str(),
                  e.Tempo);
    }
  }
  // Exit status 1 when stdout cannot be flushed, for example on a full disk.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace ritmello;
  // Help and version are looked for anywhere on the line before anything is checked, so "--midi x
  // --help" still prints the help.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kHelp, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) return cli::PrintVersion(kTool);
  }
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--list-styles") != 0) continue;
    // Any other argument next to --list-styles is a usage error rather than being ignored.
    if (argc != 2) return cli::UsageError(kTool, "--list-styles goes alone");
    return ListStyles();
  }
  if (argc == 1) return cli::UsageError(kTool, "nothing to render: give --style or --midi, and --out");
  // --rate is taken out here; the rest goes to the mode's own options.
  std::vector<char*> args(argv, argv + argc);
  for (size_t i = 1; i < args.size(); ++i) {
    if (std::strcmp(args[i], "--rate") != 0) continue;
    if (i + 1 == args.size()) return cli::UsageError(kTool, "--rate needs a value");
    char* end = nullptr;
    const long rate = std::strtol(args[i + 1], &end, 10);
    // "48000" passes. "48k" (trailing text) and "4000" (out of range) are refused.
    if (end == args[i + 1] || *end != '\0' || rate < 8000 || rate > 192000)
      return cli::UsageError(kTool, std::string("--rate wants a sample rate in Hz, 8000..192000, not \"") +
                                        args[i + 1] + "\"");
    // kRate in the render code is a reference to this global, so every later render and WAV header
    // uses the new rate.
    tools::gRenderRate = static_cast<uint32_t>(rate);
    // The option and its value are erased together, and i steps back so the element that moved
    // into slot i is examined too. With repeated --rate, the last one wins.
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
    --i;
  }
  argc = static_cast<int>(args.size());
  // Keeps the usual argv[argc] == nullptr ending for the modes that read argv.
  args.push_back(nullptr);
  argv = args.data();
  if (tools::IsPerformanceCommand(argc, argv)) return tools::RunPerformance(argc, argv);
  tools::RenderOptions options;
  std::string error;
  // A plain render parses without extra mode, so options the table does not know are refused here.
  if (!tools::ParseRenderArgs(argc, argv, &options, &error)) return cli::UsageError(kTool, error);
  return tools::RenderFile(options);
}
