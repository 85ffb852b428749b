// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI clock points of a kClockOut stream, rendered offline: their output
// frames against the exact ideal, tempo changes from the file and from the
// player, Start / Stop pairs, the end and a chained stream.
#include <cmath>

#include "engine/audio/ClockFeed.h"
#include "tests/engine/audio/OfflineFixture.h"

namespace ritmello::audio::test {
namespace {

using testing::Bytes;
using testing::SmfWriter;

// Nearest frame of num / den frames.
uint64_t Nearest(unsigned __int128 num, unsigned __int128 den) {
  return static_cast<uint64_t>((num * 2 + den) / (den * 2));
}

// Frames from the first beat to clock k at a constant tempo (44.1 kHz).
uint64_t IdealClock(uint64_t k, uint64_t microsPerQuarter) {
  return Nearest((unsigned __int128)k * microsPerQuarter * 44100, (unsigned __int128)24 * 1000000);
}

// A looping pattern of `beats` quarters with a tempo event at its start (none
// for us 0: 120 BPM) and optionally a second one at `changeTick`.
Bytes Pattern(uint16_t division, uint32_t beats, uint32_t us, uint32_t changeTick = 0, uint32_t us2 = 0) {
  SmfWriter w(0, division);
  auto& t = w.AddTrack();
  if (us) t.Tempo(0, us);
  t.TimeSig(0, static_cast<uint8_t>(beats), 2).NoteOn(0, 9, 36, 100);
  uint32_t at = 0;
  if (changeTick) {
    t.Tempo(changeTick, us2);
    at = changeTick;
  }
  t.EndOfTrack(division * beats - at);
  return w.Build();
}

class ClockOut : public Offline {
 protected:
  void SetUp() override {
    Offline::SetUp();
    ClockClear();
    ClockEnable(true);
    detail::EnableDeviceClock(true);
  }
  void TearDown() override {
    ClockEnable(false);
    detail::EnableDeviceClock(false);
    Offline::TearDown();
  }
  // Renders `frames` in pieces of `piece`, taking the clock messages as
  // they come: the output's own port right after each piece, as a JACK
  // device writes it after rendering its cycle.
  void Run(uint64_t frames, uint32_t piece = 4096) {
    std::vector<float> out(2 * size_t{piece});
    while (frames > 0) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, piece));
      const uint64_t first = OutputFramesPlayed();
      ASSERT_TRUE(RenderOffline(out.data(), n));
      Take();
      TakePort(first, n);
      frames -= n;
    }
  }
  void TakePort(uint64_t first, uint32_t frames) {
    detail::DeviceClockEvent ev[256];
    const uint32_t count = frames ? detail::TakeDeviceClock(first, frames, ev, 256) : 0;
    for (uint32_t i = 0; i < count; ++i) {
      ASSERT_LT(ev[i].offset, frames) << "a message outside the cycle that writes it";
      if (ev[i].bytes[0] == 0xF2) continue;  // the Song Position Pointer before Start
      const ClockKind kind =
          ev[i].bytes[0] == 0xF8 ? ClockKind::Clock : ev[i].bytes[0] == 0xFC ? ClockKind::Stop : ClockKind::Start;
      port_.push_back({kind, first + ev[i].offset});
    }
  }
  // The clock sender's part: each message once its frame is due, as in
  // real time (what is rendered past the output clock may still be dropped
  // by a STOP).
  void Take() {
    ClockMessage m;
    while (ClockPeek(&m) && m.frame <= OutputFramesPlayed()) {
      got_.push_back(m);
      ClockPop();
    }
  }
  std::vector<uint64_t> Clocks() const {
    std::vector<uint64_t> f;
    for (const ClockMessage& m : got_)
      if (m.kind == ClockKind::Clock) f.push_back(m.frame);
    return f;
  }
  const ClockMessage* First(ClockKind kind) const {
    for (const ClockMessage& m : got_)
      if (m.kind == kind) return &m;
    return nullptr;
  }
  // Every scenario: the device's port carries what the clock sender gets,
  // message for message and frame for frame, with two differences of
  // taking them offline. A clock on or after the frame of the Stop that
  // follows it: taken here as soon as rendered, the sender had it before the
  // Stop came, while in real time it waits for its frame and the Stop drops
  // it, as the port does. And a Stop of a stream already gone is heard "now":
  // the port's now is the start of the piece it writes, the sender's the end
  // of the piece rendered after it.
  void ExpectPortAsSender() {
    TakePort(OutputFramesPlayed(), 1);  // a clock right on the end
    std::vector<std::pair<ClockKind, uint64_t>> sender;
    for (size_t i = 0; i < got_.size(); ++i) {
      if (got_[i].kind == ClockKind::Clock) {
        size_t j = i + 1;
        while (j < got_.size() && got_[j].kind == ClockKind::Clock) ++j;
        if (j < got_.size() && got_[j].kind == ClockKind::Stop && got_[j].frame <= got_[i].frame) continue;
      }
      sender.emplace_back(got_[i].kind, got_[i].frame);
    }
    ASSERT_EQ(port_.size(), sender.size());
    for (size_t i = 0; i < sender.size(); ++i) {
      EXPECT_EQ(port_[i].first, sender[i].first) << "message " << i;
      if (sender[i].first == ClockKind::Stop)
        EXPECT_NEAR(static_cast<double>(port_[i].second), static_cast<double>(sender[i].second), 2 * 4096) << "message " << i;
      else
        EXPECT_EQ(port_[i].second, sender[i].second) << "message " << i;
    }
  }
  std::vector<ClockMessage> got_;
  std::vector<std::pair<ClockKind, uint64_t>> port_;
};

