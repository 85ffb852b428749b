// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target: the style notation compiler on any text. Every include
// reads the input itself, so nesting and expansion limits are reached too.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "tools/stylec/StyleMidi.h"
#include "tools/stylec/StyleSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ritmello::content;
  const std::string text(reinterpret_cast<const char*>(data), size);
  SourceEnv env;
  env.readFile = [&text](const std::string&) { return text; };
  try {
    const CompiledStyle style = ParseStyle(text, "fuzz.wsrc", env);
    (void)WriteStyleMidi(style);
    MidiOptions audition;
    audition.auditionSection = 4;
    audition.loops = 2;
    (void)WriteStyleMidi(style, audition);
  } catch (const SourceError&) {
  } catch (const std::runtime_error&) {
  }
  return 0;
}
