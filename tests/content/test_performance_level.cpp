// SPDX-License-Identifier: GPL-3.0-or-later
// Every catalogue style played through the player with its loudest moments
// (intro, both fills laid over the main section, PERCS over VARIATION, END)
// stays below full scale: at the default gain with headroom to spare, and at
// the highest gain without a clipped sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "library/StyleCatalogue.h"
#include "tools/render/Performance.h"

using namespace ritmello;

namespace {

constexpr const char* kLoudPerformance = "start@0 intro@0 var@1 fill1@5 percs@6 fill2@10 end@13";

struct LevelCase {
  int gain;          // SoundFont volume, percent
  float ceiling;     // the highest sample allowed
};

float PeakOf(int family, int index, int gain) {
  tools::PerformanceOptions o;
  o.family = family;
  o.index = index;
  o.script = kLoudPerformance;
  o.font = RITMELLO_DRUM_FONT;
  o.styles = RITMELLO_STYLE_DIR;
  o.gain = gain;
  o.out = "unused.wav";
  tools::Performance p;
  std::string error;
  EXPECT_TRUE(tools::RenderPerformance(o, &p, &error)) << family << ":" << index << " " << error;
  float peak = 0;
  for (float s : p.audio) peak = std::max(peak, std::abs(s));
  return peak;
}

class PerformanceLevel : public testing::TestWithParam<int> {};

// One family per test, so that ctest can run families side by side.
TEST_P(PerformanceLevel, LoudestMomentsStayBelowFullScale) {
  const int family = GetParam();
  library::LoadCatalogue();
  // -1 dBFS at the default gain; just under full scale at twice the gain.
  const LevelCase cases[] = {{100, 0.8913f}, {200, 0.9999f}};
  int played = 0;
  for (int index = 0; index < library::kStylesPerFamily; ++index) {
    if (!library::IsEntryInUse(library::CatalogueEntry(family, index))) continue;
    ++played;
    for (const LevelCase& c : cases) {
      const float peak = PeakOf(family, index, c.gain);
      std::printf("level %d:%d gain %d peak %.4f (%.2f dBFS)\n", family, index, c.gain, peak,
                  20 * std::log10(std::max(peak, 1e-9f)));
      EXPECT_LE(peak, c.ceiling) << family << ":" << index << " at gain " << c.gain;
      EXPECT_GT(peak, 0.05f) << family << ":" << index << " at gain " << c.gain << " barely heard";
    }
  }
  EXPECT_GT(played, 0) << "family " << family << " has no style";
}

INSTANTIATE_TEST_SUITE_P(Families, PerformanceLevel, testing::Range(0, 12));

}  // namespace
