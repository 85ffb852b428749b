// SPDX-License-Identifier: GPL-3.0-or-later
// ritmello-render's performance mode seen from outside: a style file of the
// test's own, a script of presses, and the event log it writes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/engine/player/StyleFixture.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::testing {
namespace {

// 22050 frames is 44,100 × 60 / 120, so any frame count divisible by kBeat falls exactly on a
// beat.
constexpr uint64_t kBeat = 22050;  // 120 a minute at 44,100 frames a second

// Section keys re-sent on the drum channel, by the beat they start on.
std::map<uint64_t, std::vector<int>> DrumKeysByBeat(const std::string& log) {
  std::map<uint64_t, std::vector<int>> keys;
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream f(line);
    uint64_t frame = 0;
    int channel = 0, key = 0, velocity = 0;
    std::string kind;
    // A line that fails to parse leaves channel at 0, so the next test skips it.
    f >> frame >> channel >> kind >> key >> velocity;
    // Only note-ons on the drum channel count, since velocity 0 is a release. The hat is left out
    // so that each beat keeps just its section key.
    if (channel != 9 || kind != "note" || velocity == 0 || key == kHatKey) continue;
    // Notes off the beat are dropped: frame 33075 is beat 1.5 and leaves a remainder.
    if (frame % kBeat == 0) keys[frame / kBeat].push_back(key);
  }
  return keys;
}

TEST(RenderPerformance, ScriptedSectionsInTheEventLog) {
  StyleSpec spec;
  const std::string style = WriteTempFile("performance.mid", StyleFile(spec));
  // The directory, with its trailing slash; the WAV and the log are written beside the style file.
  const std::string dir = style.substr(0, style.rfind('/') + 1);
  const std::string wav = dir + "performance.wav";
  const std::string log = dir + "performance.txt";
  const std::string command = std::string(RITMELLO_RENDER) + " --style-file " + style +
                              " --tpb 480 --timesig 4/4 --tempo 120 --font " + TinySoundFontFile() +
                              " --styles " + dir + " --script \"intro@0 start@0 fill2@5.5 end@9\"" +
                              " --out " + wav + " --events " + log;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const auto keys = DrumKeysByBeat(log);
  // Four beats of intro and main until the fill pressed at 5.5 comes in at beat 6. The fill runs
  // to the pattern end, the variation starts at 8, and END comes in at 12.
  const std::vector<int> expected = {41, 41, 41, 41, 36, 36, 47, 47, 38, 38, 38, 38, 49, 49, 49, 49};
  for (uint64_t beat = 0; beat < expected.size(); ++beat) {
    ASSERT_EQ(keys.count(beat), 1u) << "beat " << beat;
    EXPECT_EQ(keys.at(beat), std::vector<int>{expected[beat]}) << "beat " << beat;
  }
  EXPECT_EQ(keys.count(16), 0u) << "END lets the stream stop";
  std::ifstream w(wav, std::ios::binary | std::ios::ate);
  // 16 beats of 22050 frames at four bytes a frame make 1,411,200 bytes, so the WAV must be longer
  // than the whole performance.
  EXPECT_GT(static_cast<uint64_t>(w.tellg()), 16 * kBeat * 2 * 2);
}

TEST(RenderPerformance, BadScriptIsRefused) {
  const std::string command = std::string(RITMELLO_RENDER) +
                              " --style 1:0 --script \"jump@1\" --out /dev/null 2>/dev/null";
  // jump is not a press the script takes, so the tool must exit non-zero.
  EXPECT_NE(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace ritmello::testing
