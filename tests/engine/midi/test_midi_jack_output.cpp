// SPDX-License-Identifier: GPL-3.0-or-later
// Pedals while the sound is on JACK, on a 48 kHz dummy server of the test's
// own: the output's one client "Ritmello" holds the audio ports, the clock
// out and the MIDI input; a pedal that appears after the program is
// connected as it appears, each press carries the exact output frame it
// arrived at, and a server that stops and comes back leaves one client of
// that name, not "Ritmello-01".
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/Devices.h"
#include "engine/audio/JackMidiIn.h"
#include "engine/clock/ClockSender.h"
#include "engine/midi/MidiControl.h"
#include "engine/midi/MidiInput.h"
#include "tests/engine/support/JackDevice.h"
#include "tests/engine/support/JackListener.h"
#include "tests/engine/support/JackPedal.h"
#include "tests/engine/support/JackServer.h"
#include "tests/engine/support/SmfWriter.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::test {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t kRate = 48000;
constexpr uint32_t kPeriod = 256;
constexpr const char* kMidiIn = "Ritmello:midi_in";

template <typename Cond>
bool WaitFor(Cond cond, std::chrono::milliseconds most = 5000ms) {
  const auto end = std::chrono::steady_clock::now() + most;
  while (!cond()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The clients of the server whose name starts with "Ritmello", and the
// ports of each; the names RtMidi's clients and our probes take count too,
// with ports or without.
std::map<std::string, std::set<std::string>> OurClients(const JackPedal& look) {
  std::map<std::string, std::set<std::string>> clients;
  for (const std::string& port : look.AllPorts()) {
    const std::string owner = port.substr(0, port.find(':'));
    if (owner.rfind("Ritmello", 0) == 0) clients[owner].insert(port.substr(owner.size() + 1));
  }
  for (const char* name : {"Ritmello-01", "Ritmello watch", "Ritmello midi", "Ritmello midi-01", "Ritmello clock list",
                           "Ritmello clock", "Ritmello clock probe"})
    if (look.ClientExists(name)) clients[name];
  return clients;
}

class PedalOnJack : public ::testing::Test {
 protected:
  void SetUp() override {
    // PortAudio lists JACK outputs only if the server ran before its first
    // look: one server for the whole run.
    static const std::unique_ptr<JackServer> server = std::make_unique<JackServer>(kRate, kPeriod);
    jack_ = server.get();
    if (!jack_->Running()) GTEST_SKIP() << jack_->Why();
    audio::SetConfig(audio::Config::BufferMs, 100);
    audio::SetConfig(audio::Config::UpdatePeriodMs, 20);
    OpenOutput();
    input_ = std::make_unique<midi::MidiInput>(wake_);
    input_->Refresh();
  }
  void TearDown() override {
    input_.reset();
    if (stream_) audio::StreamFree(stream_);
    audio::OutputFree();
    if (font_) audio::FontFree(font_);
    audio::SetConfig(audio::Config::BufferMs, 250);
    audio::SetConfig(audio::Config::UpdatePeriodMs, 50);
  }
  void OpenOutput() {
    const int32_t device = JackOutputDevice();
    ASSERT_GE(device, 2) << "no JACK output in the device list";
    ASSERT_TRUE(audio::OutputInit(device, kRate)) << audio::OutputProblem();
  }
  // A loop of drum hits with the tiny font, stopped.
  void LoadLoop() {
    font_ = audio::FontInit(testing::TinySoundFontFile());
    const audio::FontEntry entry{font_, -1, 0};
    ASSERT_TRUE(audio::StreamSetFonts(0, &entry, 1));
    const testing::Bytes loop = testing::DrumLoop(480, 4, 240.0);
    stream_ = audio::StreamCreateMemory(loop.data(), loop.size(), audio::kLoop);
    ASSERT_NE(stream_, 0u);
  }
  // What the window receives until `count` messages came or `most` passed.
  std::vector<midi::ReceivedMessage> Receive(size_t count, std::chrono::milliseconds most = 3000ms) {
    std::vector<midi::ReceivedMessage> got;
    const auto until = std::chrono::steady_clock::now() + most;
    while (got.size() < count && std::chrono::steady_clock::now() < until) {
      wake_.Wait(50);
      input_->Drain([&](const midi::ReceivedMessage& m) { got.push_back(m); });
    }
    return got;
  }
  bool Listed(const std::string& name, bool open) {
    input_->Refresh();
    for (const midi::MidiPortInfo& p : input_->Ports())
      if (p.name == name) return p.open == open;
    return false;
  }

  JackServer* jack_ = nullptr;
  midi::MidiWake wake_;
  std::unique_ptr<midi::MidiInput> input_;
  audio::Handle font_ = 0;
  audio::Handle stream_ = 0;
};

// The fault: a pedal plugged in after start-up was never heard on a JACK
// output. Here it is connected without any look of the window's timer, its
// presses arrive at the output frame they were written at, exact to the
// frame across cycles, and the press starts the drums on the listener.
TEST_F(PedalOnJack, ALatePedalIsConnectedAndEachPressKeepsItsFrame) {
  LoadLoop();
  JackListener listener;
  ASSERT_TRUE(listener.ConnectFrom(listener.OutputPorts("Ritmello:")));
  JackPedal pedal;
  ASSERT_TRUE(pedal.Ready());
  ASSERT_TRUE(WaitFor([&] { return pedal.Feeds(kMidiIn); }, 2000ms)) << "the late pedal was not connected";

  // Offsets on either side of the middle of a cycle and at its very edges.
  const std::vector<std::pair<std::vector<uint8_t>, uint32_t>> presses = {
      {{0xB0, 102, 127}, 17}, {{0xB0, 102, 0}, 0}, {{0xB0, 106, 127}, 200}, {{0xB0, 106, 0}, kPeriod - 1}};
  std::vector<uint64_t> sentAt;
  for (const auto& [bytes, offset] : presses) {
    sentAt.push_back(pedal.Send(bytes, offset));
    ASSERT_NE(sentAt.back(), 0u) << "the pedal could not send";
  }
  const std::vector<midi::ReceivedMessage> got = Receive(presses.size());
  ASSERT_EQ(got.size(), presses.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].message.data1, presses[i].first[1]);
    ASSERT_NE(got[i].frame, midi::kNoFrame);
    EXPECT_LE(got[i].frame, audio::OutputFramesPlayed());
    // The output clock runs with the server's: the same distances apart,
    // but for whole cycles our client missed on a loaded machine (the
    // output's timeline is what it played).
    if (i > 0) {
      const uint64_t ours = got[i].frame - got[0].frame, theirs = sentAt[i] - sentAt[0];
      EXPECT_EQ(ours % kPeriod, theirs % kPeriod) << "press " << i << ": not at its frame in the cycle";
      EXPECT_LE(ours, theirs) << "press " << i;
      EXPECT_GE(ours + 8 * kPeriod, theirs) << "press " << i;
    }
  }

  // The window's part: the mapped control (START) plays the drums.
  midi::MidiControl control;
  const midi::MidiOutcome o = control.Handle(got[0].message, got[0].nanos);
  ASSERT_EQ(o.kind, midi::MidiOutcome::Kind::Play);
  EXPECT_EQ(o.action, midi::MidiAction::Start);
  EXPECT_LT(listener.Peak(), 1e-4f);
  ASSERT_TRUE(audio::ChannelPlay(stream_, true));
  EXPECT_TRUE(WaitFor([&] { return listener.Peak() > 0.05f; })) << "peak " << listener.Peak();

  // Listed as open; switched off, it is let go at once and stays listed.
  EXPECT_TRUE(WaitFor([&] { return Listed("JACK: pedal:out", true); }));
  input_->SetDisabledPorts({"JACK: pedal:out"});
  input_->Refresh();
  EXPECT_TRUE(WaitFor([&] { return !pedal.Feeds(kMidiIn); }, 2000ms));
  EXPECT_TRUE(WaitFor([&] { return Listed("JACK: pedal:out", false); }));
  // A message it sends now is not received.
  ASSERT_NE(pedal.Send({0xB0, 102, 127}, 5), 0u);
  EXPECT_TRUE(Receive(1, 300ms).empty());
  input_->SetDisabledPorts({});
  input_->Refresh();
  EXPECT_TRUE(WaitFor([&] { return pedal.Feeds(kMidiIn); }, 2000ms));
}

