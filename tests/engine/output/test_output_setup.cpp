// SPDX-License-Identifier: GPL-3.0-or-later
// Output set-up: the update-period rule, InitAudio's log, volume and gain,
// the effects flag, clamped options, the device change and the shutdown.
#include <gtest/gtest.h>

#include <sstream>

#include "engine/output/OutputKeeper.h"
#include "engine/output/OutputSetup.h"
#include "engine/player/PlayerState.h"
#include "library/AppSettings.h"
#include "services/log/DiagnosticLog.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::engine {
namespace {

namespace audio = ritmello::audio;

// Splits captured text into lines at each newline, with the newline dropped. A trailing newline
// adds no empty last line, because getline stops at the end of the input: "a\nb\n" gives {"a",
// "b"}.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Each pair is a buffer and its expected period. Rounding is to nearest: 32/3 = 10.67 gives 11,
// 31/3 = 10.33 gives 10, and 250/3 = 83.3 gives 83. Anything whose third is below 10, including 0,
// is raised to 10. A billion gives 333333333, so this function sets no upper cap.
TEST(UpdatePeriod, IsAThirdOfTheBufferRoundedAndAtLeastTen) {
  const std::pair<uint32_t, uint32_t> cases[] = {{20, 10},   {21, 10},   {24, 10},    {27, 10},  {28, 10},
                                                 {29, 10},   {31, 10},   {32, 11},    {100, 33}, {250, 83},
                                                 {1000, 333}, {0, 10},   {1000000000, 333333333}};
  for (auto [buffer, period] : cases) EXPECT_EQ(UpdatePeriodFor(buffer), period) << "buffer " << buffer;
}

// For each of modes 0, 1 and 2, the no-effects bit must be set exactly when the mode is 0. The
// other bits must be the same fixed set in every mode.
TEST(StyleStreamFlags, NoEffectsOnlyInMode0) {
  for (int32_t mode : {0, 1, 2}) {
    const uint32_t f = StyleStreamFlags(mode);
    EXPECT_EQ((f & audio::kNoFx) != 0, mode == 0);
    EXPECT_EQ(f & ~audio::kNoFx,
              audio::kLoop | audio::kNoSysReset | audio::kDecayEnd | audio::kDecaySeek | audio::kClockOut | audio::kDrumsOut);
  }
}

// Where the chosen output plays, by its name, whatever position the list
// gives it; when it is away, a JACK client falls back on the server's first
// client and any other output on the default, and with no JACK server a JACK
// client waits.
TEST(ChooseOutput, ByNameWithFallbacks) {
  // In this list "JACK: system" sits at position 4, the first JACK entry, so the JACK fallback
  // cases expect device 4. Positions 0 and 1 are "No sound" and "Default" in every list here.
  const std::vector<std::string> all = {"No sound",     "Default",     "ALSA: HDA Intel PCH: ALC892 Analog",
                                        "ALSA: USB Audio", "JACK: system", "JACK: alpha", "JACK: beta"};
  const std::vector<std::string> noJack = {"No sound", "Default", "ALSA: HDA Intel PCH: ALC892 Analog"};
  const std::vector<std::string> bare = {"No sound", "Default"};
  using S = OutputState;
  const struct {
    const char* chosen;
    const std::vector<std::string>& names;
    S state;
    int32_t device;
  } cases[] = {
      {"JACK: alpha", all, S::Open, 5},
      {"JACK: beta", all, S::Open, 6},
      {"ALSA: USB Audio", all, S::Open, 3},
      {"No sound", bare, S::Open, 0},
      {"Default", bare, S::Open, 1},
      {"No sound", {}, S::Open, 0},  // needs no list
      {"JACK: gamma", all, S::Fallback, 4},
      {"ALSA: Scarlett 2i2", all, S::Fallback, 1},
      {"ALSA: USB Audio", bare, S::Fallback, 1},
      {"JACK: alpha", noJack, S::Waiting, -1},
      {"JACK: alpha", bare, S::Waiting, -1},
  };
  // Trace: "ALSA: USB Audio" is absent from `bare` and is not a JACK name, so it falls back on
  // device 1 with state Fallback. "JACK: alpha" in `noJack` finds no JACK entry at all, so it gets
  // Waiting with device -1.
  for (const auto& c : cases) {
    const OutputChoice got = ChooseOutput(c.chosen, c.names);
    EXPECT_EQ(got.state, c.state) << c.chosen << " in a list of " << c.names.size();
    EXPECT_EQ(got.device, c.device) << c.chosen << " in a list of " << c.names.size();
  }
}

// Reads the device list of the machine the test runs on, so only the two fixed leading entries can
// be checked.
TEST(DeviceList, StartsWithNoSoundAndTheDefault) {
  const std::vector<std::string> names = Read_Audio_Device_Info();
  ASSERT_GE(names.size(), 2u);
  EXPECT_EQ(names[0], "No sound");
  EXPECT_EQ(names[1], "Default");
}

// Before each test, turns logging on and zeroes the font and stream handles. After each test,
// frees the output and the installed font, so the next test starts with no output open and no
// font.
class OutputSetup : public ::testing::Test {
 protected:
  void SetUp() override {
    LogEnabled.store(true);
    PlayerState.FontHandle.store(0);
    PlayerState.StreamHandle.store(0);
  }
  void TearDown() override {
    audio::OutputFree();
    audio::FontFree(PlayerState.FontHandle.load());
    PlayerState.FontHandle.store(0);
    PlayerState.StreamHandle.store(0);
    LogEnabled.store(false);
  }
  // Captures stdout around InitAudio, so that its log lines can be compared as a list of strings.
  std::vector<std::string> Init(const OutputOptions& o, const std::string& font) {
    ::testing::internal::CaptureStdout();
    InitAudio(o, font);
    return Lines(::testing::internal::GetCapturedStdout());
  }
};

// For a good font, the existence check logs -1 and the font error logs 0. The first "font free"
// logs 0 because no earlier font existed. A 250 ms buffer gives an update period of 83.
TEST_F(OutputSetup, InitAudioLogsEveryStepAndInstallsTheFont) {
  const std::string font = testing::TinySoundFontFile();
  const std::vector<std::string> want = {
      "LOG: : start bass init", "LOG: : " + font,          "LOG:sbankdrum EXIST : -1",
      "LOG:sfont err  : 0",     "LOG:font free : 0",       "LOG: : Stream set fonts ok",
      "LOG: : Font load ok",    "LOG: : fine bass init"};
  EXPECT_EQ(Init({0, 250}, font), want);
  EXPECT_NE(PlayerState.FontHandle.load(), 0u);
  EXPECT_TRUE(audio::OutputIsOpen());
  EXPECT_EQ(audio::GetConfig(audio::Config::BufferMs), 250u);
  EXPECT_EQ(audio::GetConfig(audio::Config::UpdatePeriodMs), 83u);
}

// A missing font logs exist 0 and error 3, then goes straight to "fine bass init". The free,
// set-fonts and load lines are absent, and the handle from the first Init stays installed.
TEST_F(OutputSetup, AMissingFontKeepsThePreviousOne) {
  Init({0, 250}, testing::TinySoundFontFile());
  const audio::Handle first = PlayerState.FontHandle.load();
  audio::OutputFree();
  const std::vector<std::string> want = {"LOG: : start bass init", "LOG: : /nonexistent/sbankdrum.dat",
                                         "LOG:sbankdrum EXIST : 0", "LOG:sfont err  : 3", "LOG: : fine bass init"};
  EXPECT_EQ(Init({0, 250}, "/nonexistent/sbankdrum.dat"), want);
  EXPECT_EQ(PlayerState.FontHandle.load(), first);
  // A second good font frees the first.
  audio::OutputFree();
  const std::vector<std::string> again = Init({0, 250}, testing::TinySoundFontFile());
  EXPECT_EQ(again[4], "LOG:font free : -1");
  EXPECT_NE(PlayerState.FontHandle.load(), first);
}

TEST_F(OutputSetup, ADamagedFontIsRefused) {
  // Seven bytes that begin with "RIFF". Init logs error 4 and stops with five lines, and no font
  // handle is installed.
  const std::string bad = testing::WriteTempFile("bad.sf2", {'R', 'I', 'F', 'F', 1, 2, 3});
  const std::vector<std::string> lines = Init({0, 250}, bad);
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[3], "LOG:sfont err  : 4");
  EXPECT_EQ(PlayerState.FontHandle.load(), 0u);
}

