// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Command line of ritmello-render.

#include <string>
#include <vector>

namespace ritmello::tools {

struct RenderOptions {
  std::string font;
  std::string midi;
  std::string out;
  std::string events;   // empty: no event log
  double seconds = 0;   // 0: until the file ends
  bool loop = false;
  // Options no table entry knows, kept for a mode that reads its own (the
  // performance mode); empty for a plain render.
  std::vector<std::string> extra;
};

// Reads argv into options; false with a one-line message on a bad command
// line. `allowExtra` keeps unknown "--name value" pairs in options.extra.
bool ParseRenderArgs(int argc, char** argv, RenderOptions* options, std::string* error, bool allowExtra = false);

const char* RenderUsage();

}  // namespace ritmello::tools