// One client with every port, the MIDI clock going to a follower; neither
// the MIDI input nor the clock out adds a client of its own, and our clock
// is never taken for a pedal.
TEST_F(PedalOnJack, OneClientHoldsAudioMidiInAndClock) {
  JackPedal follower("follower");
  ASSERT_TRUE(follower.Ready());
  clock::ClockSender sender;
  sender.SetPorts({"JACK: follower:in"});
  ASSERT_TRUE(WaitFor([&] {
    const auto from = follower.InputFrom();
    return std::find(from.begin(), from.end(), "Ritmello:clock_out") != from.end();
  })) << "the clock out did not reach the follower";
  for (int i = 0; i < 3; ++i) input_->Refresh();
  // The MIDI page reads the clock's list meanwhile.
  EXPECT_TRUE(WaitFor([&] {
    for (const clock::ClockPortInfo& p : sender.Ports())
      if (p.name == "JACK: follower:in") return p.open && p.chosen;
    return false;
  }));

  const auto clients = OurClients(follower);
  ASSERT_EQ(clients.size(), 1u) << "clients: " << [&] {
    std::string all;
    for (const auto& [name, ports] : clients) all += name + " ";
    return all;
  }();
  ASSERT_TRUE(clients.contains("Ritmello"));
  EXPECT_EQ(clients.at("Ritmello"), (std::set<std::string>{"out_1", "out_2", "monitor_1", "monitor_2", "clock_out", "drums_out", "midi_in"}));
  EXPECT_TRUE(follower.Feeds(kMidiIn)) << "the follower's own output is a pedal like any other";
  for (const midi::MidiPortInfo& p : input_->Ports()) {
    EXPECT_EQ(p.name.find("Ritmello"), std::string::npos) << p.name;
  }
}

