// SPDX-License-Identifier: GPL-3.0-or-later
// The output's soft knee: transparent below -1 dBFS, bounded and monotonic
// above it, never at full scale whatever the gain.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/audio/OutputSafety.h"

using namespace ritmello::audio;

namespace {

TEST(OutputSafety, BelowTheKneeEverySampleIsUnchangedBitForBit) {
  const float cases[] = {0.0f, -0.0f, 1e-30f, 0.25f, -0.5f, 0.8909f, kSafetyKnee, -kSafetyKnee};
  for (float x : cases) {
    const float y = SafetyLimit(x);
    EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << x;
  }
}

TEST(OutputSafety, AboveTheKneeBoundedMonotonicAndSymmetric) {
  struct Case {
    float in;
    float atLeast;  // the knee bends, it does not flatten early
  };
  const Case cases[] = {{0.9f, 0.899f}, {1.0f, 0.96f}, {1.5f, 0.99f}, {4.0f, 0.998f}, {1e6f, 0.998f}};
  for (const Case& c : cases) {
    const float y = SafetyLimit(c.in);
    EXPECT_GE(y, c.atLeast) << c.in;
    EXPECT_LE(y, kSafetyCeiling) << c.in;
    EXPECT_LT(y, c.in) << c.in;
    EXPECT_EQ(SafetyLimit(-c.in), -y) << c.in;
  }
  float last = 0;
  for (float x = 0; x < 3.0f; x += 1e-4f) {
    const float y = SafetyLimit(x);
    EXPECT_GE(y, last) << x;
    last = y;
  }
}

TEST(OutputSafety, AGrooveAtTwiceItsLevelNeverReachesFullScale) {
  // A decaying 1 kHz hit that peaks at -1 dBFS, at twice its level (gain 200 %).
  std::vector<float> out(2 * 4410);
  for (size_t i = 0; i < out.size() / 2; ++i) {
    const float v = 2.0f * kSafetyKnee * std::exp(-float(i) / 800.0f) *
                    std::sin(2.0f * 3.14159265f * 1000.0f * float(i) / 44100.0f);
    out[2 * i] = v;
    out[2 * i + 1] = -v;
  }
  const std::vector<float> in = out;
  SafetyLimit(out.data(), static_cast<uint32_t>(out.size()));
  for (size_t i = 0; i < out.size(); ++i) {
    EXPECT_LT(std::fabs(out[i]), 1.0f) << i;
    if (std::fabs(in[i]) <= kSafetyKnee) {
      EXPECT_EQ(out[i], in[i]) << i;
    }
  }
}

}  // namespace
