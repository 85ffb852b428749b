// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Performance mode of ritmello-render: a style played by the style player
// offline, with control presses at beat positions of the heard timeline, to
// a WAV file and (--events) an event log on the output's frame timeline.
//
//   ritmello-render --style FAMILY:INDEX | --style-file PATH --tpb T --timesig N/D
//                   [--tempo BPM] [--script "start@0 fill2@1.5 end@6"]
//                   [--seconds S] [--font FILE.sf2] [--gain 50..200] [--styles DIR]
//                   --out FILE.wav [--events FILE]
//
// Without --seconds it renders until the stream has played and stopped
// (END, a fade-out, stop) once every press is made, plus a second of decay.

#include <string>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "tools/render/PerformanceScript.h"

namespace ritmello::tools {

struct PerformanceOptions {
  int family = -1;          // --style F:I
  int index = -1;
  std::string styleFile;    // --style-file, with --tpb and --timesig
  int ticksPerBeat = 480;
  std::string timeSig = "4/4";
  uint32_t tempo = 0;       // 0: the style's own
  std::string script;
  double seconds = 0;
  std::string font;         // default: sbankdrum.dat beside the executable
  int gain = 100;           // --gain: the SoundFont's volume in percent, 50..200
  std::string styles;       // default: styles/ beside the executable
  std::string out;
  std::string events;
};

// True when the command line asks for the performance mode (--style,
// --style-file or --script).
bool IsPerformanceCommand(int argc, char** argv);
bool ParsePerformanceArgs(int argc, char** argv, PerformanceOptions* options, std::string* error);

struct Performance {
  std::vector<float> audio;  // interleaved stereo
  std::vector<audio::TapEvent> events;  // frames on the output's timeline
};

// Renders offline at the default sample rate. False with a one-line message.
bool RenderPerformance(const PerformanceOptions& options, Performance* result, std::string* error);

// The whole command: exit status, errors on stderr.
int RunPerformance(int argc, char** argv);

// The performance mode's usage line.
const char* PerformanceUsage();

}  // namespace ritmello::tools
