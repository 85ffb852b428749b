// SPDX-License-Identifier: GPL-3.0-or-later
// A pedal on a JACK dummy server of the test's own: a test client sends
// controller changes through RtMidi's JACK backend to our MIDI input, and the
// player acts on the boundary the control's own rules give. Also: a port
// that appears later is opened, one that goes away is closed.

#include <rtmidi/RtMidi.h>

#include <chrono>
#include <memory>
#include <thread>

#include "engine/midi/MidiControl.h"
#include "engine/midi/MidiInput.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "library/Selection.h"
#include "library/SetList.h"
#include "library/UserBanks.h"
#include "tests/engine/player/PlayerHarness.h"
#include "tests/engine/support/JackServer.h"

namespace ritmello::testing {
namespace {

using midi::MidiAction;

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
