// SPDX-License-Identifier: GPL-3.0-or-later
// ritmello-render's pieces: the command line, the render and its event log.
#include <gtest/gtest.h>

#include "tests/engine/support/TinySoundFont.h"
#include "tools/render/EventLog.h"
#include "tools/render/RenderFile.h"
#include "tools/render/RenderOptions.h"

namespace ritmello::tools {
namespace {

// Puts the program name in front as argv[0], then points argv into the strings of the by-value
// copy `args`, which lives until ParseRenderArgs returns, so every char* stays valid for the call.
bool Parse(std::vector<std::string> args, RenderOptions* o, std::string* error) {
  args.insert(args.begin(), "ritmello-render");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  return ParseRenderArgs(static_cast<int>(argv.size()), argv.data(), o, error);
}

// Each of these command lines must be refused with a non-empty error that holds no newline; the
// cases cover no arguments, no --out, a --seconds that is not a number or is negative, a trailing
// --loop, an --out with no value and a --tempo of 3.
TEST(RenderTool, BadCommandLinesGiveOneLineErrors) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--font", "a.sf2", "--midi", "a.mid"},
      {"--font", "a.sf2", "--midi", "a.mid", "--out", "a.wav", "--seconds", "x"},
      {"--font", "a.sf2", "--midi", "a.mid", "--out", "a.wav", "--seconds", "-1"},
      {"--font", "a.sf2", "--midi", "a.mid", "--out", "a.wav", "--loop"},
      {"--font", "a.sf2", "--midi", "a.mid", "--out"},
      {"--font", "a.sf2", "--midi", "a.mid", "--out", "a.wav", "--tempo", "3"},
  };
  for (const auto& args : bad) {
    RenderOptions o;
    std::string error;
    EXPECT_FALSE(Parse(args, &o, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(error.find('\n'), std::string::npos);
  }
  RenderOptions o;
  std::string error;
  // A good line may put its flags in any order, before or after the required files.
  ASSERT_TRUE(Parse({"--loop", "--seconds", "2.5", "--font", "f", "--midi", "m", "--out", "w", "--events", "e"}, &o,
                    &error));
  EXPECT_TRUE(o.loop);
  EXPECT_DOUBLE_EQ(o.seconds, 2.5);
  EXPECT_EQ(o.events, "e");
}

// Three seconds of looped rendering must give exactly 3 * 44100 stereo frames, 264600 floats. At
// 120 bpm and division 480 the beats fall 22050 frames apart and a 4-beat loop lasts 88200 frames,
// so note-on index 5 lies at 88200 + 22050 = 110250.
TEST(RenderTool, RendersTheLengthAskedAndLogsExactFrames) {
  RenderOptions o;
  o.font = testing::TinySoundFontFile();
  o.midi = testing::WriteTempFile("loop.mid", testing::DrumLoop(480, 4, 120.0));
  o.out = "unused.wav";
  o.events = "unused.txt";
  o.loop = true;
  o.seconds = 3.0;
  Rendered r;
  std::string error;
  ASSERT_TRUE(RenderToMemory(o, &r, &error)) << error;
  EXPECT_EQ(r.audio.size(), 3u * 44100u * 2u);
  std::vector<std::string> notes;
  for (const audio::TapEvent& e : r.events)
    if (e.type == audio::EventType::Note && e.data2 > 0) notes.push_back(EventLine(e));
  ASSERT_GE(notes.size(), 6u);
  EXPECT_EQ(notes[0], "0\t9\tnote\t36\t100\n");
  EXPECT_EQ(notes[5], "110250\t9\tnote\t36\t100\n");  // the second loop's second beat
}

// A font path that does not exist, and then a MIDI file cut off after its header tag, must each
// fail with the failing path in the error.
TEST(RenderTool, MissingOrDamagedFilesAreNamedInTheError) {
  RenderOptions o;
  o.font = "/nonexistent.sf2";
  o.midi = testing::WriteTempFile("ok.mid", testing::DrumLoop(480, 1, 120.0));
  Rendered r;
  std::string error;
  EXPECT_FALSE(RenderToMemory(o, &r, &error));
  EXPECT_NE(error.find("/nonexistent.sf2"), std::string::npos);
  o.font = testing::TinySoundFontFile();
  o.midi = testing::WriteTempFile("bad.mid", {'M', 'T', 'h', 'd', 0});
  EXPECT_FALSE(RenderToMemory(o, &r, &error));
  EXPECT_NE(error.find("bad.mid"), std::string::npos);
}

}  // namespace
}  // namespace ritmello::tools