struct GridCase {
  uint32_t bpm;
  uint16_t division;
  uint32_t beats;
  double seconds;
};

// Every clock on the exact grid from the first beat, across loops and over
// minutes: a clock rounded from the one before would drift off it.
TEST_F(ClockOut, ClocksLieOnTheExactGridOfTheTempo) {
  const GridCase cases[] = {
      {100, 480, 4, 20},   {180, 480, 4, 20},   {180, 96, 3, 10},
      {100, 100, 4, 360},  // not a multiple of 24: fractional ticks, six minutes
      {97, 1920, 4, 10},   {300, 120, 1, 10},
  };
  for (const GridCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bpm << " BPM, division " << c.division);
    got_.clear();
    port_.clear();
    const uint32_t us = 60000000 / c.bpm;
    Handle s = Create(Pattern(c.division, c.beats, us), kLoop | kClockOut);
    ASSERT_TRUE(ChannelPlay(s, true));
    Run(static_cast<uint64_t>(c.seconds * 44100));
    ASSERT_NE(First(ClockKind::Start), nullptr);
    EXPECT_EQ(First(ClockKind::Start)->songPosition, 0);
    const uint64_t start = First(ClockKind::Start)->frame;
    const std::vector<uint64_t> clocks = Clocks();
    const auto expected = static_cast<size_t>(c.seconds * c.bpm / 60 * 24);
    ASSERT_GE(clocks.size() + 30, expected);
    for (size_t k = 0; k < clocks.size(); ++k) {
      ASSERT_EQ(clocks[k] - start, IdealClock(k, us)) << "clock " << k;
    }
    ExpectPortAsSender();
    StreamFree(s);
  }
}

// At 125 BPM a clock falls every 882 frames, on the edge of every other
// 441-frame cycle: each goes out in the cycle that begins at it, at offset 0,
// neither clamped into the cycle before nor lost between the two.
TEST_F(ClockOut, AClockOnACycleEdgeGoesOutInTheCycleThatBeginsThere) {
  const uint32_t us = 60000000 / 125;
  Handle s = Create(Pattern(480, 4, us), kLoop | kClockOut);
  ASSERT_TRUE(ChannelPlay(s, true));
  Run(44100 * 4, 441);
  ASSERT_NE(First(ClockKind::Start), nullptr);
  const uint64_t start = First(ClockKind::Start)->frame;
  std::vector<uint64_t> portClocks;
  for (const auto& [kind, frame] : port_)
    if (kind == ClockKind::Clock) portClocks.push_back(frame);
  ASSERT_GE(portClocks.size(), 190u);
  for (size_t k = 0; k < portClocks.size(); ++k) ASSERT_EQ(portClocks[k] - start, k * 882) << "clock " << k;
  StreamFree(s);
}