// The server stops and comes back under the same name while the MIDI input
// keeps looking for ports (as the window's timer does every second) and the
// clock out is chosen: the output opened again is "Ritmello" with all its
// ports, and a pedal that comes after it is connected.
TEST_F(PedalOnJack, AServerThatComesBackLeavesOneClientOfTheName) {
  clock::ClockSender sender;
  sender.SetPorts({"JACK: follower:in"});
  jack_->Kill();
  ASSERT_TRUE(WaitFor([] { return !audio::JackMidiInOpen(); }, 3000ms));
  ASSERT_TRUE(jack_->Restart()) << jack_->Why();
  {
    JackPedal follower("follower");
    ASSERT_TRUE(follower.Ready());
    // The window's timer and the clock sender find the server back before
    // the output keeper does.
    for (int i = 0; i < 15; ++i) {
      input_->Refresh();
      std::this_thread::sleep_for(100ms);
    }
  }
  audio::OutputFree();
  OpenOutput();
  input_->Refresh();
  JackPedal pedal;
  ASSERT_TRUE(pedal.Ready());
  ASSERT_TRUE(WaitFor([&] { return pedal.Feeds(kMidiIn); }, 2000ms));
  const auto clients = OurClients(pedal);
  EXPECT_FALSE(clients.contains("Ritmello-01"));
  ASSERT_TRUE(clients.contains("Ritmello"));
  EXPECT_EQ(clients.at("Ritmello"), (std::set<std::string>{"out_1", "out_2", "monitor_1", "monitor_2", "clock_out", "drums_out", "midi_in"}));
  EXPECT_TRUE(WaitFor([&] { return OurClients(pedal).size() == 1; })) << "RtMidi's clients go once the output is back";
}

// The fault: one launch in fifteen showed no window, libjack waiting for
// ever on a server that did not answer. With the server stopped (SIGSTOP)
// the device list, an output chosen on it, the MIDI input and the clock out
// all come back within the open deadline, the output says why, and all of
// it works again once the server answers.
TEST_F(PedalOnJack, AServerThatDoesNotAnswerHoldsNothingUp) {
  const int32_t device = JackOutputDevice();
  input_.reset();
  audio::OutputFree();
  jack_->Pause();
  auto work = std::async(std::launch::async, [device] {
    std::vector<std::string> names = audio::DeviceNames();
    const bool opened = audio::OutputInit(device, kRate);
    const std::string problem = audio::OutputProblem();
    midi::MidiWake wake;
    midi::MidiInput input(wake);
    input.Refresh();
    input.Refresh();
    clock::ClockSender sender;
    sender.SetPorts({"JACK: follower:in"});
    std::this_thread::sleep_for(600ms);  // the sender looks
    sender.Ports();
    return std::make_tuple(names, opened, problem);
  });
  const bool answered = work.wait_for(10s) == std::future_status::ready;
  jack_->Resume();
  ASSERT_TRUE(answered) << "held up by the server";
  const auto [names, opened, problem] = work.get();
  EXPECT_GE(names.size(), 2u);
  EXPECT_FALSE(opened);
  EXPECT_NE(problem.find("does not answer"), std::string::npos) << problem;
  // The server answers again: the output opens on it, as the keeper's next
  // look would.
  audio::OutputFree();
  EXPECT_TRUE(WaitFor([&] { return audio::OutputInit(device, kRate); }, 5000ms)) << audio::OutputProblem();
  JackPedal pedal;
  ASSERT_TRUE(pedal.Ready());
  EXPECT_TRUE(WaitFor([&] { return pedal.Feeds(kMidiIn); }, 2000ms));
}

}  // namespace
}  // namespace ritmello::test
