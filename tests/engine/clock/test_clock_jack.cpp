// MIDI clock out on a JACK dummy server: a follower client records what our
// clock port sends with JACK frame times, and the first sound of the drums.
#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <cmath>
#include <thread>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/Devices.h"
#include "engine/clock/ClockSender.h"
#include "tests/engine/clock/ClockRecorder.h"
#include "tests/engine/support/JackServer.h"
#include "tests/engine/support/SmfWriter.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::test {
namespace {

using namespace std::chrono_literals;
using audio::Handle;

constexpr uint32_t kRate = 44100;
constexpr uint8_t kClock = 0xF8, kStart = 0xFA, kStop = 0xFC, kSpp = 0xF2;

int32_t JackDevice() {
  audio::DeviceInfo info;
  for (uint32_t i = 2; audio::GetDeviceInfo(i, &info); ++i) {
    // JACK outputs are listed as "JACK: <client>" (our own libjack client).
    if (audio::DeviceHostApi(i).find("JACK") != std::string::npos || info.name.starts_with("JACK: "))
      return static_cast<int32_t>(i);
  }
  return -1;
}

// A bar of four quarters with a bass drum on every beat; no tempo event of
// its own (the test sets the tempo as the player does).
testing::Bytes Beats() {
  testing::SmfWriter w(0, 480);
  auto& t = w.AddTrack();
  t.TimeSig(0, 4, 2);
  for (int b = 0; b < 4; ++b) t.NoteOn(b == 0 ? 0 : 480, 9, 36, 120);
  t.EndOfTrack(480);
  return w.Build();
}

class ClockJack : public ::testing::Test {
 protected:
  void SetUp() override {
    // One server for the whole run, stopped at exit: PortAudio must see it first.
    static const std::unique_ptr<JackServer> jack = std::make_unique<JackServer>(kRate, 256);
    if (!jack->Running()) GTEST_SKIP() << jack->Why();
    device_ = JackDevice();
    ASSERT_GE(device_, 2) << "no JACK output in the device list";
    audio::SetConfig(audio::Config::BufferMs, 100);
    audio::SetConfig(audio::Config::UpdatePeriodMs, 20);
    ASSERT_TRUE(audio::OutputInit(device_, kRate));
    font_ = audio::FontInit(testing::TinySoundFontFile());
    const audio::FontEntry entry{font_, -1, 0};
    audio::StreamSetFonts(0, &entry, 1);
    ASSERT_TRUE(rec_.Open());
    ASSERT_GE(rec_.ConnectSound(), 1);
    sender_ = std::make_unique<clock::ClockSender>();
    sender_->SetPorts({"JACK: clockrec:midi_in"});
    ASSERT_TRUE(WaitOpen()) << "the clock port did not open";
  }
  void TearDown() override {
    sender_.reset();
    if (!audio::OutputIsOpen()) return;
    audio::OutputFree();
    audio::FontFree(font_);
    audio::SetConfig(audio::Config::BufferMs, 250);
    audio::SetConfig(audio::Config::UpdatePeriodMs, 50);
  }
  bool WaitOpen() {
    for (int i = 0; i < 300; ++i) {
      for (const clock::ClockPortInfo& p : sender_->Ports())
        if (p.name == "JACK: clockrec:midi_in" && p.open) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
  static std::vector<uint64_t> Frames(const std::vector<ClockEvent>& ev, uint8_t status) {
    std::vector<uint64_t> f;
    for (const ClockEvent& e : ev)
      if (e.status == status) f.push_back(e.frame);
    return f;
  }

  int32_t device_ = -1;
  Handle font_ = 0;
  ClockRecorder rec_;
  std::unique_ptr<clock::ClockSender> sender_;
};

// A follower sees SPP 0 and Start on the first beat, 24 clocks per quarter
// at 100 BPM, the step to 180 BPM within one clock, and Stop after STOP.
TEST_F(ClockJack, FollowerSeesStartOnTheFirstBeatSteadyClockAndStop) {
  const Handle s = audio::StreamCreateMemory(Beats().data(), Beats().size(), audio::kLoop | audio::kClockOut);
  ASSERT_NE(s, 0u);
  ASSERT_TRUE(audio::StreamEvent(s, 0, audio::EventType::Tempo, 600000));  // 100 BPM
  ASSERT_TRUE(audio::ChannelPlay(s, true));
  std::this_thread::sleep_for(3s);
  const uint64_t stepAt = rec_.Now();
  ASSERT_TRUE(audio::StreamEvent(s, 0, audio::EventType::Tempo, 333333));  // 180 BPM
  std::this_thread::sleep_for(2s);
  const uint64_t stopAt = rec_.Now();
  ASSERT_TRUE(audio::ChannelStop(s));
  std::this_thread::sleep_for(300ms);

  const std::vector<ClockEvent> ev = rec_.Events();
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev[0].status, kSpp);
  EXPECT_EQ(ev[1].status, kStart);
  EXPECT_EQ(ev.back().status, kStop);
  const uint64_t start = ev[1].frame;
  const uint64_t sound = rec_.FirstSound();
  ASSERT_GT(sound, 0u) << "no sound reached the follower";
  const double period = rec_.Period();
  // RtMidi's JACK output writes at the start of the next cycle: up to one
  // period on top of the 1 ms, and one more when the loaded dummy server
  // runs a cycle late.
  EXPECT_LE(std::fabs(static_cast<double>(start) - static_cast<double>(sound)), 0.001 * kRate + 2 * period)
      << "Start at " << start << ", first sound at " << sound;

  // The dummy server on a loaded machine runs its cycles late and in bursts,
  // and RtMidi's JACK port quantises to cycles: single gaps vary by periods,
  // so the tempo is judged by the median gap.
  const std::vector<uint64_t> clocks = Frames(ev, kClock);
  const double gap100 = 0.6 * kRate / 24, gap180 = 0.333333 * kRate / 24;
  std::vector<uint64_t> before, after;
  for (uint64_t c : clocks) {
    if (c + 2 * period < stepAt) before.push_back(c);
    if (c > stepAt + gap100 + 2 * period + 0.1 * kRate) after.push_back(c);
  }
  ASSERT_GE(before.size(), 24u * 3);  // about 5 quarters in 3 s less the start
  ASSERT_GE(after.size(), 24u * 3);
  // The median gap: robust against a cycle the follower missed.
  const auto medianGap = [](const std::vector<uint64_t>& c) {
    std::vector<double> g;
    for (size_t k = 1; k < c.size(); ++k) g.push_back(static_cast<double>(c[k] - c[k - 1]));
    std::nth_element(g.begin(), g.begin() + static_cast<long>(g.size() / 2), g.end());
    return g[g.size() / 2];
  };
  EXPECT_NEAR(medianGap(before), gap100, period);
  EXPECT_NEAR(medianGap(after), gap180, period);
  const uint64_t stop = Frames(ev, kStop).front();
  EXPECT_GE(stop + period, stopAt) << "Stop before STOP";
  EXPECT_LT(clocks.back(), stop + 1);
  audio::StreamFree(s);
}

// STOP and START in quick succession: every Start has its Stop, in order.
TEST_F(ClockJack, QuickStartStopPairsUp) {
  const Handle s = audio::StreamCreateMemory(Beats().data(), Beats().size(), audio::kLoop | audio::kClockOut);
  ASSERT_NE(s, 0u);
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(audio::ChannelPlay(s, true));
    std::this_thread::sleep_for(std::chrono::milliseconds(i % 2 ? 5 : 60));
    ASSERT_TRUE(audio::ChannelStop(s));
  }
  std::this_thread::sleep_for(300ms);
  int open = 0, starts = 0;
  for (const ClockEvent& e : rec_.Events()) {
    if (e.status == kStart) {
      EXPECT_EQ(open, 0);
      ++open;
      ++starts;
    } else if (e.status == kStop) {
      EXPECT_EQ(open, 1);
      --open;
    }
  }
  EXPECT_EQ(open, 0);
  EXPECT_GE(starts, 4);
  audio::StreamFree(s);
}

}  // namespace
}  // namespace ritmello::test
