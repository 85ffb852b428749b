// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor output on a JACK dummy server of the test's own (48 kHz): a
// recorder client takes Ritmello:out_1 and Ritmello:monitor_1 sample by
// sample; with the drums routed to the main output and the click and the
// count-in to the monitor, the monitor plays the count-in, then the click on
// every beat and only there, each exactly on the frame where the main
// output's drums of that beat start; the main output plays the drums only.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "engine/player/CountIn.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "library/Selection.h"
#include "library/StyleCatalogue.h"
#include "tests/engine/player/PlayerReset.h"
#include "tests/engine/player/StyleFixture.h"
#include "tests/engine/support/JackDevice.h"
#include "tests/engine/support/JackServer.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::testing {
namespace {

using engine::PlayerState;
using namespace std::chrono_literals;

constexpr uint32_t kRate = 48000;
constexpr uint64_t kBeat = 24000;  // 120 beats a minute
constexpr int kFamily = 15;

uint32_t g_millis = 0;
uint32_t FakeMillis() { return g_millis; }

// Records two audio inputs from the first cycle on, sample by sample, in
// JACK frame time.
class TwoInputRecorder {
 public:
  explicit TwoInputRecorder(size_t frames) : main_(frames), monitor_(frames) {}
  ~TwoInputRecorder() {
    if (client_) jack_client_close(client_);
  }
  bool Open(const std::string& mainSource, const std::string& monitorSource) {
    client_ = jack_client_open("monrec", JackNoStartServer, nullptr);
    if (!client_) return false;
    in_[0] = jack_port_register(client_, "main_in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    in_[1] = jack_port_register(client_, "monitor_in", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
    jack_set_process_callback(client_, &Process, this);
    jack_set_xrun_callback(client_, &Xrun, this);
    if (!in_[0] || !in_[1] || jack_activate(client_) != 0) return false;
    return jack_connect(client_, mainSource.c_str(), jack_port_name(in_[0])) == 0 &&
           jack_connect(client_, monitorSource.c_str(), jack_port_name(in_[1])) == 0;
  }
  size_t Recorded() const { return recorded_.load(std::memory_order_acquire); }
  uint32_t Xruns() const { return xruns_.load(); }
  std::vector<float> Main() const { return {main_.begin(), main_.begin() + static_cast<long>(Recorded())}; }
  std::vector<float> Monitor() const { return {monitor_.begin(), monitor_.begin() + static_cast<long>(Recorded())}; }

 private:
  static int Process(jack_nframes_t frames, void* arg) {
    auto* r = static_cast<TwoInputRecorder*>(arg);
    const auto* a = static_cast<const float*>(jack_port_get_buffer(r->in_[0], frames));
    const auto* b = static_cast<const float*>(jack_port_get_buffer(r->in_[1], frames));
    size_t n = r->recorded_.load(std::memory_order_relaxed);
    for (jack_nframes_t i = 0; i < frames && n < r->main_.size(); ++i, ++n) {
      r->main_[n] = a[i];
      r->monitor_[n] = b[i];
    }
    r->recorded_.store(n, std::memory_order_release);
    return 0;
  }
  static int Xrun(void* arg) {
    static_cast<TwoInputRecorder*>(arg)->xruns_.fetch_add(1);
    return 0;
  }

  jack_client_t* client_ = nullptr;
  jack_port_t* in_[2] = {nullptr, nullptr};
  std::vector<float> main_, monitor_;
  std::atomic<size_t> recorded_{0};
  std::atomic<uint32_t> xruns_{0};
};

// Frames where a sound starts after at least `quiet` silent frames.
std::vector<uint64_t> Onsets(const std::vector<float>& mono, uint64_t quiet = 600) {
  std::vector<uint64_t> out;
  uint64_t silent = quiet;
  for (uint64_t f = 0; f < mono.size(); ++f) {
    if (std::fabs(mono[f]) <= 1e-6f) {
      ++silent;
      continue;
    }
    if (silent >= quiet) out.push_back(f);
    silent = 0;
  }
  return out;
}

// 16-bit mono WAV, for listening to a recording.
void WriteWav(const std::filesystem::path& path, const std::vector<float>& mono) {
  std::ofstream f(path, std::ios::binary);
  const auto put = [&f](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) f.put(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  const auto data = static_cast<uint32_t>(2 * mono.size());
  f.write("RIFF", 4);
  put(36 + data, 4);
  f.write("WAVEfmt ", 8);
  put(16, 4);
  put(1, 2);
  put(1, 2);
  put(kRate, 4);
  put(2 * kRate, 4);
  put(2, 2);
  put(16, 2);
  f.write("data", 4);
  put(data, 4);
  for (float x : mono) put(static_cast<uint16_t>(static_cast<int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767))), 2);
}

class MonitorJack : public ::testing::Test {
 protected:
  void SetUp() override {
    static const std::unique_ptr<test::JackServer> jack = std::make_unique<test::JackServer>(kRate, 1024, true);
    if (!jack->Running()) GTEST_SKIP() << jack->Why();
    const int32_t device = test::JackOutputDevice();
    ASSERT_GE(device, 2) << "no JACK output in the device list";
    g_millis = 1000000;
    ResetPlayerForTest(&FakeMillis);
    dir_ = std::filesystem::temp_directory_path() / ("ritmello-monitor-jack-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
    engine::SetStyleFolder(dir_.string() + "/");
    const Bytes file = StyleFile(StyleSpec{});
    std::ofstream(dir_ / "mon0.wsty", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    library::StyleEntry& e = library::StyleCatalogue[kFamily][0];
    library::SetText(e.Name, std::string_view("Monitor"));
    library::SetText(e.FileName, std::string_view("mon0.mid"));
    library::SetText(e.TimeSig, std::string_view("4/4"));
    e.Family = kFamily;
    e.Index = 0;
    e.Tempo = 120;
    e.TicksPerBeat = 480;
    audio::SetConfig(audio::Config::BufferMs, 100);
    ASSERT_TRUE(audio::OutputInit(device, kRate));
    ASSERT_EQ(audio::OutputSampleRate(), kRate);
    font_ = audio::FontInit(TinySoundFontFile());
    const audio::FontEntry entry{font_, -1, 0};
    audio::StreamSetFonts(0, &entry, 1);
  }
  void TearDown() override {
    engine::SetCountIn(0, false);
    engine::SetMillisClock(nullptr);
    audio::OutputSetParts(audio::kMainPartsDefault, audio::kMonitorPartsDefault);
    if (audio::OutputIsOpen()) {
      for (uint32_t s : {PlayerState.NextStreamHandle.load(), PlayerState.StreamHandle.load()})
        if (s != 0) audio::StreamFree(s);
      audio::OutputFree();
      audio::FontFree(font_);
      audio::SetConfig(audio::Config::BufferMs, 250);
    }
    engine::ResetPlayerState();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::filesystem::path dir_;
  audio::Handle font_ = 0;
};

TEST_F(MonitorJack, DrumsToMainClickAndCountInToTheMonitor) {
  const std::string place = audio::OutputMonitorPlace();
  ASSERT_EQ(place.rfind("JACK: ", 0), 0u) << place;
  const std::string client = place.substr(6, place.find(':', 6) - 6);
  EXPECT_EQ(place, "JACK: " + client + ":monitor_1/2");

  audio::OutputSetParts(audio::kPartDrums, audio::kPartClick | audio::kPartCountIn);
  TwoInputRecorder rec(kRate * 20);
  ASSERT_TRUE(rec.Open(client + ":out_1", client + ":monitor_1"));
  engine::ApplyStyle(kFamily, 0);
  ASSERT_NE(PlayerState.StreamHandle.load(), 0u);
  engine::SetCountIn(1, false);
  PlayerState.ClickOn.store(false);  // the monitor counts anyway
  engine::StartStyle();
  // The count-in's bar and two patterns, and a little more.
  const size_t wanted = rec.Recorded() + 13 * kBeat;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (rec.Recorded() < wanted && std::chrono::steady_clock::now() < deadline) {
    engine::DrainGuiUpdates();
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_GE(rec.Recorded(), wanted) << "the server stopped recording";
  engine::StopStyle();
  if (rec.Xruns() != 0) GTEST_SKIP() << "the server missed cycles: the recording has gaps";

  // RITMELLO_RECORD_DIR: the two recordings, to listen to.
  if (const char* dir = std::getenv("RITMELLO_RECORD_DIR")) {
    WriteWav(std::filesystem::path(dir) / "monitor_test_main.wav", rec.Main());
    WriteWav(std::filesystem::path(dir) / "monitor_test_monitor.wav", rec.Monitor());
  }
  const std::vector<uint64_t> main = Onsets(rec.Main());
  const std::vector<uint64_t> monitor = Onsets(rec.Monitor());
  ASSERT_GE(main.size(), 16u);
  // The main output: the drums on each beat and half-way through it (the
  // off-beat, on the block edge nearest to frame 12,000), nothing else.
  const uint64_t style = main.front();
  for (size_t k = 0; k < 16; ++k) {
    const uint64_t at = style + (k / 2) * kBeat + (k % 2 ? 12032 : 0);
    EXPECT_EQ(main[k], at) << "drum stroke " << k;
  }
  // The monitor: the count-in's bar, four beats ending where the style
  // starts, then the click on every beat where that beat's drums start (the
  // pattern's first beat: its accent at tick 1, one block later), nothing
  // between them.
  std::vector<uint64_t> expected;
  for (uint64_t b = 0; b < 4; ++b) expected.push_back(style - 4 * kBeat + b * kBeat);
  for (uint64_t b = 0; b < 8; ++b) expected.push_back(style + b * kBeat + (b % 4 == 0 ? 64 : 0));
  ASSERT_GE(monitor.size(), expected.size());
  EXPECT_EQ(std::vector<uint64_t>(monitor.begin(), monitor.begin() + static_cast<long>(expected.size())), expected);
}

}  // namespace
}  // namespace ritmello::testing
