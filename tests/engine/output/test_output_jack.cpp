// SPDX-License-Identifier: GPL-3.0-or-later
// The output on a real audio server: a JACK dummy server of the test's own.
// The device list names the JACK output, the output opens on it as the
// client "Ritmello", a playing stream is heard on its ports, the device
// change leaves no client behind, and a server that dies under a playing
// stream leaves the program able to choose a device again. The chosen output
// is kept by its name: it opens whatever position the list gives it, another
// plays while it is away, and one that dies opens again when it is back.
#include <gtest/gtest.h>
#include <jack/jack.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "engine/output/OutputKeeper.h"
#include "engine/output/OutputSetup.h"
#include "engine/player/PlayerState.h"
#include "library/AppSettings.h"
#include "library/ProgramSettings.h"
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
  ASSERT_EQ(ports.size(), 4u);  // out_1/2 and monitor_1/2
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
    EXPECT_EQ(listener.OutputPorts("Ritmello:").size(), device == 0 ? 0u : 4u) << "device " << device;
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
  EXPECT_EQ(listener.OutputPorts("Ritmello-01:").size(), 4u);
  audio::OutputFree();
  jack_client_close(other);
}

// The server goes away under a playing stream: the output says so, the
// program keeps running, and choosing a device again works.
TEST_F(OnJack, ServerThatDiesLeavesAClearStateAndAWayBack) {
  ASSERT_TRUE(audio::OutputInit(jackDevice_, audio::kDefaultSampleRate));
  PlayLoop();
  jack_.Kill();
  // The server's own word that it has gone, well before the silence says so.
  EXPECT_TRUE(WaitFor([] { return !audio::OutputProblem().empty(); }, 1000));
  EXPECT_EQ(audio::OutputProblem(), "The JACK server stopped");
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
  EXPECT_EQ(listener.OutputPorts("Ritmello:").size(), 4u);
}

// Whatever rate the server runs at, the output plays at it: the ports
// carry sound and a beat lasts its time in the server's frames.
struct Onsets {
  std::atomic<uint64_t> first{0}, second{0};
  uint64_t quietRun = 0;  // device thread: frames in a row below the threshold
};
// An onset: the first loud frame after at least 10 ms of quiet.
void FindOnsets(const float* out, uint32_t frames, uint64_t firstFrame, void* user) {
  auto* o = static_cast<Onsets*>(user);
  for (uint32_t i = 0; i < frames; ++i) {
    if (std::fabs(out[2 * i]) < 0.02f) {
      ++o->quietRun;
      continue;
    }
    const bool after = o->quietRun > 480;
    o->quietRun = 0;
    if (o->first.load() == 0)
      o->first.store(firstFrame + i);
    else if (after && o->second.load() == 0)
      o->second.store(firstFrame + i);
  }
}

class JackRates : public ::testing::TestWithParam<uint32_t> {};

TEST_P(JackRates, PlaysAtTheServersRate) {
  const uint32_t rate = GetParam();
  JackServer jack(rate, 256);
  if (!jack.Running()) GTEST_SKIP() << jack.Why();
  const int32_t device = DeviceIndex("JACK: system");
  ASSERT_GE(device, 2);
  ASSERT_TRUE(audio::OutputInit(device, audio::kDefaultSampleRate)) << audio::OutputProblem();
  EXPECT_EQ(audio::OutputSampleRate(), rate);
  Listener listener;
  ASSERT_TRUE(listener.Ready());
  ASSERT_TRUE(listener.ConnectFrom(listener.OutputPorts("Ritmello:")));
  const audio::Handle font = audio::FontInit(testing::TinySoundFontFile());
  const audio::FontEntry entry{font, -1, 0};
  ASSERT_TRUE(audio::StreamSetFonts(0, &entry, 1));
  const testing::Bytes loop = testing::DrumLoop(480, 4, 240.0);  // a beat every quarter second
  const audio::Handle stream = audio::StreamCreateMemory(loop.data(), loop.size(), audio::kLoop);
  Onsets onsets;
  audio::SetOutputProbe(FindOnsets, &onsets);
  ASSERT_TRUE(audio::ChannelPlay(stream, true));
  EXPECT_TRUE(WaitFor([&] { return onsets.second.load() != 0; }));
  EXPECT_TRUE(WaitFor([&] { return listener.Peak() > 0.05f; })) << "nothing reached the server's ports";
  audio::SetOutputProbe(nullptr, nullptr);
  const int64_t beat = static_cast<int64_t>(onsets.second.load() - onsets.first.load());
  EXPECT_NEAR(beat, rate / 4, 64) << "a beat at 240 BPM, in frames of " << rate << " Hz";
  EXPECT_EQ(audio::OutputProblem(), "");
  audio::StreamFree(stream);
  audio::OutputFree();
  audio::FontFree(font);
}

