// SPDX-License-Identifier: GPL-3.0-or-later
// The output on a real audio server: a JACK dummy server of the test's own.
// The device list names the JACK output, the output opens on it as the
// client "Ritmello", a playing stream is heard on its ports, the device
// change leaves no client behind, and a server that dies under a playing
// stream leaves the program able to choose a device again.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "engine/output/OutputSetup.h"
#include "engine/player/PlayerState.h"
#include "library/AppSettings.h"
#include "tests/engine/support/JackListener.h"
#include "tests/engine/support/JackServer.h"
#include "tests/engine/support/SmfWriter.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::engine {
namespace {

namespace audio = ritmello::audio;
using test::JackServer;
using Listener = test::JackListener;

template <typename Cond>
bool WaitFor(Cond cond, int ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

int32_t DeviceIndex(const std::string& name) {
  const std::vector<std::string> names = Read_Audio_Device_Info();
  const auto it = std::find(names.begin(), names.end(), name);
  return it == names.end() ? -1 : static_cast<int32_t>(it - names.begin());
}

class OnJack : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!jack_.Running()) GTEST_SKIP() << jack_.Why();
    audio::SetConfig(audio::Config::BufferMs, 200);
    audio::SetConfig(audio::Config::UpdatePeriodMs, 20);
    jackDevice_ = DeviceIndex("JACK: system");
    ASSERT_GE(jackDevice_, 2) << "the JACK output is missing from the device list";
  }
  void TearDown() override {
    if (stream_) audio::StreamFree(stream_);
    audio::OutputFree();
    if (font_) audio::FontFree(font_);
    library::SetOptions({});
  }
  // A drum loop of clicks with the tiny font, playing.
  void PlayLoop() {
    font_ = audio::FontInit(testing::TinySoundFontFile());
    const audio::FontEntry entry{font_, -1, 0};
    ASSERT_TRUE(audio::StreamSetFonts(0, &entry, 1));
    CreateLoop();
    ASSERT_TRUE(audio::ChannelPlay(stream_, true));
  }
  void CreateLoop() {
    const testing::Bytes loop = testing::DrumLoop(480, 4, 240.0);
    stream_ = audio::StreamCreateMemory(loop.data(), loop.size(), audio::kLoop);
  }

  JackServer jack_;
  int32_t jackDevice_ = -1;
  audio::Handle font_ = 0;
  audio::Handle stream_ = 0;
};

TEST_F(OnJack, OpensAsRitmelloAndIsHeardOnTheServersPorts) {
  Listener listener;
  ASSERT_TRUE(listener.Ready());
  EXPECT_FALSE(listener.ClientExists("Ritmello"));  // reading the device list leaves no client
  ASSERT_TRUE(audio::OutputInit(jackDevice_, audio::kDefaultSampleRate)) << audio::OutputProblem();
  EXPECT_EQ(audio::OutputProblem(), "");
  const std::vector<std::string> ports = listener.OutputPorts("Ritmello:");
  ASSERT_EQ(ports.size(), 2u);
  ASSERT_TRUE(listener.ConnectFrom(ports));
  PlayLoop();
  EXPECT_TRUE(WaitFor([&] { return listener.Peak() > 0.05f; })) << "peak " << listener.Peak();
  // Stopped, the ports fall silent.
  audio::ChannelStop(stream_);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  listener.ResetPeak();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LT(listener.Peak(), 1e-4f);
}