TEST_F(OutputSetup, OutOfRangeOptionsAreClampedWhereUsed) {
  struct Case {
    int32_t device;
    uint32_t buffer;
    uint32_t wantBuffer, wantPeriod;
  };
  // Traces: buffer 0 is raised to 10 with period 10. A billion is capped at 5000 ms and its period
  // at 100, not 5000/3. A buffer of 20 keeps 20 with the floor period of 10. Devices -7 and 999
  // keep their buffer clamps like any other case.
  const Case cases[] = {{0, 0, 10, 10}, {0, 1000000000, 5000, 100}, {-7, 250, 250, 83}, {999, 20, 20, 10}};
  for (const Case& c : cases) {
    Init({c.device, c.buffer}, testing::TinySoundFontFile());
    EXPECT_EQ(audio::GetConfig(audio::Config::BufferMs), c.wantBuffer);
    EXPECT_EQ(audio::GetConfig(audio::Config::UpdatePeriodMs), c.wantPeriod);
    // Only checked when the output opened, since a machine without the hardware leaves it closed.
    // Device 0 stays 0, and any other requested device ends up as device 1.
    if (audio::OutputIsOpen()) {
      EXPECT_EQ(audio::OutputDevice(), c.device == 0 ? 0 : 1);
    }
    audio::OutputFree();
  }
}

