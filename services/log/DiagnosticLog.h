// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Switchable trace of what the program does, one line per call on standard
// output: "LOG:" tag " : " text. Off until the hidden strip of the loading
// window is clicked; nothing turns it off again.
//
// Threads: any but the mixing thread. Each line reaches the output in one
// write, so lines of one thread keep their order and are never interleaved.

#include <atomic>
#include <cstdint>
#include <string_view>

namespace ritmello {

// False at start; set once by the GUI thread.
extern std::atomic<bool> LogEnabled;

void Log(std::string_view text);
void LogTagged(std::string_view tag, std::string_view text);
// Writes "-1" for true and "0" for false.
void LogBool(std::string_view tag, bool value);
void LogInt(std::string_view tag, int32_t value);
// The value read as unsigned 32-bit: -1 is written 4294967295.
void LogUInt(std::string_view tag, uint32_t value);

}  // namespace ritmello
