// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The last stage of the mix: a per-sample soft knee that keeps the output
// below full scale however high the gain is set. Below the knee a sample
// passes unchanged (bit for bit); above it the curve rises smoothly (slope 1
// at the knee) towards the ceiling and never reaches it. No state, no
// allocation, no lock.

#include <cmath>
#include <cstdint>

namespace ritmello::audio {

inline constexpr float kSafetyKnee = 0.891f;      // -1 dBFS
inline constexpr float kSafetyCeiling = 0.999f;   // just under full scale

// Mixing or device thread.
inline float SafetyLimit(float x) {
  const float a = std::fabs(x);
  if (a <= kSafetyKnee) return x;
  if (!(a == a)) return 0.0f;  // a NaN would poison the device: silence instead
  constexpr float room = kSafetyCeiling - kSafetyKnee;
  const float y = kSafetyKnee + room * std::tanh((a - kSafetyKnee) / room);
  const float bounded = y < kSafetyCeiling ? y : kSafetyCeiling;
  return x < 0 ? -bounded : bounded;
}

// Mixing or device thread: the whole interleaved buffer in place.
inline void SafetyLimit(float* interleaved, uint32_t samples) {
  for (uint32_t i = 0; i < samples; ++i) interleaved[i] = SafetyLimit(interleaved[i]);
}

}  // namespace ritmello::audio
