// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/RenderOptions.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ritmello::tools {
namespace {

// One row per option: its name, whether a value follows, and where it goes.
struct OptionRow {
  // The exact option text, such as "--out", matched with strcmp.
  const char* name;
  bool takesValue;
  // Stores the value, or for a flag receives nullptr. Returns false after setting `error` to
  // reject the value.
  bool (*apply)(RenderOptions* o, const char* value, std::string* error);
};

bool SetSeconds(RenderOptions* o, const char* v, std::string* error) {
  char* end = nullptr;
  const double s = std::strtod(v, &end);
  // "90", "1.5" and "1e2" pass. "", "10s" (trailing text), nan, inf, 0, negatives and anything
  // above 86400 are refused.
  if (end == v || *end != '\0' || !std::isfinite(s) || s <= 0 || s > 24 * 3600) {
    *error = std::string("--seconds wants a number of seconds above 0 (at most a day), not \"") + v + "\"";
    return false;
  }
  o->seconds = s;
  return true;
}

const OptionRow kOptions[] = {
    {"--font", true, [](RenderOptions* o, const char* v, std::string*) { return o->font = v, true; }},
    {"--midi", true, [](RenderOptions* o, const char* v, std::string*) { return o->midi = v, true; }},
    {"--out", true, [](RenderOptions* o, const char* v, std::string*) { return o->out = v, true; }},
    {"--events", true, [](RenderOptions* o, const char* v, std::string*) { return o->events = v, true; }},
    {"--seconds", true, SetSeconds},
    {"--loop", false, [](RenderOptions* o, const char*, std::string*) { return o->loop = true, true; }},
};

}  // namespace

// stat supplies the system's reason for a missing path, and directories are turned away with the
// EISDIR text. Opening and closing the file then proves it is readable. An empty string means no
// problem.
std::string InputPathProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "cannot open \"" + path + "\": " + std::strerror(errno);
  if (S_ISDIR(st.st_mode)) return "cannot open \"" + path + "\": " + std::strerror(EISDIR);
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "cannot open \"" + path + "\": " + std::strerror(errno);
  std::fclose(f);
  return {};
}

// lstat does not follow links, so a symbolic link or device at the path is left alone and only a
// regular file is removed.
void RemovePartialFile(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) std::remove(path.c_str());
}

const char* RenderUsage() {
  return "usage: ritmello-render --font FILE.sf2 --midi FILE.mid --out FILE.wav [--seconds S] [--loop] "
         "[--events FILE]";
}

// Options may come in any order, and the required ones are checked after the whole line is read.
bool ParseRenderArgs(int argc, char** argv, RenderOptions* o, std::string* error, bool allowExtra) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const OptionRow* row = nullptr;
    for (const OptionRow& r : kOptions)
      if (std::strcmp(arg, r.name) == 0) row = &r;
    if (!row) {
      // Unknown "--name" options are kept only in extra mode, together with the next argument when
      // it does not start with "--". For example, "--tempo 120 --loop" keeps "--tempo" and "120".
      if (allowExtra && std::strncmp(arg, "--", 2) == 0) {
        o->extra.push_back(arg);
        if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) o->extra.push_back(argv[++i]);
        continue;
      }
      *error = std::string("unknown option \"") + arg + "\"";
      return false;
    }
    const char* value = nullptr;
    if (row->takesValue) {
      if (i + 1 >= argc) {
        *error = std::string(arg) + " needs a value";
        return false;
      }
      // The next argument is taken as the value even when it looks like an option: "--out --loop"
      // sets out to "--loop".
      value = argv[++i];
    }
    if (!row->apply(o, value, error)) return false;
  }
  if (o->font.empty() || o->midi.empty() || o->out.empty()) {
    *error = "--font, --midi and --out are all needed";
    return false;
  }
  // A looping stream never goes inactive, so without a length the render would have no end.
  if (o->loop && o->seconds <= 0) {
    *error = "--loop needs --seconds: a looping file never ends";
    return false;
  }
  return true;
}

}  // namespace ritmello::tools