INSTANTIATE_TEST_SUITE_P(Rates, JackRates, ::testing::Values(44100u, 48000u, 96000u),
                         [](const auto& info) { return std::to_string(info.param); });

// A stored device number the list no longer has opens the default output;
// the list's length is the first such number.
TEST_F(OnJack, NumbersPastTheListOpenTheDefault) {
  const int32_t size = static_cast<int32_t>(Read_Audio_Device_Info().size());
  const struct {
    int32_t asked;
    int32_t opened;
  } cases[] = {{size - 1, size - 1}, {size, audio::kDeviceDefault}, {size + 1, audio::kDeviceDefault},
               {-1, audio::kDeviceDefault}};
  for (const auto& c : cases) {
    EXPECT_TRUE(audio::OutputInit(c.asked, audio::kDefaultSampleRate)) << c.asked << ": " << audio::OutputProblem();
    EXPECT_EQ(audio::OutputDevice(), c.opened) << "asked for " << c.asked << " of " << size;
    audio::OutputFree();
  }
}

// The chosen output kept by name in a settings file of the test's own, with
// the style reload of the device change standing for the player's.
class ChosenOnJack : public OnJack {
 protected:
  void SetUp() override {
    OnJack::SetUp();
    if (IsSkipped()) return;
    folder_ = std::filesystem::temp_directory_path() / ("ritmello-chosen-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    library::Settings().Clear();
    library::Settings().SetPath(folder_ / "ritmello.conf");
    font_ = audio::FontInit(testing::TinySoundFontFile());
    const audio::FontEntry entry{font_, -1, 0};
    audio::StreamSetFonts(0, &entry, 1);
    steps_.applyStyle = [this] {
      if (stream_) audio::StreamFree(stream_);
      CreateLoop();  // fails while the output is closed, as a style load does
      PlayerState.StreamHandle.store(stream_);
    };
    steps_.stopPlayer = [this] { audio::ChannelStop(stream_); };
    steps_.wait = [](int) {};
  }
  void TearDown() override {
    PlayerState.StreamHandle.store(0);
    OnJack::TearDown();
    library::Settings().Clear();
    library::Settings().SetPath({});
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
  }
  // The display timer: a tick every 100 ms of its own clock (and, roughly,
  // of real time). The ticks it took until `cond` held, or -1 after `most`.
  template <typename Cond>
  int TicksUntil(OutputKeeper& keeper, Cond cond, int most) {
    for (int tick = 1; tick <= most; ++tick) {
      timerMs_ += 100;
      keeper.Tick(timerMs_);
      if (cond()) return tick;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
  }
  int32_t IndexOf(const std::string& name) { return DeviceIndex(name); }

  std::filesystem::path folder_;
  DeviceChangeSteps steps_;
  int64_t timerMs_ = 0;
};

// The fault: the stored number pointed at "beta" once the clients had
// registered in another order. The name opens "alpha" in either order.
TEST_F(ChosenOnJack, TheStoredNameOpensWhateverTheOrder) {
  for (const bool alphaFirst : {true, false}) {
    std::vector<std::unique_ptr<Listener>> clients;
    for (const char* name : alphaFirst ? std::vector{"alpha", "beta"} : std::vector{"beta", "alpha"})
      clients.push_back(std::make_unique<Listener>(name));
    Listener& alpha = *clients[alphaFirst ? 0 : 1];
    Listener& beta = *clients[alphaFirst ? 1 : 0];
    ASSERT_TRUE(alpha.Ready() && beta.Ready());
    const int32_t alphaAt = IndexOf("JACK: alpha"), betaAt = IndexOf("JACK: beta");
    ASSERT_EQ(alphaAt < betaAt, alphaFirst) << "the list follows the order of registration";
    library::AppSettings.OutputDevice.store(alphaFirst ? betaAt : alphaAt);  // the other order's number
    ASSERT_TRUE(StoreChosenOutputName("JACK: alpha"));

    OutputKeeper keeper(steps_);
    keeper.Open();
    EXPECT_EQ(keeper.State(), OutputState::Open) << keeper.Message();
    EXPECT_EQ(keeper.Message(), "");
    EXPECT_EQ(audio::OutputDevice(), alphaAt);
    EXPECT_TRUE(alpha.FedBy("Ritmello"));
    EXPECT_FALSE(beta.FedBy("Ritmello"));
    keeper.Close();
  }
}

// Away: the server's first client plays meanwhile and the message says so;
// the stored name stays, and the chosen client opens when it is back, but
// not while a style plays.
TEST_F(ChosenOnJack, AwayFallsBackSaysSoAndOpensWhenBack) {
  Listener beta("beta");
  ASSERT_TRUE(StoreChosenOutputName("JACK: alpha"));
  OutputKeeper keeper(steps_);
  keeper.Open();
  EXPECT_EQ(keeper.State(), OutputState::Fallback);
  EXPECT_EQ(keeper.Playing(), "JACK: system");
  EXPECT_EQ(keeper.Message(), "JACK: alpha is not there; playing on JACK: system");
  EXPECT_TRUE(audio::OutputIsOpen());
  library::Settings().Clear();
  library::Settings().Load(folder_ / "ritmello.conf");
  EXPECT_EQ(ChosenOutputName(), "JACK: alpha") << "the stored name is kept";

  steps_.applyStyle();
  ASSERT_TRUE(audio::ChannelPlay(stream_, true));
  Listener alpha("alpha");
  ASSERT_TRUE(alpha.Ready());
  EXPECT_EQ(TicksUntil(keeper, [&] { return keeper.State() != OutputState::Fallback; }, 15), -1)
      << "a playing style is not cut off";
  audio::ChannelStop(stream_);
  const int ticks = TicksUntil(keeper, [&] { return keeper.State() == OutputState::Open; }, 30);
  EXPECT_GT(ticks, 0);
  EXPECT_LE(ticks, 10) << "looked for once a second";
  EXPECT_EQ(keeper.Message(), "");
  EXPECT_TRUE(alpha.FedBy("Ritmello"));
  ASSERT_NE(stream_, 0u) << "the style is loaded on the chosen output";
  EXPECT_EQ(audio::ChannelIsActive(stream_), 0) << "and stopped";
  keeper.Close();
}

// The server dies under a playing style and comes back under the same name:
// the player stops, the message says why and what to do, and the output
// opens again by itself, the style loaded and stopped, at the next look (at
// most a second of the display timer after the server is back).
TEST_F(ChosenOnJack, AServerThatComesBackIsPlayedOnAgain) {
  ASSERT_TRUE(StoreChosenOutputName("JACK: system"));
  OutputKeeper keeper(steps_);
  keeper.Open();
  ASSERT_EQ(keeper.State(), OutputState::Open) << keeper.Message();
  steps_.applyStyle();
  ASSERT_TRUE(audio::ChannelPlay(stream_, true));

  jack_.Kill();
  ASSERT_GT(TicksUntil(keeper, [&] { return keeper.State() == OutputState::Waiting; }, 50), 0);
  EXPECT_EQ(audio::ChannelIsActive(stream_), 0);
  EXPECT_FALSE(audio::OutputIsOpen());
  const std::string message = keeper.Message();
  EXPECT_NE(message.find(kNoJackServer), std::string::npos) << message;
  EXPECT_GT(message.size(), std::string(kNoJackServer).size()) << "and why the output stopped";
  // Nothing is there: it keeps waiting.
  EXPECT_EQ(TicksUntil(keeper, [&] { return keeper.State() != OutputState::Waiting; }, 12), -1);

  ASSERT_TRUE(jack_.Restart()) << jack_.Why();
  const int ticks = TicksUntil(keeper, [&] { return keeper.State() == OutputState::Open; }, 50);
  ASSERT_GT(ticks, 0) << keeper.Message();
  EXPECT_LE(ticks, 10) << "looked for once a second";
  ASSERT_NE(stream_, 0u) << "the style is loaded again";
  EXPECT_EQ(audio::ChannelIsActive(stream_), 0) << "and stopped";
  EXPECT_FALSE(keeper.PlaysChosen()) << "until the player starts, the message says what happened";
  Listener listener;
  ASSERT_TRUE(listener.ConnectFrom(listener.OutputPorts("Ritmello:")));
  ASSERT_TRUE(audio::ChannelPlay(stream_, true));
  EXPECT_TRUE(WaitFor([&] { return listener.Peak() > 0.05f; })) << "peak " << listener.Peak();
  keeper.Tick(timerMs_ += 100);
  EXPECT_TRUE(keeper.PlaysChosen());
  EXPECT_EQ(keeper.Message(), "");
  keeper.Close();
}

}  // namespace
}  // namespace ritmello::engine
