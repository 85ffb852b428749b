// SPDX-License-Identifier: GPL-3.0-or-later
// The drums out settings as the settings file holds them.
#include <gtest/gtest.h>

#include "engine/drumsout/DrumsSender.h"
#include "library/ProgramSettings.h"

namespace ritmello::drumsout {
namespace {

TEST(DrumsOutSettings, DefaultsThenRoundTrip) {
  library::ProgramSettings settings;
  EXPECT_EQ(ReadDrumsOut(settings), DrumsOutSettings{});
  EXPECT_EQ(ReadDrumsOut(settings).channel, 10);
  const DrumsOutSettings s{true, 3, true, {"ALSA: Drum Module MIDI 1", "JACK: sampler:in"}};
  WriteDrumsOut(settings, s);
  EXPECT_EQ(settings.GetString("drumsout.ports", ""), "ALSA: Drum Module MIDI 1 | JACK: sampler:in");
  EXPECT_EQ(ReadDrumsOut(settings), s);
  WriteDrumsOut(settings, DrumsOutSettings{});
  EXPECT_FALSE(settings.Get("drumsout.ports").has_value());
}

// A channel outside 1..16 in the file reads as channel 10; one out of range
// is never written.
TEST(DrumsOutSettings, ChannelOutOfRange) {
  library::ProgramSettings settings;
  for (const char* text : {"0", "17", "-3", "ten"}) {
    settings.Set("drumsout.channel", text);
    EXPECT_EQ(ReadDrumsOut(settings).channel, 10) << text;
  }
  for (const auto& [given, kept] : {std::pair{0, 1}, {16, 16}, {40, 16}}) {
    DrumsOutSettings s;
    s.channel = given;
    WriteDrumsOut(settings, s);
    EXPECT_EQ(ReadDrumsOut(settings).channel, kept) << given;
  }
}

}  // namespace
}  // namespace ritmello::drumsout