TEST_F(OutputSetup, VolumeAndGainScaleStreamAndFont) {
  Init({0, 250}, testing::TinySoundFontFile());
  const testing::Bytes midi = testing::DrumLoop(480, 4, 120.0);
  const audio::Handle s = audio::StreamCreateMemory(midi.data(), midi.size(), StyleStreamFlags(1));
  ASSERT_NE(s, 0u);
  PlayerState.StreamHandle.store(s);
  // The volume is v/100 held between 0.01 and 1: both 1 and 0 give 0.01, and 250 gives 1.0.
  const std::pair<int32_t, float> volumes[] = {{1, 0.01f}, {50, 0.5f}, {100, 1.0f}, {0, 0.01f}, {250, 1.0f}};
  for (auto [v, want] : volumes) {
    Set_MidiVol(v);
    EXPECT_FLOAT_EQ(audio::ChannelGetVolume(s), want) << v;
  }
  // The font gain is g/100 held between 0.5 and 2: 10 gives 0.5, and 900 gives 2.0.
  const std::pair<int32_t, float> gains[] = {{50, 0.5f}, {100, 1.0f}, {200, 2.0f}, {10, 0.5f}, {900, 2.0f}};
  for (auto [g, want] : gains) {
    Set_Gain(g);
    EXPECT_FLOAT_EQ(audio::FontGetVolume(PlayerState.FontHandle.load()), want) << g;
  }
}

TEST_F(OutputSetup, DeviceChangeRunsItsStepsInOrderOnlyForAnotherDevice) {
  Init({0, 250}, testing::TinySoundFontFile());
  library::AppSettings.OutputDevice.store(0);
  std::vector<std::string> steps;
  DeviceChangeSteps s;
  s.saveOptions = [&] { steps.push_back("save " + std::to_string(library::AppSettings.OutputDevice.load())); };
  s.applyStyle = [&] { steps.push_back(audio::OutputIsOpen() ? "style, open" : "style, closed"); };
  s.wait = [&](int ms) { steps.push_back("wait " + std::to_string(ms)); };
  // Asking for the device already stored returns false and calls none of the steps.
  EXPECT_FALSE(ChangeOutputDevice(0, s));
  EXPECT_TRUE(steps.empty());
  // To device 1 and back to 0: device 1 may have no hardware here, which
  // leaves the output closed, as it would on the stage.
  EXPECT_TRUE(ChangeOutputDevice(1, s));
  EXPECT_TRUE(ChangeOutputDevice(0, s));
  // Each change saves the new device, applies the style with the output closed, waits 200 ms and
  // applies the style again. steps[3] is compared with itself because whether device 1 opened
  // depends on the machine. Only the return to device 0 is known to end open.
  const std::vector<std::string> want = {"save 1", "style, closed", "wait 200", steps[3], "save 0",
                                         "style, closed", "wait 200", "style, open"};
  EXPECT_EQ(steps, want);
  EXPECT_EQ(audio::OutputDevice(), 0);
  library::AppSettings.OutputDevice.store(1);
}

// Shutdown logs its three steps in this order and leaves the output closed.
TEST_F(OutputSetup, ShutdownStopsAndFrees) {
  Init({0, 250}, testing::TinySoundFontFile());
  ::testing::internal::CaptureStdout();
  ShutdownAudio();
  EXPECT_EQ(Lines(::testing::internal::GetCapturedStdout()),
            (std::vector<std::string>{"LOG: : form close", "LOG: : bassStop", "LOG: : bassFree"}));
  EXPECT_FALSE(audio::OutputIsOpen());
}

}  // namespace
}  // namespace ritmello::engine