// The device change of the options panel, between "No sound" and JACK while
// a style plays: the style is loaded again, stopped, on the new output, and
// leaving JACK leaves no client behind.
TEST_F(OnJack, DeviceChangeWhilePlayingLeavesTheStyleLoadedAndStopped) {
  Listener listener;
  ASSERT_TRUE(listener.Ready());
  int loads = 0;
  DeviceChangeSteps steps;
  steps.applyStyle = [&] {
    ++loads;
    stream_ = 0;
    CreateLoop();  // fails while the output is closed, as a style load does
  };
  steps.wait = [](int) {};
  library::AppSettings.OutputDevice.store(0);
  ASSERT_TRUE(audio::OutputInit(0, audio::kDefaultSampleRate));
  PlayLoop();
  ASSERT_EQ(audio::ChannelIsActive(stream_), 1);

  for (const int32_t device : {jackDevice_, 0, jackDevice_}) {
    loads = 0;
    ASSERT_TRUE(ChangeOutputDevice(device, steps));
    EXPECT_EQ(loads, 2);
    EXPECT_EQ(audio::OutputDevice(), device);
    ASSERT_NE(stream_, 0u) << "the style is loaded on the new output";
    EXPECT_EQ(audio::ChannelIsActive(stream_), 0) << "and stays stopped";
    EXPECT_EQ(listener.OutputPorts("Ritmello:").size(), device == 0 ? 0u : 2u) << "device " << device;
    EXPECT_EQ(listener.ClientExists("Ritmello"), device != 0) << "device " << device;
    EXPECT_EQ(audio::OutputProblem(), "");
    ASSERT_TRUE(audio::ChannelPlay(stream_, true));
  }
  audio::OutputFree();
  EXPECT_FALSE(listener.ClientExists("Ritmello"));
}

// Another copy of the program already holds "Ritmello": ours gets a name of
// its own, and the other copy is not offered as a place to play to.
TEST_F(OnJack, ASecondCopyGetsADistinctName) {
  Listener listener;
  ASSERT_TRUE(listener.Ready());
  jack_client_t* other = jack_client_open("Ritmello", JackNoStartServer, nullptr);
  ASSERT_NE(other, nullptr);
  for (const char* port : {"in_1", "in_2"})
    jack_port_register(other, port, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_activate(other);
  EXPECT_EQ(DeviceIndex("JACK: Ritmello"), -1);
  ASSERT_TRUE(audio::OutputInit(DeviceIndex("JACK: system"), audio::kDefaultSampleRate)) << audio::OutputProblem();
  EXPECT_EQ(listener.OutputPorts("Ritmello-01:").size(), 2u);
  audio::OutputFree();
  jack_client_close(other);
}

// The server goes away under a playing stream: the output says so, the
// program keeps running, and choosing a device again works.
TEST_F(OnJack, ServerThatDiesLeavesAClearStateAndAWayBack) {
  ASSERT_TRUE(audio::OutputInit(jackDevice_, audio::kDefaultSampleRate));
  PlayLoop();
  jack_.Kill();
  EXPECT_TRUE(WaitFor([] { return !audio::OutputProblem().empty(); }, 5000));
  EXPECT_EQ(audio::OutputProblem(), "The output device stopped answering");
  EXPECT_TRUE(audio::OutputFree());
  audio::StreamFree(stream_);  // freed with the output already
  stream_ = 0;
  // The list is read again: the JACK output has gone; "No sound" opens.
  EXPECT_EQ(DeviceIndex("JACK: system"), -1);
  ASSERT_TRUE(audio::OutputInit(0, audio::kDefaultSampleRate));
  EXPECT_EQ(audio::OutputProblem(), "");
  audio::OutputFree();

  // A device that cannot open gives its reason in one line.
  EXPECT_FALSE(audio::OutputInit(jackDevice_, audio::kDefaultSampleRate) &&
               audio::OutputDevice() == jackDevice_);
  if (!audio::OutputIsOpen()) {
    const std::string why = audio::OutputProblem();
    EXPECT_FALSE(why.empty());
    EXPECT_EQ(why.find('\n'), std::string::npos);
  }
  audio::OutputFree();

  // A new server is found without restarting.
  JackServer again;
  ASSERT_TRUE(again.Running()) << again.Why();
  const int32_t device = DeviceIndex("JACK: system");
  ASSERT_GE(device, 2);
  ASSERT_TRUE(audio::OutputInit(device, audio::kDefaultSampleRate)) << audio::OutputProblem();
  Listener listener;
  ASSERT_TRUE(listener.Ready());
  EXPECT_EQ(listener.OutputPorts("Ritmello:").size(), 2u);
}

}  // namespace
}  // namespace ritmello::engine
