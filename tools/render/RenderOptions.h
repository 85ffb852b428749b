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

// Why a file to read cannot be used, or "": it is missing, a folder, or not
// readable, with the system's reason ("No such file or directory").
std::string InputPathProblem(const std::string& path);
// Removes what a failed write left at path, when it is a plain file (never
// a device such as /dev/full).
void RemovePartialFile(const std::string& path);

}  // namespace ritmello::tools
