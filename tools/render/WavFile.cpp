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

WavWriter::~WavWriter() {
  if (file_) std::fclose(file_);
}

bool WavWriter::Open(const std::string& path, uint32_t sampleRate) {
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) return false;
  char h[kHeaderBytes];
  Header(h, sampleRate, 0);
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
  char h[kHeaderBytes];
  Header(h, rate_, static_cast<uint32_t>(std::min(dataBytes_, kMaxDataBytes)));
  bool ok = !failed_ && std::fseek(file_, 0, SEEK_SET) == 0 && std::fwrite(h, 1, kHeaderBytes, file_) == kHeaderBytes;
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  return ok;
}

bool WriteWav(const std::string& path, const std::vector<float>& samples, uint32_t rate) {
  WavWriter w;
  return w.Open(path, rate) && w.Append(samples.data(), static_cast<uint32_t>(samples.size() / 2)) && w.Finish();
}

}  // namespace ritmello::tools
