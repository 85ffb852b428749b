// SPDX-License-Identifier: GPL-3.0-or-later
// The threads of a real output: the style change at a pattern end runs on
// the notification thread while the mixing thread plays and this (GUI)
// thread polls, as the main window's timers do. Timing is proven offline
// elsewhere; this run is for the thread sanitizer's eyes, so it only waits
// for states, with generous limits.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "engine/audio/AudioLayer.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "library/StyleCatalogue.h"
#include "tests/engine/player/StyleFixture.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::testing {
namespace {

using engine::PlayerState;

// Polls like a GUI timer until pred holds or `seconds` pass.
template <typename Pred>
bool PollUntil(Pred pred, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    engine::DrainGuiUpdates();
    engine::ControlTick();
    (void)engine::CurrentKitName();
    (void)engine::LoadedStyleName();
  }
  return true;
}

class CountingWindow : public engine::PlayerWindow {
 public:
  void ShowStyleName(int32_t, int32_t index, int32_t, int32_t) override { lastIndex = index; ++names; }
  void RequestExtraFile(int32_t, int32_t) override {}
  void MetronomeConfig(bool) override {}
  int names = 0;
  int lastIndex = -1;
};

TEST(PlayerRealTime, StyleChangeAndEndAcrossThreads) {
  engine::ResetPlayerState();
  library::ResetCatalogue(library::StyleCatalogue);
  const auto dir = std::filesystem::temp_directory_path() /
                   ("ritmello-player-rt-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  engine::SetStyleFolder(dir.string() + "/");
  for (int i = 0; i < 2; ++i) {
    StyleSpec spec;
    spec.program = 25 + i;
    const Bytes file = StyleFile(spec);
    std::ofstream(dir / ("rt" + std::to_string(i) + ".wsty"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    library::StyleEntry& e = library::StyleCatalogue[15][i];
    library::SetText(e.FileName, std::string_view("rt" + std::to_string(i) + ".mid"));
    library::SetText(e.TimeSig, std::string_view("4/4"));
    e.Tempo = 300;  // a pattern lasts 0.8 s
  }
  audio::SetConfig(audio::Config::BufferMs, 40);
  ASSERT_TRUE(audio::OutputInit(audio::kDeviceNoSound, audio::kDefaultSampleRate));
  ASSERT_TRUE(audio::OutputStart());
  const audio::Handle font = audio::FontInit(TinySoundFontFile());
  const audio::FontEntry entry{font, -1, 0};
  audio::StreamSetFonts(0, &entry, 1);
  CountingWindow window;
  engine::SetPlayerWindow(&window);

  engine::ApplyStyle(15, 0);
  const uint32_t first = PlayerState.StreamHandle.load();
  ASSERT_NE(first, 0u);
  PlayerState.ClickOn.store(true);
  engine::StartStyle();
  ASSERT_TRUE(PollUntil([] { return PlayerState.BeatCount.load() == 2; }, 10));
  engine::PressFill(1);
  engine::ApplyStyle(15, 1);
  EXPECT_TRUE(PollUntil([first] { return PlayerState.StreamHandle.load() != first; }, 10));
  EXPECT_TRUE(PollUntil([&window] { return window.lastIndex == 1; }, 10));
  EXPECT_EQ(PlayerState.MainSection.load(), 0);
  engine::PressEnd();
  EXPECT_TRUE(PollUntil([] { return engine::StreamActivity() != 1; }, 10));

  engine::SetPlayerWindow(nullptr);
  audio::StreamFree(PlayerState.StreamHandle.exchange(0));
  audio::OutputFree();
  audio::FontFree(font);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace ritmello::testing
