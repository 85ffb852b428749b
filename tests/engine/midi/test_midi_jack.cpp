// SPDX-License-Identifier: GPL-3.0-or-later
// A pedal on a JACK dummy server of the test's own: a test client sends
// controller changes through RtMidi's JACK backend to our MIDI input, and the
// player acts on the boundary the control's own rules give. Also: a port
// that appears later is opened, one that goes away is closed.

#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "engine/midi/MidiControl.h"
#include "engine/midi/MidiInput.h"
#include "engine/player/CountIn.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "library/Selection.h"
#include "library/SetList.h"
#include "library/UserBanks.h"
#include "tests/engine/player/PlayerHarness.h"
#include "tests/engine/support/JackServer.h"

namespace ritmello::testing {
namespace {

using engine::PlayerState;
using midi::MidiAction;

// A set list of songs on stage, as the main window keeps it: the fixture
// style, the song's values and its count-in. Empty: the bank set list.
struct StageSong {
  int index;
  engine::SongValues values;
  int countInBars;
};
std::vector<StageSong> g_set;
int g_song = -1;

// What the main window does for the controls used here.
void Play(MidiAction a) {
  switch (a) {
    case MidiAction::Start:
      if (engine::StreamActivity() == 1) {
        engine::StopStyle();
      } else {
        engine::StartStyle();
      }
      break;
    case MidiAction::FillVar: engine::PressFill(1); break;
    case MidiAction::End: engine::PressEnd(); break;
    case MidiAction::SetNext:
      if (!g_set.empty()) {
        if (g_song + 1 >= static_cast<int>(g_set.size())) break;
        const StageSong& s = g_set[++g_song];
        engine::SetCountIn(s.countInBars, false);
        engine::ApplySong(kFixtureFamily, s.index, s.values);
        break;
      }
      if (auto next = library::SetListStep(library::CurrentSetListEntry(), +1)) {
        const library::UserBankSlot slot = library::SelectSetListEntry(*next);
        engine::ApplyStyle(slot.Family, slot.Index);
      }
      break;
    default: FAIL() << "not used here";
  }
}

class MidiJackTest : public PlayerTest {
 protected:
  void SetUp() override {
    PlayerTest::SetUp();
    jack_ = std::make_unique<test::JackServer>();
    if (!jack_->Running()) GTEST_SKIP() << jack_->Why();
    input_ = std::make_unique<midi::MidiInput>(wake_);
    // A clock port of our own comes first in the server's list, as in the
    // program: the pedal's port is opened by its name, not by its place in
    // a list with ours left out.
    ownClock_ = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "Ritmello");
    ownClock_->openVirtualPort("clock_out");
    pedal_ = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "pedal");
    pedal_->openVirtualPort("out");
  }
  void TearDown() override {
    pedal_.reset();
    ownClock_.reset();
    input_.reset();
    jack_.reset();
    for (int b = 0; b < library::kUserBankCount; ++b) library::EmptyUserBank(b);
    g_set.clear();
    g_song = -1;
    engine::SetCountIn(0, false);
    engine::SetStreamCreatedHook(nullptr, nullptr);
    PlayerTest::TearDown();
  }

