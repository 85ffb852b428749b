#pragma once
// 16-bit stereo PCM WAV files.

#include <cstdint>
#include <string>
#include <vector>

namespace ritmello::tools {

// Interleaved stereo floats, clipped to -1..1. False when the file cannot
// be written.
bool WriteWav(const std::string& path, const std::vector<float>& interleaved, uint32_t sampleRate);

}  // namespace ritmello::tools