// The file's own tempo change inside the pattern: each clock from the
// segment it falls in.
TEST_F(ClockOut, FileTempoChangeIsFollowedFromItsTick) {
  const uint32_t us1 = 500000, us2 = 400000;  // 120 then 150 BPM from beat 2
  Handle s = Create(Pattern(480, 4, us1, 960, us2), kClockOut);
  ASSERT_TRUE(ChannelPlay(s, true));
  Run(3 * 44100);
  const std::vector<uint64_t> c = Clocks();
  ASSERT_EQ(c.size(), 96u);  // one pattern, no loop; the end sends Stop
  const uint64_t start = First(ClockKind::Start)->frame;
  const uint64_t change = IdealClock(48, us1);
  for (uint64_t k = 0; k < c.size(); ++k) {
    const uint64_t ideal = k <= 48 ? IdealClock(k, us1)
                                   : Nearest((unsigned __int128)change * 24000000 + (unsigned __int128)(k - 48) * us2 * 44100,
                                             24000000);
    EXPECT_EQ(c[k] - start, ideal) << "clock " << k;
  }
  const ClockMessage* stop = First(ClockKind::Stop);
  ASSERT_NE(stop, nullptr);
  EXPECT_EQ(stop->frame - start, Nearest((unsigned __int128)change * 24000000 + (unsigned __int128)48 * us2 * 44100, 24000000));
  EXPECT_EQ(got_.back().kind, ClockKind::Stop);
}

// The player's tempo step (as tap or TEMPO + sends it), sent at many places
// between two clocks: every clock lies exactly on the old grid up to one tick
// and on the new grid from it, that tick within one clock of the frame the
// step was sent at. A clock placed with the new tempo before its tick (or
// rounded from the one before) matches no such tick.
TEST_F(ClockOut, PlayerTempoStepIsFollowedExactlyFromItsTick) {
  constexpr uint64_t kDiv = 100, kOld = 500000, kNew = 300000;  // 120 -> 200 BPM, fractional ticks
  for (uint32_t offset = 0; offset < 920; offset += 23) {
    SCOPED_TRACE(::testing::Message() << "sent " << offset << " frames after 1 s");
    got_.clear();
    port_.clear();
    Handle s = Create(Pattern(kDiv, 4, 0), kLoop | kClockOut);
    ASSERT_TRUE(ChannelPlay(s, true));
    Run(44100 + offset);
    const uint64_t start = First(ClockKind::Start)->frame;
    const uint64_t sentAt = OutputFramesPlayed() - start;
    ASSERT_TRUE(StreamEvent(s, 0, EventType::Tempo, kNew));
    Run(44100);
    const std::vector<uint64_t> c = Clocks();
    ASSERT_GT(c.size(), 120u);
    // Frame of clock k when the new tempo holds from tick t.
    const auto frameOf = [&](uint64_t k, uint64_t t) {
      const unsigned __int128 p = k * kDiv, T = 24 * t;
      const unsigned __int128 us = (p <= T ? p * kOld : T * kOld + (p - T) * kNew);
      return Nearest(us * 44100, (unsigned __int128)24 * 1000000 * kDiv);
    };
    int64_t found = -1;
    for (uint64_t t = 0; t < 8 * kDiv && found < 0; ++t) {
      bool all = true;
      for (uint64_t k = 0; k < c.size() && all; ++k) all = c[k] - start == frameOf(k, t);
      if (all) found = static_cast<int64_t>(t);
    }
    ASSERT_GE(found, 0) << "the clocks lie on no old-then-new grid";
    const double changeFrame = static_cast<double>(found) * kOld * 44100 / (1e6 * kDiv);
    EXPECT_GE(changeFrame + 64, static_cast<double>(sentAt));
    EXPECT_LE(changeFrame, static_cast<double>(sentAt) + 918.75);
    ExpectPortAsSender();
    StreamFree(s);
  }
}

// START and STOP, also pressed in quick succession: every Start has its
// Stop, in order; no clock of a run after its Stop; SPP 0 on a restart.
TEST_F(ClockOut, EveryStartHasItsStopAndNoClockFollowsIt) {
  Handle s = Create(Pattern(480, 4, 500000), kLoop | kClockOut);
  const uint32_t pieces[] = {44100, 300, 0, 64, 5000, 0, 22050};
  for (uint32_t frames : pieces) {
    ASSERT_TRUE(ChannelPlay(s, true));
    Run(frames);
    ASSERT_TRUE(ChannelStop(s));
    Run(512);
  }
  int open = 0, starts = 0;
  uint64_t stopFrame = 0;
  for (const ClockMessage& m : got_) {
    if (m.kind == ClockKind::Start) {
      EXPECT_EQ(open, 0) << "Start before the Stop of the run before";
      EXPECT_EQ(m.songPosition, 0);
      EXPECT_GE(m.frame, stopFrame);
      ++open;
      ++starts;
    } else if (m.kind == ClockKind::Stop) {
      EXPECT_EQ(open, 1) << "Stop without a Start";
      --open;
      stopFrame = m.frame;
    } else {
      EXPECT_EQ(open, 1) << "clock outside a run";
    }
  }
  EXPECT_EQ(open, 0);
  EXPECT_GE(starts, 4);  // the pieces of 0 frames may never be rendered
  ExpectPortAsSender();
  StreamFree(s);
}

