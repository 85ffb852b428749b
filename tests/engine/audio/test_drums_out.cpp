// SPDX-License-Identifier: GPL-3.0-or-later
// The drums out: the consumer's rules on made-up points (cycle edges, a
// STOP's cut, the note-offs), then kDrumsOut streams rendered offline, their
// messages against the frames the synthesizer was sent the notes at.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <cmath>
#include <map>
#include <vector>

#include "engine/audio/DrumFeed.h"
#include "tests/engine/audio/OfflineFixture.h"

namespace ritmello::audio::test {
namespace {

using detail::DrumPoint;
using detail::DrumTaker;

constexpr uint32_t kGate = 4800;
constexpr uint8_t kCh = 9;

// Made-up placement: stream s's timeline frame f is heard at output frame
// base[s] + f; a stream without a base is not placed yet; points of a cut
// run at or after its cut frame are never heard.
struct FakePlace {
  std::map<Handle, uint64_t> base;
  std::map<Handle, uint64_t> cutFrom;
  Placement operator()(const DrumPoint& p, uint64_t* out) const {
    if (auto c = cutFrom.find(p.stream); c != cutFrom.end() && p.frame >= c->second) return Placement::Cut;
    auto b = base.find(p.stream);
    if (b == base.end()) return Placement::NotPlaced;
    *out = b->second + p.frame;
    return Placement::Heard;
  }
};

DrumPoint On(Handle stream, uint64_t frame, uint8_t key, uint8_t velocity = 100) {
  return DrumPoint{stream, 1, frame, 0x90, key, velocity};
}

struct Msg {
  uint64_t frame;
  uint8_t status, data1, data2;
  bool operator==(const Msg&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Msg& m) {
  return os << "{" << m.frame << ", 0x" << std::hex << int(m.status) << std::dec << ", " << int(m.data1) << ", "
            << int(m.data2) << "}";
}

class Taker : public ::testing::Test {
 protected:
  // One cycle [first, first + frames).
  std::vector<Msg> Cycle(uint64_t first, uint64_t frames, uint8_t channel = kCh) {
    DrumMessage out[kDrumsTakeMax];
    const uint32_t n = taker_.Take(first, first + frames, place_, channel, kGate, out);
    std::vector<Msg> got;
    for (uint32_t i = 0; i < n; ++i) {
      EXPECT_GE(out[i].frame, first) << "a message before the cycle that writes it";
      EXPECT_LT(out[i].frame, first + frames) << "a message after the cycle that writes it";
      got.push_back({out[i].frame, out[i].bytes[0], out[i].bytes[1], out[i].size == 3 ? out[i].bytes[2] : uint8_t{0}});
    }
    return got;
  }
  DrumTaker taker_;
  FakePlace place_;
};

// A note due exactly on a cycle's edge belongs to the cycle that begins
// there, at its first frame; the frame before the edge to the cycle before,
// at its last.
TEST_F(Taker, NotesOnACycleEdgeGoToTheCycleThatBeginsThere) {
  struct Case {
    uint64_t frame;
    uint64_t cycle;  // first frame of the cycle that must carry it
  };
  const Case cases[] = {{255, 0}, {256, 256}, {511, 256}, {512, 512}};
  for (const Case& c : cases) {
    DrumTaker fresh;
    place_.base = {{1, 0}};
    fresh.Push(On(1, c.frame, 36));
    for (uint64_t first = 0; first < 1024; first += 256) {
      DrumMessage out[kDrumsTakeMax];
      const uint32_t n = fresh.Take(first, first + 256, place_, kCh, kGate, out);
      if (first != c.cycle) {
        EXPECT_EQ(n, 0u) << "note at " << c.frame << " in the cycle from " << first;
        continue;
      }
      ASSERT_EQ(n, 1u) << "note at " << c.frame;
      EXPECT_EQ(out[0].frame, c.frame);
      EXPECT_EQ(out[0].frame - first, c.frame - c.cycle);
    }
  }
}

// A STOP cuts its run where it is heard from: a note rendered ahead past
// that frame never goes out, nor its note-off; the note heard before it
// keeps its note-off.
TEST_F(Taker, NoteRenderedAheadOfAStopNeverGoesOut) {
  place_.base = {{1, 0}};
  taker_.Push(On(1, 100, 36));
  taker_.Push(On(1, 300, 38));  // rendered ahead, in the next cycle
  EXPECT_EQ(Cycle(0, 256), (std::vector<Msg>{{100, 0x99, 36, 100}}));
  place_.cutFrom[1] = 256;  // STOP heard from 256
  const std::vector<Msg> rest = Cycle(256, 8192);
  EXPECT_EQ(rest, (std::vector<Msg>{{100 + kGate, 0x89, 36, 0}}));
}

// A stream not placed yet holds its points, later ones of a placed stream
// go on; late points go out at the start of the cycle; points queued out
// of order (two streams in one piece) leave in order of frames.
TEST_F(Taker, WaitsForPlacementAndKeepsFramesInOrder) {
  taker_.Push(On(2, 10, 42));  // a stream that follows another, not placed yet
  place_.base = {{1, 1000}};
  taker_.Push(On(1, 150, 36));  // heard at 1150
  taker_.Push(On(1, 20, 38));   // heard at 1020
  EXPECT_EQ(Cycle(1024, 256), (std::vector<Msg>{{1024, 0x99, 38, 100}, {1150, 0x99, 36, 100}}));
  place_.base[2] = 1270;  // heard at 1280
  EXPECT_EQ(Cycle(1280, 256), (std::vector<Msg>{{1280, 0x99, 42, 100}}));
}

// Every note-on gets one note-off kGate later, on the channel it went out
// on; the same key again before then gets its note-off first, at the same
// frame; a program change goes out as it is.
TEST_F(Taker, EveryNoteGetsItsNoteOffOnItsOwnChannel) {
  place_.base = {{1, 0}};
  taker_.Push(On(1, 0, 42));
  taker_.Push(DrumPoint{1, 1, 0, 0xC0, 25, 0});
  taker_.Push(On(1, 1000, 42, 80));
  taker_.Push(On(1, 1000, 36));
  std::vector<Msg> got = Cycle(0, 2048);
  const std::vector<Msg> first = {{0, 0x99, 42, 100}, {0, 0xC9, 25, 0}, {1000, 0x89, 42, 0},
                                  {1000, 0x99, 42, 80}, {1000, 0x99, 36, 100}};
  EXPECT_EQ(got, first);
  // The channel changes: new notes take it, held ones end on theirs.
  taker_.Push(On(1, 3000, 38));
  got = Cycle(2048, 8192, 3);
  const std::vector<Msg> second = {{3000, 0x93, 38, 100}, {1000 + kGate, 0x89, 36, 0},
                                   {1000 + kGate, 0x89, 42, 0}, {3000 + kGate, 0x83, 38, 0}};
  ASSERT_EQ(got.size(), second.size());
  EXPECT_EQ(got, second);
}

// Switched off with notes held: their note-offs at once, nothing queued
// goes out later.
TEST_F(Taker, ReleaseEndsHeldNotesAndDropsTheQueue) {
  place_.base = {{1, 0}};
  taker_.Push(On(1, 10, 36));
  EXPECT_EQ(Cycle(0, 256).size(), 1u);
  taker_.Push(On(1, 300, 38));
  DrumMessage out[kDrumsTakeMax];
  ASSERT_EQ(taker_.Release(256, out, true), 1u);
  EXPECT_EQ(out[0].bytes[0], 0x89);
  EXPECT_EQ(out[0].frame, 256u);
  EXPECT_TRUE(Cycle(256, 10000).empty());
}

// ---------------------------------------------------------------- offline streams

// Two bars of 4/4 at 120 BPM (division 480): the kit's program change, a
// bass drum on every beat and a hat on every eighth on channel 10, each
// with its note-off, and a snare on channel 1 that must never go out.
testing::Bytes Groove() {
  testing::SmfWriter w(0, 480);
  auto& t = w.AddTrack();
  t.Tempo(0, 500000).TimeSig(0, 4, 2).Program(0, 9, 16);
  for (int e = 0; e < 16; ++e) {
    t.NoteOn(e == 0 ? 0 : 120, 9, 42, 90);
    if (e % 2 == 0) t.NoteOn(0, 9, 36, 110);
    t.NoteOn(0, 0, 38, 100);
    t.NoteOff(120, 9, 42);
    if (e % 2 == 0) t.NoteOff(0, 9, 36);
  }
  t.EndOfTrack(0);
  return w.Build();
}

struct Tapped {
  uint64_t frame;
  uint8_t channel;
  EventType type;
  uint32_t data1, data2;
};

void TapInto(const TapEvent& e, void* user) {
  static_cast<std::vector<Tapped>*>(user)->push_back({e.frame, e.channel, e.type, e.data1, e.data2});
}

class DrumsOffline : public Offline {
 protected:
  void SetUp() override {
    Offline::SetUp();
    tapped_.reserve(4096);
  }
  void TearDown() override {
    detail::TakeDeviceDrums(0, 0, out_);  // nothing left for the next test
    OutputDrumsEnable(false);
    DrumsOutMute(false);
    DrumsOutSetChannel(9);
    Offline::TearDown();
  }
  // Renders `frames` in pieces of `piece`, taking the device's messages of
  // each piece after it as the JACK output does.
  void Play(uint64_t frames, uint32_t piece = 256) {
    std::vector<float> out(size_t{piece} * 2);
    while (frames > 0) {
      const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, piece));
      const uint64_t first = OutputFramesPlayed();
      ASSERT_TRUE(RenderOffline(out.data(), n));
      for (uint32_t i = 0; i < n; ++i) peak_ = std::max(peak_, std::fabs(out[2 * i]));
      const uint32_t count = detail::TakeDeviceDrums(first, n, out_);
      for (uint32_t i = 0; i < count; ++i) {
        ASSERT_GE(out_[i].frame, first);
        ASSERT_LT(out_[i].frame, first + n);
        got_.push_back({out_[i].frame, out_[i].bytes[0], out_[i].bytes[1], out_[i].bytes[2]});
      }
      frames -= n;
    }
  }
  // The drum channel's note-ons the synthesizer was sent, placed on the
  // output clock.
  std::vector<uint64_t> TappedOnsets(Handle s, uint32_t key) const {
    std::vector<uint64_t> f;
    for (const Tapped& t : tapped_) {
      uint64_t at = 0;
      if (t.channel == 9 && t.type == EventType::Note && t.data1 == key && t.data2 > 0 && ChannelOutputFrame(s, t.frame, &at))
        f.push_back(at);
    }
    return f;
  }
  std::vector<uint64_t> Sent(uint8_t status, uint8_t key) const {
    std::vector<uint64_t> f;
    for (const Msg& m : got_)
      if (m.status == status && m.data1 == key) f.push_back(m.frame);
    return f;
  }
  DrumMessage out_[kDrumsTakeMax];
  std::vector<Msg> got_;
  std::vector<Tapped> tapped_;
  float peak_ = 0;
};

// What the port writes is what the synthesizer was sent on the drum
// channel, at the frames it was sent them, and nothing of the other
// channels; note-offs of the file are replaced by our own.
TEST_F(DrumsOffline, PortCarriesTheDrumChannelAtTheFramesTheSynthesizerGetsThem) {
  OutputDrumsEnable(true);
  const Handle s = Create(Groove(), kLoop | kDrumsOut);
  ASSERT_TRUE(StreamSetEventTap(s, &TapInto, &tapped_));
  ASSERT_TRUE(ChannelPlay(s, true));
  Play(3 * 88200 + 77);  // a loop and a half, pieces that cut notes' frames at random
  for (uint8_t key : {36, 42}) {
    const std::vector<uint64_t> tapped = TappedOnsets(s, key);
    const std::vector<uint64_t> sent = Sent(0x99, key);
    ASSERT_GE(sent.size(), key == 36 ? 12u : 24u);
    ASSERT_LE(sent.size(), tapped.size());
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_EQ(sent[i], tapped[i]) << "key " << int(key) << " note " << i;
  }
  EXPECT_EQ(Sent(0xC9, 16).size(), 2u) << "the kit's program change at each loop start";
  // A fade step on the drum channel reaches the module as its volume; one
  // on another channel does not.
  const uint64_t before = got_.size();
  ASSERT_TRUE(StreamEvent(s, 9, EventType::MixLevel, 50));
  ASSERT_TRUE(StreamEvent(s, 3, EventType::MixLevel, 20));
  Play(1024);
  std::vector<Msg> volume;
  for (size_t i = before; i < got_.size(); ++i)
    if ((got_[i].status & 0xF0) == 0xB0) volume.push_back(got_[i]);
  ASSERT_EQ(volume.size(), 1u);
  EXPECT_EQ(volume[0].status, 0xB9);
  EXPECT_EQ(volume[0].data1, 7);
  EXPECT_EQ(volume[0].data2, 50) << "full volume at level 50";
  EXPECT_TRUE(Sent(0x90, 38).empty()) << "a note of another channel went out";
  const std::vector<uint64_t> ons = Sent(0x99, 36), offs = Sent(0x89, 36);
  ASSERT_GE(offs.size(), ons.size() - 1);
  for (size_t i = 0; i < offs.size(); ++i) EXPECT_EQ(offs[i], ons[i] + 44100 * kDrumGateMs / 1000);
  StreamFree(s);
}

// STOP with a note rendered past what is heard: that note never goes out;
// the note-offs of the notes heard still do, and nothing else follows.
TEST_F(DrumsOffline, StopDropsTheNoteRenderedAheadButEndsTheNotesHeard) {
  OutputDrumsEnable(true);
  const Handle s = Create(Groove(), kLoop | kDrumsOut);
  ASSERT_TRUE(StreamSetEventTap(s, &TapInto, &tapped_));
  ASSERT_TRUE(ChannelPlay(s, true));
  // Small pieces until a drum note has been sent to the synthesizer past
  // the output clock (the mixer renders a little ahead while drums are
  // taken).
  uint64_t ahead = 0;
  for (int i = 0; i < 2000 && ahead == 0; ++i) {
    Play(16, 16);
    for (const Tapped& t : tapped_)
      if (t.channel == 9 && t.type == EventType::Note && t.data2 > 0 && t.frame >= OutputFramesPlayed()) ahead = t.frame;
  }
  ASSERT_GT(ahead, 0u) << "nothing was rendered ahead";
  const uint64_t stoppedAt = OutputFramesPlayed();
  ASSERT_TRUE(ChannelStop(s));
  Play(44100);
  for (const Msg& m : got_) {
    if ((m.status & 0xF0) == 0x90) {
      EXPECT_LT(m.frame, stoppedAt) << "a note from after STOP went out";
    }
  }
  size_t ons = 0, offs = 0;
  for (const Msg& m : got_) {
    ons += (m.status & 0xF0) == 0x90;
    offs += (m.status & 0xF0) == 0x80;
  }
  EXPECT_GT(ons, 0u);
  EXPECT_EQ(offs, ons) << "a note left held (or an off without its note)";
  StreamFree(s);
}

// Switched off while notes are held: the next cycle ends them at its first
// frame, and nothing goes out after.
TEST_F(DrumsOffline, SwitchedOffTheHeldNotesEndAtOnce) {
  OutputDrumsEnable(true);
  const Handle s = Create(Groove(), kLoop | kDrumsOut);
  ASSERT_TRUE(ChannelPlay(s, true));
  Play(11025 + 200);  // past the second hat and within its 100 ms
  size_t ons = 0, offs = 0;
  for (const Msg& m : got_) {
    ons += (m.status & 0xF0) == 0x90;
    offs += (m.status & 0xF0) == 0x80;
  }
  ASSERT_GT(ons, offs) << "no note held";
  OutputDrumsEnable(false);
  const uint64_t off = OutputFramesPlayed();
  const size_t before = got_.size();
  Play(44100);
  ASSERT_EQ(got_.size() - before, ons - offs);
  for (size_t i = before; i < got_.size(); ++i) {
    EXPECT_EQ(got_[i].status, 0x89);
    EXPECT_EQ(got_[i].frame, off);
  }
  StreamFree(s);
}

// Muted, the drums out stream renders silent and its notes still go out; a
// stream without kDrumsOut is not muted.
TEST_F(DrumsOffline, MuteSilencesTheInternalDrumsButNotTheMessages) {
  struct Case {
    uint32_t flags;
    bool mute;
    bool sound;
  };
  const Case cases[] = {{kDrumsOut, false, true}, {kDrumsOut, true, false}, {0, true, true}};
  for (const Case& c : cases) {
    OutputDrumsEnable(true);
    DrumsOutMute(c.mute);
    got_.clear();
    peak_ = 0;
    const Handle s = Create(Groove(), c.flags);
    ASSERT_TRUE(ChannelPlay(s, true));
    Play(44100);
    EXPECT_EQ(peak_ > 0.01f, c.sound) << "flags " << c.flags << " mute " << c.mute << " peak " << peak_;
    EXPECT_EQ(!Sent(0x99, 36).empty(), (c.flags & kDrumsOut) != 0);
    StreamFree(s);
    detail::TakeDeviceDrums(OutputFramesPlayed(), 1, out_);
  }
}


// ---------------------------------------------------------------- consumer thread

// The consumer thread's side in real time, on "No sound": woken by the
// mixer, it takes each message once the output clock has reached its frame,
// and the frames are the groove's own (an eighth note at 120 BPM is 12,000
// frames at 48 kHz); no note is lost and each one ends.
TEST(DrumsConsumer, TakesEachMessageOnceItIsHeard) {
  ASSERT_TRUE(OutputInit(kDeviceNoSound, 48000));
  const Handle font = FontInit(testing::TinySoundFontFile());
  const FontEntry entry{font, -1, 0};
  ASSERT_TRUE(StreamSetFonts(0, &entry, 1));
  DrumsEnable(true);
  const testing::Bytes groove = Groove();
  const Handle s = StreamCreateMemory(groove.data(), groove.size(), kLoop | kDrumsOut);
  ASSERT_NE(s, 0u);
  ASSERT_TRUE(ChannelPlay(s, true));
  std::vector<Msg> got;
  std::vector<double> lateMs;
  DrumMessage out[kDrumsTakeMax];
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1600);
  while (std::chrono::steady_clock::now() < end) {
    uint64_t next = 0;
    if (!DrumsNextFrame(&next)) {
      DrumsWait(20);
      continue;
    }
    if (OutputClockNow() < static_cast<double>(next)) {
      std::this_thread::sleep_for(std::chrono::microseconds(300));
      continue;
    }
    const double now = OutputClockNow();
    const uint32_t n = DrumsTake(static_cast<uint64_t>(now) + 1, out, kDrumsTakeMax);
    for (uint32_t i = 0; i < n; ++i) {
      ASSERT_LE(static_cast<double>(out[i].frame), now) << "taken before it was heard";
      lateMs.push_back((now - static_cast<double>(out[i].frame)) / 48.0);
      got.push_back({out[i].frame, out[i].bytes[0], out[i].bytes[1], out[i].bytes[2]});
    }
  }
  ChannelStop(s);
  StreamFree(s);
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  const uint32_t last = DrumsTake(UINT64_MAX, out, kDrumsTakeMax);  // the last note-offs
  size_t offs = 0, ons = 0;
  for (uint32_t i = 0; i < last; ++i) offs += (out[i].bytes[0] & 0xF0) == 0x80;
  DrumsEnable(false);
  OutputFree();
  FontFree(font);

  std::vector<uint64_t> hats;
  for (const Msg& m : got) {
    if (m.status == 0x99 && m.data1 == 42) hats.push_back(m.frame);
    ons += m.status == 0x99;
    offs += m.status == 0x89;
  }
  ASSERT_GE(hats.size(), 5u);
  for (size_t i = 1; i < hats.size(); ++i) EXPECT_EQ(hats[i] - hats[i - 1], 12000u) << "hat " << i;
  EXPECT_EQ(offs, ons) << "a note left held";
  std::sort(lateMs.begin(), lateMs.end());
  ::testing::Test::RecordProperty("median_late_ms", std::to_string(lateMs[lateMs.size() / 2]));
}

}  // namespace
}  // namespace ritmello::audio::test
