// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// 16-bit stereo PCM WAV files.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ritmello::tools {

// Interleaved stereo floats, clipped to -1..1. False when the file cannot
// be written.
bool WriteWav(const std::string& path, const std::vector<float>& interleaved, uint32_t sampleRate);

// Writes a WAV file block by block, in constant memory: the sizes in the
// header are filled in by Finish().
class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;
  ~WavWriter();

  bool Open(const std::string& path, uint32_t sampleRate);
  // Interleaved stereo floats, clipped to -1..1.
  bool Append(const float* interleaved, uint32_t frames);
  // Completes the header and closes the file; false if any write failed or
  // the audio does not fit a WAV file (4 GB).
  bool Finish();

 private:
  std::FILE* file_ = nullptr;
  uint32_t rate_ = 0;
  uint64_t dataBytes_ = 0;
  bool failed_ = false;
  std::vector<char> pcm_;
};

}  // namespace ritmello::tools