// STOP in the middle of a pattern, just before a clock: the Stop where the
// output stops, and a clock the mix had rendered ahead of it (here the
// frames of the fade-out) is dropped.
TEST_F(ClockOut, StopDropsTheClocksRenderedAheadOfIt) {
  for (uint64_t before : {1, 60, 120, 180, 240}) {
    SCOPED_TRACE(::testing::Message() << "STOP " << before << " frames before clock 33");
    got_.clear();
    port_.clear();
    Handle s = Create(Pattern(480, 4, 500000), kLoop | kClockOut);
    ASSERT_TRUE(ChannelPlay(s, true));
    const uint64_t start = OutputFramesPlayed();
    Run(IdealClock(33, 500000) - before);
    const uint64_t heard = OutputFramesPlayed();
    ASSERT_TRUE(ChannelStop(s));
    Run(44100);
    const ClockMessage* stop = First(ClockKind::Stop);
    ASSERT_NE(stop, nullptr);
    EXPECT_NEAR(static_cast<double>(stop->frame), static_cast<double>(heard), 64);
    const std::vector<uint64_t> c = Clocks();
    ASSERT_EQ(c.size(), 33u);
    EXPECT_EQ(c.back() - start, IdealClock(32, 500000));
    EXPECT_EQ(got_.back().kind, ClockKind::Stop);
    ExpectPortAsSender();
    StreamFree(s);
  }
}

// A style change: the stream chained after a clock stream goes on with the
// clock at the exact grid (no Stop, no second Start), at its own tempo.
TEST_F(ClockOut, ChainedStreamGoesOnWithTheClock) {
  Handle a = Create(Pattern(480, 4, 500000), kLoop | kClockOut);
  Handle b = Create(Pattern(96, 3, 400000), kLoop | kClockOut);
  ASSERT_TRUE(ChannelPlay(a, true));
  Run(30000);
  // Kept after its end: the port here is taken a piece late, and offline
  // a freed stream's last clocks would never be heard.
  ASSERT_TRUE(ChannelChain(a, b, false));
  ChannelFlags(a, 0, kLoop);
  Run(4 * 44100);
  int starts = 0, stops = 0;
  for (const ClockMessage& m : got_) {
    starts += m.kind == ClockKind::Start;
    stops += m.kind == ClockKind::Stop;
  }
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(stops, 0);
  const std::vector<uint64_t> c = Clocks();
  const uint64_t start = First(ClockKind::Start)->frame;
  ASSERT_GT(c.size(), 96u + 24u);
  for (size_t k = 0; k <= 96; ++k) EXPECT_EQ(c[k] - start, IdealClock(k, 500000)) << "clock " << k;
  const uint64_t seam = start + IdealClock(96, 500000);
  for (size_t k = 96; k < c.size(); ++k) EXPECT_EQ(c[k] - seam, IdealClock(k - 96, 400000)) << "clock " << k;
  ChannelStop(b);
  Run(4096);
  ExpectPortAsSender();
  StreamFree(b);
  StreamFree(a);
}

// A stream without kClockOut sends nothing; nor does a clock stream while
// no sender has switched the clock on.
TEST_F(ClockOut, OnlyClockStreamsSendClockAndOnlyWhenSwitchedOn) {
  for (bool clockStream : {false, true}) {
    ClockEnable(!clockStream);
    Handle s = Create(Pattern(480, 4, 500000), kLoop | (clockStream ? kClockOut : 0));
    ASSERT_TRUE(ChannelPlay(s, true));
    Run(44100);
    ChannelStop(s);
    Run(1024);
    EXPECT_TRUE(got_.empty());
    EXPECT_EQ(ClockDropped(), 0u);
    StreamFree(s);
  }
}

}  // namespace
}  // namespace ritmello::audio::test