  bool PedalOpen() const {
    for (const auto& p : input_->Ports()) {
      if (p.name == "JACK: pedal:out") return p.open;
    }
    return false;
  }
  // Refresh never waits on the server: the client that watches it is
  // opened on a thread of its own, and its answer taken at a later look.
  bool RefreshUntilPedalOpen() {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < until) {
      input_->Refresh();
      if (PedalOpen()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  // Sends a press and release of controller cc and waits until the input
  // delivered the press; then the window's part: the mapped control.
  void Pedal(int cc) {
    // Offline rendering is quicker than a foot: keep presses further apart
    // than the repeat guard.
    std::this_thread::sleep_for(std::chrono::nanoseconds(2 * midi::kRepeatGuardNs));
    const std::vector<unsigned char> down{0xB0, static_cast<unsigned char>(cc), 127};
    const std::vector<unsigned char> up{0xB0, static_cast<unsigned char>(cc), 0};
    pedal_->sendMessage(&down);
    pedal_->sendMessage(&up);
    bool played = false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!played && std::chrono::steady_clock::now() < until) {
      wake_.Wait(50);
      input_->Drain([&](const midi::ReceivedMessage& m) {
        const midi::MidiOutcome o = control_.Handle(m.message, m.nanos);
        if (o.kind == midi::MidiOutcome::Kind::Play) {
          Play(o.action);
          played = true;
        }
      });
    }
    ASSERT_TRUE(played) << "controller " << cc << " never arrived";
  }

  std::unique_ptr<test::JackServer> jack_;
  midi::MidiWake wake_;
  std::unique_ptr<midi::MidiInput> input_;
  std::unique_ptr<RtMidiOut> ownClock_;
  std::unique_ptr<RtMidiOut> pedal_;
  midi::MidiControl control_;  // the shipped default mapping
};

TEST_F(MidiJackTest, PedalStartsFillsEndsOnTheirBoundaries) {
  ASSERT_TRUE(RefreshUntilPedalOpen());
  AddStyle(0, StyleSpec{});
  Load(0);
  Pedal(102);  // START / STOP
  ASSERT_EQ(engine::StreamActivity(), 1);
  RenderToBeat(1.25);
  Pedal(106);  // FILL TO VAR: fill from the next beat, VARIATION from the next pattern
  RenderToBeat(6.25);
  Pedal(107);  // END: at the next pattern start, once, then the stream stops
  RenderToBeat(13.5);
  const std::vector<std::vector<int>> expected = {
      {36}, {47}, {47}, {47}, {38}, {38}, {38}, {38}, {49}, {49}, {49}, {49}, {}};
  for (size_t b = 0; b < expected.size(); ++b) {
    EXPECT_EQ(DrumKeysAt(FrameOf(static_cast<double>(b + 1))), expected[b]) << "beat " << b + 1;
  }
  EXPECT_NE(engine::StreamActivity(), 1);
}

TEST_F(MidiJackTest, SetListNextLoadsAtThePatternEndWhilePlaying) {
  ASSERT_TRUE(RefreshUntilPedalOpen());
  AddStyle(0, StyleSpec{});
  AddStyle(1, StyleSpec{});
  // USER 1 slot 2 holds fixture 0, USER 3 slot 0 fixture 1; the rest is empty.
  for (auto [bank, slot, index] : {std::tuple{0, 2, 0}, std::tuple{2, 0, 1}}) {
    library::UserBanks[bank].Slots[slot].Family = kFixtureFamily;
    library::UserBanks[bank].Slots[slot].Index = static_cast<uint8_t>(index);
    library::UserBanks[bank].Slots[slot].Tempo = 120;
  }
  Pedal(116);  // set list next: the first entry, loaded at once while stopped
  EXPECT_EQ(engine::LoadedStyleName(), "Fixture 0");
  Pedal(102);
  RenderToBeat(2.5);
  Pedal(116);  // across the empty rest of USER 1 and all of USER 2
  EXPECT_EQ(library::SelectedBank.load(), 257);
  RenderToBeat(4.5);
  EXPECT_EQ(engine::LoadedStyleName(), "Fixture 0");
  RenderToBeat(5.5);
  EXPECT_EQ(engine::LoadedStyleName(), "Fixture 1");
  EXPECT_EQ(engine::StreamActivity(), 1);
}

void RecordEveryStream(uint32_t stream, void* user) {
  static_cast<PlayerTest*>(user)->RecordStream(stream);
}

// The loudest sample of the rendered output in [from, to).
float Peak(const std::vector<float>& audio, uint64_t from, uint64_t to) {
  float peak = 0;
  for (uint64_t i = 2 * from; i < 2 * to && i < audio.size(); ++i) peak = std::max(peak, std::abs(audio[i]));
  return peak;
}

// A three-song set played with the pedal alone: next song, START (its
// count-in, then its intro or start section), END, and on to the next. The
// recording shows each song's tempo, first section and level.
TEST_F(MidiJackTest, ThreeSongSetPlayedHandsFree) {
  ASSERT_TRUE(RefreshUntilPedalOpen());
  AddStyle(0, StyleSpec{}, 120);
  AddStyle(1, StyleSpec{}, 90);
  engine::SetStreamCreatedHook(&RecordEveryStream, this);
  g_set = {{0, {120, false, 0, 0, 0}, 1},   // STANDARD after a bar of count-in
           {1, {150, true, 1, -6, 0}, 0},   // VARIATION, 6 dB down, no count-in
           {0, {100, false, 0, 0, 1}, 1}};  // INTRO once after a bar of count-in
  struct Expect {
    uint32_t bpm;
    int firstKey;
  };
  const Expect expected[] = {{120, 36}, {150, 38}, {100, 41}};
  float peaks[3] = {};
  for (int n = 0; n < 3; ++n) {
    SCOPED_TRACE("song " + std::to_string(n + 1));
    Pedal(116);  // next song: stopped, so it loads at once
    ASSERT_EQ(g_song, n);
    ASSERT_EQ(PlayerState.Bpm.load(), expected[n].bpm);
    const uint32_t stream = PlayerState.StreamHandle.load();
    heard_.clear();
    const uint64_t pressed = rendered_;
    Pedal(102);  // START
    const uint64_t beat = kRate * 60 / expected[n].bpm;
    const uint64_t countIn = static_cast<uint64_t>(g_set[n].countInBars) * 4 * beat;
    RenderTo(pressed + countIn + 4 * beat + beat / 2);
    uint64_t first = 0;
    ASSERT_TRUE(audio::ChannelOutputFrame(stream, 0, &first));
    // The song begins where its count-in ends, at its own tempo.
    EXPECT_NEAR(static_cast<double>(first - pressed), static_cast<double>(countIn), 2.0 * 480);
    EXPECT_EQ(DrumKeysAt(0), (std::vector<int>{expected[n].firstKey}));
    EXPECT_EQ(DrumKeysAt(beat), (std::vector<int>{expected[n].firstKey}));
    EXPECT_EQ(PlayerState.Bpm.load(), expected[n].bpm);
    peaks[n] = Peak(audio_, first, first + 4 * beat);
    Pedal(107);  // END at the next pattern start, then the stream stops
    const uint64_t until = rendered_ + 12 * beat;
    while (engine::StreamActivity() == 1 && rendered_ < until) RenderFor(480);
    ASSERT_NE(engine::StreamActivity(), 1) << "END never ended the song";
    RenderFor(2 * beat);  // its last notes ring out
  }
  EXPECT_TRUE(PlayerState.TempoLock.load() == false);  // the last song unlocks
  // -6 dB is half the amplitude; the other two play at the volume alone.
  EXPECT_NEAR(peaks[1] / peaks[0], 0.5, 0.08);
  EXPECT_NEAR(peaks[2] / peaks[0], 1.0, 0.15);
  Pedal(116);  // the end of the set stays there
  EXPECT_EQ(g_song, 2);
}

TEST_F(MidiJackTest, PortsComeAndGoWithoutARestart) {
  ASSERT_TRUE(RefreshUntilPedalOpen());
  auto later = std::make_unique<RtMidiOut>(RtMidi::UNIX_JACK, "second");
  later->openVirtualPort("out");
  EXPECT_TRUE(input_->Refresh());
  bool secondOpen = false;
  for (const auto& p : input_->Ports()) secondOpen |= p.name == "JACK: second:out" && p.open;
  EXPECT_TRUE(secondOpen);
  // A switched-off port is closed and stays closed.
  input_->SetDisabledPorts({"JACK: second:out"});
  input_->Refresh();
  for (const auto& p : input_->Ports()) {
    if (p.name == "JACK: second:out") EXPECT_FALSE(p.open);
  }
  // The pedal goes away while open; the input carries on with the rest.
  pedal_.reset();
  EXPECT_TRUE(input_->Refresh());
  for (const auto& p : input_->Ports()) EXPECT_NE(p.name, "JACK: pedal:out");
  input_->SetDisabledPorts({});
  input_->Refresh();
  pedal_ = std::move(later);
  AddStyle(0, StyleSpec{});
  Load(0);
  Pedal(102);
  EXPECT_EQ(engine::StreamActivity(), 1);
  // The whole server goes away: the JACK ports are closed, nothing hangs.
  pedal_.reset();
  ownClock_.reset();
  jack_->Kill();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  input_->Refresh();
  for (const auto& p : input_->Ports()) {
    EXPECT_NE(p.name.rfind("JACK: ", 0), 0u) << p.name;
  }
}

}  // namespace
}  // namespace ritmello::testing
