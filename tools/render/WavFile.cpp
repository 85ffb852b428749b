// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/WavFile.h"

#include <algorithm>
#include <cmath>

namespace ritmello::tools {
namespace {

constexpr uint32_t kHeaderBytes = 44;
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFu - 36;

void Put32(char* at, uint32_t v) {
  for (int k = 0; k < 4; ++k) at[k] = char(v >> (8 * k));
}
void Put16(char* at, uint16_t v) {
  at[0] = char(v);
  at[1] = char(v >> 8);
}

void Header(char* h, uint32_t rate, uint32_t dataBytes) {
  std::copy_n("RIFF", 4, h);
  Put32(h + 4, 36 + dataBytes);
  std::copy_n("WAVEfmt ", 8, h + 8);
  Put32(h + 16, 16);
  Put16(h + 20, 1);  // PCM
  Put16(h + 22, 2);
  Put32(h + 24, rate);
  Put32(h + 28, rate * 4);
  Put16(h + 32, 4);
  Put16(h + 34, 16);
  std::copy_n("data", 4, h + 36);
  Put32(h + 40, dataBytes);
}

}  // namespace

bool WavWriter::Open(std::FILE* file, uint32_t sampleRate, uint64_t knownFrames) {
  file_ = file;
  seekable_ = std::ftell(file) == 0 && std::fseek(file, 0, SEEK_SET) == 0;
  const uint64_t pipeBytes = knownFrames > 0 ? std::min(knownFrames * 4, kMaxDataBytes) : kMaxDataBytes;
  char h[kHeaderBytes];
  Header(h, sampleRate, seekable_ ? 0 : static_cast<uint32_t>(pipeBytes));
  failed_ = std::fwrite(h, 1, kHeaderBytes, file_) != kHeaderBytes;
  rate_ = sampleRate;
  return !failed_;
}

bool WavWriter::Append(const float* samples, uint32_t frames) {
  if (!file_ || failed_) return false;
  const size_t count = size_t{frames} * 2;
  pcm_.resize(count * 2);
  for (size_t i = 0; i < count; ++i) {
    const auto v = static_cast<int16_t>(std::lround(std::clamp(samples[i], -1.0f, 1.0f) * 32767.0f));
    pcm_[2 * i] = char(v);
    pcm_[2 * i + 1] = char(v >> 8);
  }
  dataBytes_ += pcm_.size();
  failed_ = dataBytes_ > kMaxDataBytes || std::fwrite(pcm_.data(), 1, pcm_.size(), file_) != pcm_.size();
  return !failed_;
}

bool WavWriter::Finish() {
  if (!file_) return false;
  bool ok = !failed_;
  if (ok && seekable_) {
    char h[kHeaderBytes];
    Header(h, rate_, static_cast<uint32_t>(std::min(dataBytes_, kMaxDataBytes)));
    ok = std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, kHeaderBytes, file_) == kHeaderBytes;
  }
  ok = std::fflush(file_) == 0 && ok;
  file_ = nullptr;
  return ok;
}

bool WriteWav(std::FILE* file, const std::vector<float>& samples, uint32_t rate) {
  WavWriter w;
  return w.Open(file, rate, samples.size() / 2) && w.Append(samples.data(), static_cast<uint32_t>(samples.size() / 2)) && w.Finish();
}

}  // namespace ritmello::tools
