// SPDX-License-Identifier: GPL-3.0-or-later
// The transport in real time, on device 0 and (built as test_transport_jack)
// on a JACK dummy server of the test's own: where a style change lands on
// the output clock, that nothing goes silent around it, and STOP, START,
// style clicks and section presses at random moments. The machine may be
// busy: the bounds here are generous, the tight figures are in bench/.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <unistd.h>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/Devices.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "library/StyleCatalogue.h"
#include "tests/engine/player/StyleFixture.h"
#include "tests/engine/support/TinySoundFont.h"
#ifdef RITMELLO_TEST_JACK
#include "tests/engine/support/JackServer.h"
#endif

namespace ritmello::testing {
namespace {

using engine::PlayerState;
using namespace std::chrono_literals;

constexpr uint32_t kRtRate = 44100;
constexpr int kFamily = 15;

// Everything the output plays (left channel), by output frame, for the
// first two minutes.
struct OutputRecord {
  std::vector<float> frames = std::vector<float>(size_t{kRtRate} * 120, 0.0f);  // left channel
  std::atomic<uint64_t> written{0};

  float At(uint64_t f) const { return frames[f]; }
  // Longest run of silent frames in [from, to).
  uint64_t LongestSilence(uint64_t from, uint64_t to) const {
    uint64_t run = 0, longest = 0;
    for (uint64_t f = from; f < to && f < frames.size(); ++f) {
      run = std::fabs(frames[f]) < 1e-4f ? run + 1 : 0;
      longest = std::max(longest, run);
    }
    return longest;
  }
  float Peak(uint64_t from, uint64_t to) const {
    float p = 0;
    for (uint64_t f = from; f < to && f < frames.size(); ++f) p = std::max(p, std::fabs(frames[f]));
    return p;
  }
};

void Capture(const float* out, uint32_t n, uint64_t first, void* user) {
  auto* r = static_cast<OutputRecord*>(user);
  for (uint32_t i = 0; i < n && first + i < r->frames.size(); ++i) r->frames[first + i] = out[2 * i];
  r->written.store(first + n, std::memory_order_release);
}

template <typename Pred>
bool PollUntil(Pred pred, double seconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    engine::DrainGuiUpdates();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A four-beat style whose STANDARD hits once more on its last tick, so that
// sound runs across the pattern's end.
Bytes RingingStyle() {
  SmfWriter smf(0, 480);
  SmfTrack& t = smf.AddTrack();
  t.TimeSig(0, 4, 2).Tempo(0, 500000);
  t.NoteOn(0, 0, 36, 100).NoteOn(480, 0, 36, 100).NoteOn(480, 0, 36, 100).NoteOn(480, 0, 36, 100);
  t.NoteOn(479, 0, 38, 100).EndOfTrack(1);
  return smf.Build();
}

int32_t JackDevice() {
  audio::DeviceInfo info;
  for (uint32_t i = 2; audio::GetDeviceInfo(i, &info); ++i) {
    std::string name = info.name;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (audio::DeviceHostApi(i).find("JACK") != std::string::npos || name.find("JACK") != std::string::npos)
      return static_cast<int32_t>(i);
  }
  return -1;
}

class RealTimeTransport : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef RITMELLO_TEST_JACK
    // PortAudio sees the server only when it runs before PortAudio starts.
    // One server for the whole run, stopped when the process exits.
    static test::JackServer jack(kRtRate, 256);
    if (!jack.Running()) GTEST_SKIP() << jack.Why();
    device_ = JackDevice();
    ASSERT_GE(device_, 2) << "no JACK output in the device list";
#endif
    engine::ResetPlayerState();
    library::ResetCatalogue(library::StyleCatalogue);
    dir_ = std::filesystem::temp_directory_path() / ("ritmello-transport-rt-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    engine::SetStyleFolder(dir_.string() + "/");
    StyleSpec one;
    one.fileBeats = 1;
    one.barBeats = 1;
    Write(0, RingingStyle(), "4/4");
    Write(1, StyleFile(StyleSpec{}), "4/4");
    Write(2, StyleFile(one), "1/4");
    audio::SetConfig(audio::Config::BufferMs, 100);
    audio::SetConfig(audio::Config::UpdatePeriodMs, 20);
    ASSERT_TRUE(audio::OutputInit(device_, kRtRate));
    font_ = audio::FontInit(TinySoundFontFile());
    const audio::FontEntry entry{font_, -1, 0};
    audio::StreamSetFonts(0, &entry, 1);
    audio::SetOutputProbe(&Capture, &record_);
  }
  void TearDown() override {
    audio::SetOutputProbe(nullptr, nullptr);
    if (!audio::OutputIsOpen()) return;
    audio::OutputFree();
    audio::FontFree(font_);
    engine::ResetPlayerState();
    audio::SetConfig(audio::Config::BufferMs, 250);
    audio::SetConfig(audio::Config::UpdatePeriodMs, 50);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void Write(int index, const Bytes& file, const char* timeSig) {
    const std::string name = "rt" + std::to_string(index);
    std::ofstream(dir_ / (name + ".wsty"), std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    library::StyleEntry& e = library::StyleCatalogue[kFamily][index];
    library::SetText(e.FileName, std::string_view(name + ".mid"));
    library::SetText(e.TimeSig, std::string_view(timeSig));
    e.Family = kFamily;
    e.Index = static_cast<uint8_t>(index);
    e.Tempo = 240;  // a four-beat pattern lasts one second
    e.TicksPerBeat = 480;
  }
  bool Heard(uint64_t frame) const { return record_.written.load(std::memory_order_acquire) > frame; }

  int32_t device_ = audio::kDeviceNoSound;
  audio::Handle font_ = 0;
  std::filesystem::path dir_;
  OutputRecord record_;
};

// The new style starts on the output frame where the old pattern ends, and
// the sound runs on across that frame.
TEST_F(RealTimeTransport, StyleChangeLandsOnTheEndFrameWithoutSilence) {
  engine::ApplyStyle(kFamily, 0);
  const uint32_t old = PlayerState.StreamHandle.load();
  engine::StartStyle();
  ASSERT_TRUE(PollUntil([] { return PlayerState.BeatCount.load() == 2; }, 10));
  engine::ApplyStyle(kFamily, 1);
  const uint32_t next = PlayerState.NextStreamHandle.load();
  ASSERT_NE(next, 0u);
  uint64_t end = 0, endHeard = 0, start = 0;
  ASSERT_TRUE(PollUntil(
      [&] {
        return audio::ChannelEndFrame(old, &end) && audio::ChannelOutputFrame(old, end, &endHeard) &&
               audio::ChannelOutputFrame(next, 0, &start) && PlayerState.StreamHandle.load() == next;
      },
      10));
  EXPECT_LE(std::max(start, endHeard) - std::min(start, endHeard), 32u);
  ASSERT_TRUE(PollUntil([&] { return Heard(start + kRtRate / 10); }, 10));
  EXPECT_LT(record_.LongestSilence(start - 8, start + 2000), 32u) << "silence around the change";
  EXPECT_GT(record_.Peak(start, start + 64), 0.05f) << "the new style's first beat on its frame";
  EXPECT_EQ(engine::StreamActivity(), 1);
}

// Device reads that come later than the buffer lasts (a loaded machine):
// the player still counts as playing (START acts as STOP, a style click
// waits for the pattern end), and the underruns are counted.
std::atomic<bool> gSlowReads{false};
void SlowRead(uint64_t, void*) {
  if (gSlowReads.load()) std::this_thread::sleep_for(20ms);
}

TEST_F(RealTimeTransport, LateReadsAreStillPlaying) {
#ifdef RITMELLO_TEST_JACK
  GTEST_SKIP() << "a JACK client that sleeps in its cycle is thrown out by the server";
#endif
  audio::OutputFree();
  audio::SetConfig(audio::Config::BufferMs, 10);
  ASSERT_TRUE(audio::OutputInit(device_, kRtRate));
  engine::ApplyStyle(kFamily, 1);
  engine::StartStyle();
  gSlowReads.store(true);
  audio::SetMixCycleProbe(SlowRead, nullptr);
  bool stopped = false;
  ASSERT_TRUE(PollUntil(
      [&] {
        stopped = stopped || engine::StreamActivity() != 1;
        return audio::OutputUnderruns() > 3;
      },
      10));
  EXPECT_FALSE(stopped);
  engine::ApplyStyle(kFamily, 2);
  EXPECT_NE(PlayerState.NextStreamHandle.load(), 0u) << "a style click while late waits for the pattern end";
  gSlowReads.store(false);
  audio::SetMixCycleProbe(nullptr, nullptr);
}

// STOP, START, style clicks and section presses at random moments: after
// every STOP nothing plays and only the current stream is left.
TEST_F(RealTimeTransport, RandomPressesNeverLoseAStop) {
  engine::ApplyStyle(kFamily, 1);
  std::mt19937 rng(1214);
  auto pick = [&rng](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  const int presses =
#ifdef RITMELLO_TEST_JACK
      600;
#else
      2000;
#endif
  int stops = 0;
  std::string history;  // the presses since the last STOP, for a failure's message
  engine::StartStyle();
  for (int i = 0; i < presses && !record_.frames.empty(); ++i) {
    if (record_.written.load() + kRtRate * 2 > record_.frames.size()) break;  // the record is full
    std::this_thread::sleep_for(std::chrono::microseconds(pick(8000)));
    engine::DrainGuiUpdates();
    const uint32_t op = pick(8);
    history += std::to_string(op) + (engine::StreamActivity() == 0 ? "s " : " ");
    switch (op) {
      case 0: {
        if (engine::StreamActivity() == 0) {
          engine::StartStyle();
          break;
        }
        ++stops;
        const uint32_t countBefore = audio::StreamCount();
        engine::StopStyle();
        ASSERT_EQ(engine::StreamActivity(), 0) << "press " << i;
        const uint64_t stopped = audio::OutputFramesPlayed();
        // The fade (5 ms), a device period and the time the STOP took.
        const uint64_t quietFrom = stopped + kRtRate * 40 / 1000;
        ASSERT_TRUE(PollUntil([&] { return Heard(quietFrom + kRtRate / 20); }, 5));
        if (record_.Peak(quietFrom, quietFrom + kRtRate / 20) != 0.0f) {
          uint64_t loud = quietFrom;
          while (std::fabs(record_.At(loud)) < 1e-6f) ++loud;
          FAIL() << "press " << i << ": sound " << (loud - stopped) << " frames after the STOP returned; streams "
                 << audio::StreamCount() << ", current active " << audio::ChannelIsActive(PlayerState.StreamHandle.load())
                 << ", underruns " << audio::OutputUnderruns() << ", streams before the STOP " << countBefore
                 << ", presses since the last STOP: " << history;
        }
        ASSERT_TRUE(PollUntil([] { return audio::StreamCount() == 1; }, 2)) << "press " << i;
        ASSERT_EQ(PlayerState.NextStreamHandle.load(), 0u);
        engine::StartStyle();
        history.clear();
        break;
      }
      case 1:
      case 2:
      case 3: engine::ApplyStyle(kFamily, static_cast<int>(pick(3))); break;
      case 4: engine::PressFill(static_cast<int32_t>(pick(2))); break;
      case 5: pick(2) == 0 ? engine::PressEnd() : engine::PressIntro(); break;
      default: pick(2) == 0 ? engine::PressStdVar() : engine::PressPercs(); break;
    }
    if (engine::StreamActivity() == 0 && pick(3) == 0) engine::StartStyle();
    ASSERT_LE(audio::StreamCount(), 10u);
  }
  EXPECT_GT(stops, 20);
}

}  // namespace
}  // namespace ritmello::testing
