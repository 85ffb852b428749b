// SPDX-License-Identifier: GPL-3.0-or-later
// The synthesizer's three pairs: the drums with every effect tail, the main
// output's click and the monitor's click. The main click sounds as a click
// on the kit channel would, its reverb included; the monitor's stays dry.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/audio/Synth.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::audio {
namespace {

// Energy of each pair over a second after one click note on `channel`, with
// the kit channel's reverb send at 127 (and the click channel's own, sent
// straight, when `straight`: the effects mode sends it to every channel).
std::vector<double> PairsAfterClick(uint8_t channel, bool straight) {
  std::unique_ptr<Synth> synth = Synth::Create(48000, true);
  EXPECT_TRUE(synth && synth->LoadFont(testing::TinySoundFontFile()));
  if (!synth) return {};
  synth->Apply(9, EventType::Reverb, 127);
  if (straight) synth->Apply(channel, EventType::Reverb, 127);
  synth->Apply(channel, EventType::Note, 33 | (127 << 8));
  std::vector<double> energy(kPairs, 0.0);
  std::vector<float> block(kSynthBlock * kFrameFloats);
  for (int b = 0; b < 48000 / static_cast<int>(kSynthBlock); ++b) {
    synth->Render(block.data(), kSynthBlock);
    for (uint32_t i = 0; i < kSynthBlock; ++i)
      for (uint32_t p = 0; p < kPairs; ++p) energy[p] += std::fabs(block[i * kFrameFloats + 2 * p]);
  }
  return energy;
}

TEST(SynthPairs, TheMainClickRingsInTheReverbTheMonitorClickStaysDry) {
  // The kit channel's send alone (a style's own controller 91) reaches the
  // main click.
  const std::vector<double> main = PairsAfterClick(kClickChannel, false);
  ASSERT_EQ(main.size(), kPairs);
  EXPECT_GT(main[kClickPair], 0.0);
  EXPECT_GT(main[kDrumsPair], 0.0) << "no reverb tail of the main click";
  EXPECT_EQ(main[kMonitorClickPair], 0.0);

  for (const bool straight : {false, true}) {
    const std::vector<double> ears = PairsAfterClick(kMonitorClickChannel, straight);
    ASSERT_EQ(ears.size(), kPairs);
    EXPECT_GT(ears[kMonitorClickPair], 0.0);
    // (The reverb's own floor, far below hearing, is no tail.)
    EXPECT_LT(ears[kDrumsPair], 1e-4 * main[kDrumsPair]) << "the monitor's click rang in the drums' reverb, straight "
                                                           << straight;
    EXPECT_EQ(ears[kClickPair], 0.0);
  }
}

}  // namespace
}  // namespace ritmello::audio
