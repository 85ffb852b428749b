// SPDX-License-Identifier: GPL-3.0-or-later
// A press is decided against what is being heard, whatever the buffer: in
// real time, on device 0 and (built as test_heard_decision_jack) on a
// 48 kHz JACK dummy server of the test's own, a FILL pressed a little
// before a beat line is taken at that very line, as the same press is in an
// offline render; a tempo step reaches the music within a device read. The
// test presses from its own thread and reads the output clock itself.

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/Synth.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "library/StyleCatalogue.h"
#include "tests/engine/player/PlayerReset.h"
#include "tests/engine/player/StyleFixture.h"
#include "tests/engine/support/TinySoundFont.h"
#ifdef RITMELLO_TEST_JACK
#include "tests/engine/support/JackDevice.h"
#include "tests/engine/support/JackServer.h"
#endif

namespace ritmello::testing {
namespace {

using engine::PlayerState;
using namespace std::chrono_literals;

constexpr int kFamily = 15;

// What the stream's synthesizer receives, recorded on the device thread
// without allocating.
struct Taps {
  std::array<audio::TapEvent, 8192> events{};
  std::atomic<uint32_t> count{0};
};

void OnTap(const audio::TapEvent& e, void* user) {
  auto* t = static_cast<Taps*>(user);
  const uint32_t n = t->count.load(std::memory_order_relaxed);
  if (n == t->events.size()) return;
  t->events[n] = e;
  t->count.store(n + 1, std::memory_order_release);
}

uint32_t Millis() {
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

struct Buffer {
  uint32_t ms;
};

class HeardDecision : public ::testing::TestWithParam<Buffer> {
 protected:
  void SetUp() override {
#ifdef RITMELLO_TEST_JACK
    static test::JackServer jack(48000, 256);
    if (!jack.Running()) GTEST_SKIP() << jack.Why();
    device_ = test::JackOutputDevice();
    ASSERT_GE(device_, 2) << "no JACK output in the device list";
#endif
    ResetPlayerForTest(&Millis);
    library::ResetCatalogue(library::StyleCatalogue);
    dir_ = std::filesystem::temp_directory_path() / ("ritmello-heard-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    engine::SetStyleFolder(dir_.string() + "/");
    std::ofstream(dir_ / "hd.wsty", std::ios::binary).write(reinterpret_cast<const char*>(style_.data()),
                                                            static_cast<std::streamsize>(style_.size()));
    library::StyleEntry& e = library::StyleCatalogue[kFamily][0];
    library::SetText(e.FileName, std::string_view("hd.mid"));
    library::SetText(e.TimeSig, std::string_view("4/4"));
    e.Family = kFamily;
    e.Index = 0;
    e.Tempo = 120;
    e.TicksPerBeat = 480;
    audio::SetConfig(audio::Config::BufferMs, GetParam().ms);
    ASSERT_TRUE(audio::OutputInit(device_, 44100));
    rate_ = audio::OutputSampleRate();
    period_ = audio::OutputPeriodFrames();
    font_ = audio::FontInit(TinySoundFontFile());
    const audio::FontEntry entry{font_, -1, 0};
    audio::StreamSetFonts(0, &entry, 1);
    engine::ApplyStyle(kFamily, 0);
    stream_ = PlayerState.StreamHandle.load();
    ASSERT_NE(stream_, 0u);
    ASSERT_TRUE(audio::StreamSetEventTap(stream_, &OnTap, &taps_));
  }
  void TearDown() override {
    if (audio::OutputIsOpen()) {
      engine::StopStyle();
      audio::OutputFree();
      audio::FontFree(font_);
    }
    engine::ResetPlayerState();
    audio::SetConfig(audio::Config::BufferMs, 250);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Output frame where timeline frame `frame` of the style is heard.
  uint64_t Heard(uint64_t frame) const {
    uint64_t out = 0;
    EXPECT_TRUE(audio::ChannelOutputFrame(stream_, frame, &out));
    return out;
  }
  // Starts the style and waits until the output has placed it.
  void Start() {
    engine::StartStyle();
    uint64_t out = 0;
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (!audio::ChannelOutputFrame(stream_, 0, &out) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(200us);
  }
  // Waits until the output clock reaches `frame`; false after 10 s.
  static bool WaitForOutput(uint64_t frame) {
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (audio::OutputFramesPlayed() < frame) {
      if (std::chrono::steady_clock::now() > end) return false;
      engine::DrainGuiUpdates();
      std::this_thread::sleep_for(200us);
    }
    return true;
  }
  // Drum-channel keys struck at timeline frame `frame`.
  std::vector<uint32_t> KeysAt(uint64_t frame) const {
    std::vector<uint32_t> keys;
    const uint32_t n = taps_.count.load(std::memory_order_acquire);
    for (uint32_t i = 0; i < n; ++i) {
      const audio::TapEvent& e = taps_.events[i];
      if (e.frame == frame && e.type == audio::EventType::Note && e.channel == 9 && e.data2 != 0 &&
          e.data1 != kHatKey)
        keys.push_back(e.data1);
    }
    return keys;
  }

  const Bytes style_ = StyleFile(StyleSpec{});
  int32_t device_ = audio::kDeviceNoSound;
  uint32_t rate_ = 0;
  uint32_t period_ = 0;
  audio::Handle font_ = 0;
  uint32_t stream_ = 0;
  Taps taps_;
  std::filesystem::path dir_;
};

// FILL pressed a few reads before beat 2 of each pattern: the fill's key
// sounds on that very beat line. A press decided a buffer ahead (the mixer
// running 250 ms or 1 s ahead of the speaker) lands a beat or a pattern late.
TEST_P(HeardDecision, AFillPressedBeforeABeatLineIsTakenAtThatLine) {
  const uint64_t beat = rate_ / 2;  // 120 beats a minute
  // The press must be decided within a read (plus the block rendered past
  // it): pressed further ahead than that, it must land on the line.
  const uint64_t read = std::max<uint64_t>(period_, rate_ / 100) + audio::kSynthBlock;
  Start();
  int judged = 0;
  for (int pattern = 1; pattern <= 4; ++pattern) {
    const uint64_t line = (4 * uint64_t(pattern) + 1) * beat;  // beat 2 of pattern `pattern + 1`
    ASSERT_TRUE(WaitForOutput(Heard(line) - 3 * read));
    engine::PressFill(0);
    const uint64_t pressedAt = audio::OutputFramesPlayed();
    ASSERT_TRUE(WaitForOutput(Heard(line) + beat));
    if (pressedAt + read > Heard(line)) continue;  // the test itself was too late to judge
    ++judged;
    EXPECT_EQ(KeysAt(line), (std::vector<uint32_t>{kFill.firstBar}))
        << "pattern " << pattern << ", pressed " << Heard(line) - pressedAt << " frames before the line";
  }
  EXPECT_GE(judged, 2) << "too few presses in time to judge";
}

// A tempo step reaches the music within a read of the press, not a buffer
// later.
TEST_P(HeardDecision, ATempoStepIsAppliedWithinARead) {
  const uint64_t read = std::max<uint64_t>(period_, rate_ / 100) + 2 * audio::kSynthBlock;
  Start();
  ASSERT_TRUE(WaitForOutput(Heard(rate_)));
  const uint32_t before = taps_.count.load();
  const uint64_t pressedAt = audio::OutputFramesPlayed();
  engine::TempoStepUp();
  ASSERT_TRUE(WaitForOutput(pressedAt + rate_ / 4));
  uint64_t appliedAt = 0;
  for (uint32_t i = before; i < taps_.count.load() && appliedAt == 0; ++i) {
    if (taps_.events[i].type == audio::EventType::Tempo) appliedAt = Heard(taps_.events[i].frame);
  }
  ASSERT_NE(appliedAt, 0u) << "no tempo change reached the stream";
  EXPECT_LE(appliedAt, pressedAt + read) << "applied " << appliedAt - pressedAt << " frames after the press";
}

INSTANTIATE_TEST_SUITE_P(Buffers, HeardDecision, ::testing::Values(Buffer{20}, Buffer{1000}),
                         [](const auto& info) { return std::to_string(info.param.ms) + "ms"; });

}  // namespace
}  // namespace ritmello::testing
