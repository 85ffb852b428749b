// SPDX-License-Identifier: GPL-3.0-or-later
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
#include "tests/engine/support/JackDevice.h"
#include "tests/engine/support/JackServer.h"
#include "tests/engine/support/SmfWriter.h"
#include "tests/engine/support/TinySoundFont.h"

namespace ritmello::test {
namespace {

using namespace std::chrono_literals;
using audio::Handle;

constexpr uint32_t kRate = 44100;
constexpr uint8_t kClock = 0xF8, kStart = 0xFA, kStop = 0xFC, kSpp = 0xF2;

// Waits until `done` holds or `limit` has passed; true when it held. The
// deadline only guards against a hang: on a loaded machine the condition
// simply comes later.
template <typename Condition>
bool WaitUntil(Condition done, std::chrono::milliseconds limit = 20s) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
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
    // One server for the whole run, stopped at exit: PortAudio must see it
    // first. Real-time where the machine allows it, as on stage.
    static const std::unique_ptr<JackServer> jack = std::make_unique<JackServer>(kRate, 256, true);
    if (!jack->Running()) GTEST_SKIP() << jack->Why();
    device_ = JackOutputDevice();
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
  bool PortOpen() const {
    for (const clock::ClockPortInfo& p : sender_->Ports())
      if (p.name == "JACK: clockrec:midi_in" && p.open) return true;
    return false;
  }
  bool WaitOpen() const;
  // Clocks recorded (by `rec`) at or after frame `from`.
  static size_t ClocksFrom(const ClockRecorder& rec, uint64_t from) {
    size_t n = 0;
    for (const ClockEvent& e : rec.Events()) n += e.status == kClock && e.frame >= from;
    return n;
  }
  // The follower's clock has run `periods` server cycles past `frame`:
  // whatever was sent for that time has arrived.
  static bool Passed(const ClockRecorder& rec, uint64_t frame, uint32_t periods = 4) {
    return rec.Now() > frame + uint64_t{periods} * rec.Period();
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

bool ClockJack::WaitOpen() const {
  return WaitUntil([this] { return PortOpen(); }, 3s);
}

// Gaps between consecutive clocks, in frames.
std::vector<double> Gaps(const std::vector<uint64_t>& clocks) {
  std::vector<double> g;
  for (size_t k = 1; k < clocks.size(); ++k) g.push_back(static_cast<double>(clocks[k] - clocks[k - 1]));
  return g;
}

// The share of gaps within one frame of `gap` (a clock sits on a whole
// frame, so exact clocks are 0 or 1 frame off the fraction).
double ShareExact(const std::vector<double>& gaps, double gap) {
  if (gaps.empty()) return 0;
  size_t exact = 0;
  for (double g : gaps) exact += std::fabs(g - gap) <= 1.0;
  return static_cast<double>(exact) / static_cast<double>(gaps.size());
}

// A follower sees SPP 0 and Start on the first beat, 24 clocks per quarter
// at 100 BPM, the step to 180 BPM within one clock, and Stop after STOP.
// The clock leaves through the output's own port at exact frames, so each
// gap is the tempo's to the frame.
TEST_F(ClockJack, FollowerSeesStartOnTheFirstBeatSteadyClockAndStop) {
  const Handle s = audio::StreamCreateMemory(Beats().data(), Beats().size(), audio::kLoop | audio::kClockOut);
  ASSERT_NE(s, 0u);
  ASSERT_TRUE(audio::StreamEvent(s, 0, audio::EventType::Tempo, 600000));  // 100 BPM
  ASSERT_TRUE(audio::ChannelPlay(s, true));
  ASSERT_TRUE(WaitUntil([&] { return ClocksFrom(rec_, 0) >= 24 * 4 + 1; }));
  const uint64_t stepAt = rec_.Now();
  ASSERT_TRUE(audio::StreamEvent(s, 0, audio::EventType::Tempo, 333333));  // 180 BPM
  const uint64_t settled = stepAt + static_cast<uint64_t>(0.1 * kRate + 2 * rec_.Period() + 0.6 * kRate / 24);
  ASSERT_TRUE(WaitUntil([&] { return ClocksFrom(rec_, settled) >= 24 * 3 + 1; }));
  const uint64_t stopAt = rec_.Now();
  ASSERT_TRUE(audio::ChannelStop(s));
  ASSERT_TRUE(WaitUntil([&] { return !Frames(rec_.Events(), kStop).empty() && Passed(rec_, stopAt); }));

  const std::vector<ClockEvent> ev = rec_.Events();
  ASSERT_GE(ev.size(), 3u);
  EXPECT_EQ(ev[0].status, kSpp);
  EXPECT_EQ(ev[1].status, kStart);
  EXPECT_EQ(ev.back().status, kStop);
  const uint64_t start = ev[1].frame;
  const uint64_t sound = rec_.FirstSound();
  ASSERT_GT(sound, 0u) << "no sound reached the follower";
  EXPECT_LE(std::fabs(static_cast<double>(start) - static_cast<double>(sound)), 0.001 * kRate)
      << "Start at " << start << ", first sound at " << sound;

  // The step is heard once the mixer's buffer (100 ms) has played out.
  const std::vector<uint64_t> clocks = Frames(ev, kClock);
  const double gap100 = 0.6 * kRate / 24, gap180 = 0.333333 * kRate / 24;
  const uint64_t heardFrom = stepAt + static_cast<uint64_t>(0.1 * kRate + 2 * rec_.Period());
  std::vector<uint64_t> before, after;
  for (uint64_t c : clocks) {
    if (c < stepAt) before.push_back(c);
    if (c > heardFrom + gap100) after.push_back(c);
  }
  ASSERT_GE(before.size(), 24u * 3);
  ASSERT_GE(after.size(), 24u * 3);
  // A cycle the loaded machine skips moves sound and clock alike: a rare gap
  // may carry it.
  EXPECT_GE(ShareExact(Gaps(before), gap100), 0.95);
  EXPECT_GE(ShareExact(Gaps(after), gap180), 0.95);
  // Within one clock: between the last old gap and the first new one lies at
  // most one gap of neither tempo.
  size_t mixed = 0;
  for (double g : Gaps(clocks)) mixed += std::fabs(g - gap100) > 1.0 && std::fabs(g - gap180) > 1.0;
  EXPECT_LE(mixed, 1u + rec_.Xruns());

  const uint64_t stop = Frames(ev, kStop).front();
  EXPECT_GE(stop + rec_.Period(), stopAt) << "Stop before STOP";
  EXPECT_LT(clocks.back(), stop + 1);
  // Nothing the fade did not play: no clock from where the device read at
  // STOP on, even before the mixer's Stop reaches the port.
  EXPECT_LT(clocks.back(), stopAt + 2 * rec_.Period()) << "a clock after STOP";
  audio::StreamFree(s);
}

// At 300 BPM the mixer renders several clocks each time it wakes (every
// 100 ms here): none is lost and none bunched.
TEST_F(ClockJack, FastTempoAtALongUpdatePeriodKeepsEveryClockInPlace) {
  audio::SetConfig(audio::Config::UpdatePeriodMs, 100);
  audio::SetConfig(audio::Config::BufferMs, 300);
  const Handle s = audio::StreamCreateMemory(Beats().data(), Beats().size(), audio::kLoop | audio::kClockOut);
  ASSERT_NE(s, 0u);
  ASSERT_TRUE(audio::StreamEvent(s, 0, audio::EventType::Tempo, 200000));  // 300 BPM
  ASSERT_TRUE(audio::ChannelPlay(s, true));
  ASSERT_TRUE(WaitUntil([&] { return ClocksFrom(rec_, 0) >= 24 * 12; }));
  const uint64_t stopAt = rec_.Now();
  ASSERT_TRUE(audio::ChannelStop(s));
  // The mixer wakes every 100 ms here: wait until its Stop has come, and
  // a wake-up more.
  ASSERT_TRUE(WaitUntil([&] {
    return !Frames(rec_.Events(), kStop).empty() &&
           Passed(rec_, stopAt, static_cast<uint32_t>(0.2 * kRate / rec_.Period()) + 1);
  }));

  const std::vector<uint64_t> clocks = Frames(rec_.Events(), kClock);
  // The mixer notes the STOP only when it next wakes, up to 100 ms later;
  // the clocks it had rendered for that time were never heard.
  EXPECT_LT(clocks.back(), stopAt + 2 * rec_.Period()) << "a clock after STOP";
  ASSERT_GE(clocks.size(), 24u * 10);  // 15 quarters in 3 s, less the start
  const double gap = 0.2 * kRate / 24;
  const std::vector<double> gaps = Gaps(clocks);
  // A cycle the server skips for one client and not the other can move a
  // single clock against its neighbours; nothing else brings two closer.
  const auto bunched = std::count_if(gaps.begin(), gaps.end(), [&](double g) { return g < gap - 1; });
  EXPECT_LE(static_cast<uint32_t>(bunched), rec_.Xruns()) << "clocks closer than the tempo's gap";
  // Lost clocks would leave a gap of two or more; only a cycle the follower
  // itself missed may.
  const double span = static_cast<double>(clocks.back() - clocks.front());
  EXPECT_NEAR(static_cast<double>(clocks.size() - 1), span / gap, 0.5 + rec_.Xruns() * (rec_.Period() / gap + 1));
  EXPECT_GE(ShareExact(gaps, gap), 0.95);
  EXPECT_EQ(audio::ClockDropped(), 0u);
  audio::StreamFree(s);
}

// A follower that goes away while the clock runs: the drums play on, the
// port reads as not open, and when it comes back the clock reaches it again.
TEST_F(ClockJack, PortThatVanishesAndReturns) {
  const Handle s = audio::StreamCreateMemory(Beats().data(), Beats().size(), audio::kLoop | audio::kClockOut);
  ASSERT_NE(s, 0u);
  ASSERT_TRUE(audio::StreamEvent(s, 0, audio::EventType::Tempo, 500000));  // 120 BPM
  ASSERT_TRUE(audio::ChannelPlay(s, true));
  ASSERT_TRUE(WaitUntil([&] { return ClocksFrom(rec_, 0) >= 24; }));
  rec_.Close();
  EXPECT_TRUE(WaitUntil([&] { return !PortOpen(); }, 5s)) << "a vanished port still reads as open";
  EXPECT_EQ(audio::ChannelIsActive(s), 1) << "the drums stopped with the clock port";

  ClockRecorder back;
  ASSERT_TRUE(back.Open());
  ASSERT_TRUE(WaitOpen()) << "the returning port was not connected again";
  ASSERT_TRUE(WaitUntil([&] { return ClocksFrom(back, 0) >= 25; }));
  const std::vector<uint64_t> clocks = Frames(back.Events(), kClock);
  ASSERT_GE(clocks.size(), 24u);
  EXPECT_GE(ShareExact(Gaps(clocks), 0.5 * kRate / 24), 0.95);
  // It joined in the middle of the song: no Start went to it, so no Stop
  // comes alone either; the clock simply ends with the drums.
  const uint64_t stopAt = back.Now();
  ASSERT_TRUE(audio::ChannelStop(s));
  ASSERT_TRUE(WaitUntil([&] { return audio::ChannelIsActive(s) == 0 && Passed(back, stopAt, 8); }));
  EXPECT_LT(Frames(back.Events(), kClock).back(), stopAt + back.Period());
  EXPECT_TRUE(Frames(back.Events(), kStop).empty());
  audio::StreamFree(s);
}

// STOP right after START, before the first beat is heard, then another
// style: nothing of the first reaches the follower, and the second's clock
// is not held up behind a Start that was never heard.
TEST_F(ClockJack, StyleStoppedBeforeItWasHeardHoldsNothingUp) {
  const Handle a = audio::StreamCreateMemory(Beats().data(), Beats().size(), audio::kLoop | audio::kClockOut);
  const Handle b = audio::StreamCreateMemory(Beats().data(), Beats().size(), audio::kLoop | audio::kClockOut);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(audio::ChannelPlay(a, true));
    ASSERT_TRUE(audio::ChannelStop(a));
  }
  ASSERT_TRUE(audio::ChannelPlay(b, true));
  const uint64_t playAt = rec_.Now();
  // The first style would hold the second's clock up: its clocks come
  // within a second, or not at all.
  WaitUntil([&] { return ClocksFrom(rec_, 0) >= 24; }, 5s);
  EXPECT_LT(rec_.Now() - playAt, uint64_t{2} * kRate) << "the second style's clock came late";
  const uint64_t stopAt = rec_.Now();
  ASSERT_TRUE(audio::ChannelStop(b));
  ASSERT_TRUE(WaitUntil([&] { return !Frames(rec_.Events(), kStop).empty() && Passed(rec_, stopAt); }));
  const std::vector<ClockEvent> ev = rec_.Events();
  const std::vector<uint64_t> clocks = Frames(ev, kClock);
  EXPECT_GE(clocks.size(), 24u) << "the second style's clock was held up";
  EXPECT_EQ(Frames(ev, kStart).size(), Frames(ev, kStop).size());
  audio::StreamFree(a);
  audio::StreamFree(b);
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
  const uint64_t stoppedAt = rec_.Now();
  ASSERT_TRUE(WaitUntil([&] { return Passed(rec_, stoppedAt, static_cast<uint32_t>(0.2 * kRate / rec_.Period()) + 4); }));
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
