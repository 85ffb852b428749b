// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// 16-bit stereo PCM WAV files.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace ritmello::tools {

// Interleaved stereo floats, clipped to -1..1, as a whole WAV file into
// file. False when a write fails.
bool WriteWav(std::FILE* file, const std::vector<float>& interleaved, uint32_t sampleRate);

// Writes a WAV file block by block into an open file, in constant memory: the
// sizes in the header are filled in by Finish(). Into a pipe, which cannot be
// gone back over, the header says "as long as the data goes", the largest
// sizes, as streamed WAV files do. The file stays open; its owner closes it.
class WavWriter {
 public:
  WavWriter() = default;
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  // knownFrames, when given, goes into the header of a pipe at once.
  bool Open(std::FILE* file, uint32_t sampleRate, uint64_t knownFrames = 0);
  // Interleaved stereo floats, clipped to -1..1.
  bool Append(const float* interleaved, uint32_t frames);
  // Completes the header and flushes; false if any write failed or the
  // audio does not fit a WAV file (4 GB).
  bool Finish();

 private:
  std::FILE* file_ = nullptr;
  bool seekable_ = false;
  uint32_t rate_ = 0;
  uint64_t dataBytes_ = 0;
  bool failed_ = false;
  std::vector<char> pcm_;
};

}  // namespace ritmello::tools
