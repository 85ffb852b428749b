// SPDX-License-Identifier: GPL-3.0-or-later
// From raw input bytes to presses of performance controls: parsing, what
// counts as a press, the mapping, learn, the repeat guard, the settings file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "engine/midi/MidiControl.h"
#include "engine/midi/MidiInbox.h"
#include "engine/midi/MidiMap.h"
#include "engine/midi/MidiParser.h"
#include "library/ProgramSettings.h"

namespace ritmello::midi {
namespace {

using Bytes = std::vector<uint8_t>;

// A parsed message reduced to its three bytes; the defaulted == compares all three, so whole lists
// of parsed messages can be checked with one EXPECT_EQ.
struct Msg {
  uint8_t status, data1, data2;
  bool operator==(const Msg&) const = default;
};

// GoogleTest uses this to print a Msg on failure, in hex: a note-on of key 36 at velocity 100
// shows as "90 24 64".
void PrintTo(const Msg& m, std::ostream* os) {
  *os << std::hex << int(m.status) << " " << int(m.data1) << " " << int(m.data2);
}

// One parser takes every chunk in turn, so running status and an open sysex carry over chunk
// boundaries, as the cases below need.
std::vector<Msg> Parse(const std::vector<Bytes>& chunks) {
  MidiParser parser;
  std::vector<Msg> out;
  for (const auto& c : chunks) {
    parser.Feed(c.data(), c.size(),
                [&](const MidiMessage& m) { out.push_back({m.status, m.data1, m.data2}); });
  }
  return out;
}

// A named byte stream: the chunks fed in order and the messages the parser must hand back.
struct ParseCase {
  const char* name;
  std::vector<Bytes> chunks;
  std::vector<Msg> expected;
};

// The cases show how the parser treats a stream. Running status reuses the last channel status. A
// program change takes one data byte, so its data2 stays 0. Clock and active sensing inside a
// message do not break it. A sysex or a song position clears running status, so the data bytes
// after it are dropped. A new status byte abandons a half-built message.
TEST(MidiParser, Streams) {
  const std::vector<ParseCase> cases = {
      {"plain note and cc", {{0x90, 36, 100, 0xB1, 102, 127}}, {{0x90, 36, 100}, {0xB1, 102, 127}}},
      {"running status", {{0x90, 36, 100, 36, 0, 38, 90}},
       {{0x90, 36, 100}, {0x90, 36, 0}, {0x90, 38, 90}}},
      {"running status across chunks", {{0xB0, 102}, {127}, {102, 0}},
       {{0xB0, 102, 127}, {0xB0, 102, 0}}},
      {"program change has one data byte", {{0xC2, 5, 6}}, {{0xC2, 5, 0}, {0xC2, 6, 0}}},
      {"clock and active sensing inside a message", {{0x90, 0xF8, 36, 0xFE, 100}}, {{0x90, 36, 100}}},
      {"sysex skipped, running status gone after it",
       {{0x90, 36, 100, 0xF0, 0x7E, 0x10, 0x01, 0xF7, 40, 50}}, {{0x90, 36, 100}}},
      {"sysex over several chunks", {{0xF0, 1, 2}, {3, 4}, {0xF7, 0xB0, 7, 64}}, {{0xB0, 7, 64}}},
      {"status ends an unterminated sysex", {{0xF0, 1, 2, 0x90, 36, 1}}, {{0x90, 36, 1}}},
      {"song position data are no message", {{0xB0, 1, 2, 0xF2, 3, 4, 5, 6}}, {{0xB0, 1, 2}}},
      {"stray data bytes dropped", {{36, 100, 0x90, 36, 100}}, {{0x90, 36, 100}}},
      {"half message then new status", {{0x90, 36, 0xB0, 102, 127}}, {{0xB0, 102, 127}}},
  };
  // The case name goes with a failure, so the broken stream can be told apart.
  for (const auto& c : cases) EXPECT_EQ(Parse(c.chunks), c.expected) << c.name;
}

// data2 defaults to 0 for one-data-byte messages such as program change.
MidiMessage M(uint8_t s, uint8_t d1, uint8_t d2 = 0) { return {s, d1, d2}; }

// A note-on with velocity above 0 presses, and its channel is the status's low nibble (0x93 is
// channel 3). Note-offs, velocity-0 note-ons and pitch bend never press. A controller presses when
// it crosses from below 64 to 64 or more. Every program change presses.
TEST(PressDetector, WhatPresses) {
  PressDetector p;
  EXPECT_EQ(p.Feed(M(0x93, 36, 1)), (MidiTrigger{TriggerKind::Note, 3, 36}));
  EXPECT_FALSE(p.Feed(M(0x93, 36, 0)));   // note-on at velocity 0 releases
  EXPECT_FALSE(p.Feed(M(0x83, 36, 64)));  // note-off
  EXPECT_FALSE(p.Feed(M(0xB0, 102, 63)));
  // 63 then 64 presses, so the threshold is 64 inclusive.
  EXPECT_EQ(p.Feed(M(0xB0, 102, 64)), (MidiTrigger{TriggerKind::Control, 0, 102}));
  // An expression pedal moving up through 64 presses once, not at every value.
  EXPECT_FALSE(p.Feed(M(0xB0, 102, 100)));
  EXPECT_FALSE(p.Feed(M(0xB0, 102, 127)));
  // Falling below 64 rearms controller 102 on channel 0, so the next 127 presses again.
  EXPECT_FALSE(p.Feed(M(0xB0, 102, 0)));
  EXPECT_TRUE(p.Feed(M(0xB0, 102, 127)));
  // The same controller on another channel keeps its own state.
  EXPECT_TRUE(p.Feed(M(0xB1, 102, 127)));
  // 0xC5 is program change on channel 5; the program number 9 becomes the trigger's number.
  EXPECT_EQ(p.Feed(M(0xC5, 9)), (MidiTrigger{TriggerKind::Program, 5, 9}));
  EXPECT_FALSE(p.Feed(M(0xE0, 0, 64)));  // pitch bend
}

// Each kind, and the unbound default trigger, survives text and back. Channels are stored
// zero-based but shown one-based ("ch 1" for channel 0, "channel 16" for 15), and the program
// number is shown one higher (127 reads "Program 128"). The text parser rejects numbers outside
// 0..127, channels outside 1..16, a missing channel part, trailing words and unknown kinds.
TEST(MidiMap, TriggerTexts) {
  const MidiTrigger note{TriggerKind::Note, kAnyChannel, 36};
  const MidiTrigger cc{TriggerKind::Control, 0, 102};
  const MidiTrigger pc{TriggerKind::Program, 15, 127};
  for (const auto& t : {note, cc, pc, MidiTrigger{}}) EXPECT_EQ(TriggerFromText(TriggerToText(t)), t);
  EXPECT_EQ(TriggerToText(cc), "cc 102 ch 1");
  EXPECT_EQ(DescribeTrigger(note), "Note 36 (C2), any channel");
  EXPECT_EQ(DescribeTrigger(pc), "Program 128, channel 16");
  for (const char* bad : {"", "cc", "cc 128 any", "cc -1 any", "note 36", "note 36 ch 0",
                          "note 36 ch 17", "pc 5 any extra", "key 5 any", "none 1"}) {
    EXPECT_FALSE(TriggerFromText(bad)) << bad;
  }
}

// A binding on channel 9 matches only channel 9, and only the same kind.
TEST(MidiMap, ChannelMatching) {
  MidiMap map;
  map.Bind(MidiAction::End, {TriggerKind::Note, 9, 40});
  EXPECT_EQ(map.ActionFor({TriggerKind::Note, 9, 40}), MidiAction::End);
  EXPECT_FALSE(map.ActionFor({TriggerKind::Note, 8, 40}));
  EXPECT_FALSE(map.ActionFor({TriggerKind::Control, 9, 40}));  // same number, other kind
  // The shipped default answers on every channel.
  EXPECT_EQ(map.ActionFor({TriggerKind::Control, 0, 102}), MidiAction::Start);
  EXPECT_EQ(map.ActionFor({TriggerKind::Control, 15, 102}), MidiAction::Start);
}

// Bind returns the action that lost its trigger, or nothing when no action did.
TEST(MidiMap, LastBindingOfAMessageWins) {
  MidiMap map;
  // INTRO takes START's default; START is left unbound.
  EXPECT_EQ(map.Bind(MidiAction::Intro, {TriggerKind::Control, kAnyChannel, 102}), MidiAction::Start);
  EXPECT_FALSE(map.Trigger(MidiAction::Start).Bound());
  // A binding on one channel overlaps one on any channel, both ways.
  EXPECT_EQ(map.Bind(MidiAction::End, {TriggerKind::Control, 4, 102}), MidiAction::Intro);
  EXPECT_EQ(map.ActionFor({TriggerKind::Control, 4, 102}), MidiAction::End);
  EXPECT_FALSE(map.ActionFor({TriggerKind::Control, 5, 102}));
  // Different channels do not overlap.
  EXPECT_FALSE(map.Bind(MidiAction::Tap, {TriggerKind::Control, 5, 102}));
  // Rebinding a control to what it has displaces nothing.
  EXPECT_FALSE(map.Bind(MidiAction::Tap, {TriggerKind::Control, 5, 102}));
}

// StartLearn names the action to bind and whether the learned trigger keeps the message's channel.
TEST(MidiControl, LearnBindsTheNextPressAndDoesNotPlayIt) {
  MidiControl c;
  c.StartLearn(MidiAction::FillVar, /*anyChannel=*/false);
  // A controller at value 10 is not a press, so learning stays open.
  EXPECT_EQ(c.Handle(M(0xB3, 64, 10), 0).kind, MidiOutcome::Kind::None);  // no press yet
  const MidiOutcome learned = c.Handle(M(0x93, 50, 90), 1'000'000'000);
  EXPECT_EQ(learned.kind, MidiOutcome::Kind::Learned);
  EXPECT_EQ(learned.action, MidiAction::FillVar);
  EXPECT_FALSE(learned.displaced);
  EXPECT_EQ(c.Map().Trigger(MidiAction::FillVar), (MidiTrigger{TriggerKind::Note, 3, 50}));
  EXPECT_FALSE(c.Learning());
  // The switch bouncing right after the learning press plays nothing either.
  EXPECT_EQ(c.Handle(M(0x93, 50, 90), 1'001'000'000).kind, MidiOutcome::Kind::None);
  const uint64_t later = 2'000'000'000;
  const MidiOutcome played = c.Handle(M(0x93, 50, 90), later);
  EXPECT_EQ(played.kind, MidiOutcome::Kind::Play);
  EXPECT_EQ(played.action, MidiAction::FillVar);
  // This gap alone would pass the guard (see RepeatGuard); the message is ignored because it comes
  // on channel 2 and the binding is on channel 3.
  EXPECT_EQ(c.Handle(M(0x92, 50, 90), later + kRepeatGuardNs).kind, MidiOutcome::Kind::None);

  // Learning on any channel a message another control has: it moves over.
  c.StartLearn(MidiAction::End, /*anyChannel=*/true);
  // The any-channel trigger overlaps FillVar's channel-3 binding, so the outcome names FillVar as
  // displaced.
  const MidiOutcome moved = c.Handle(M(0x90, 50, 90), later + 2 * kRepeatGuardNs);
  EXPECT_EQ(moved.displaced, MidiAction::FillVar);
  EXPECT_EQ(c.Map().Trigger(MidiAction::End), (MidiTrigger{TriggerKind::Note, kAnyChannel, 50}));
}

// A second press of the same control plays only once at least kRepeatGuardNs has passed since the
// last play. A gap of kRepeatGuardNs - 1 is blocked, and exactly kRepeatGuardNs plays.
TEST(MidiControl, RepeatGuard) {
  struct Case {
    uint64_t gap;
    bool playsAgain;
  };
  for (const Case k : {Case{0, false}, Case{kRepeatGuardNs - 1, false}, Case{kRepeatGuardNs, true},
                       Case{250'000'000, true}}) {
    MidiControl c;
    const uint64_t t0 = 5'000'000'000;
    // The unmapped message starts no guard: the same message at the same time plays once it is
    // bound through the map reference Map() returns.
    ASSERT_EQ(c.Handle(M(0xC0, 1), t0).kind, MidiOutcome::Kind::None);  // unmapped
    c.Map().Bind(MidiAction::Tap, {TriggerKind::Program, kAnyChannel, 1});
    ASSERT_EQ(c.Handle(M(0xC0, 1), t0).kind, MidiOutcome::Kind::Play);
    EXPECT_EQ(c.Handle(M(0xC0, 1), t0 + k.gap).kind == MidiOutcome::Kind::Play, k.playsAgain)
        << k.gap;
  }
  // The guard is per control: another control plays at once, and a message
  // stamped earlier (another port's clock order) does not slip through.
  MidiControl c;
  EXPECT_EQ(c.Handle(M(0xB0, 102, 127), 1'000'000'000).action, MidiAction::Start);
  EXPECT_EQ(c.Handle(M(0xB0, 103, 127), 1'000'000'001).action, MidiAction::Intro);
  // Channel 1 still matches START's any-channel default. A timestamp earlier than the last play
  // counts as inside the guard rather than as a large gap.
  EXPECT_EQ(c.Handle(M(0xB1, 102, 127), 999'000'000).kind, MidiOutcome::Kind::None);
}

// Each test gets its own directory under the temp path, named by process id and test name, and
// emptied before and after use.
class MidiMapSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("ritmello-midi-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    path_ = dir_ / "ritmello.conf";
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The stream truncates, so each Write replaces the whole file.
  void Write(const std::string& text) { std::ofstream(path_) << text; }

  std::filesystem::path dir_, path_;
};

// Store writes the map into settings holding other keys too; after Save and a fresh Load every
// action's trigger must match.
TEST_F(MidiMapSettings, SavedMappingComesBackAndOthersKeysStay) {
  library::ProgramSettings s;
  s.Load(path_);
  s.Set("server.address", "example.org");
  MidiMap map;
  map.Bind(MidiAction::FillVar, {TriggerKind::Note, 9, 40});
  map.Clear(MidiAction::Start);
  map.Store(s);
  ASSERT_TRUE(s.Save());

  library::ProgramSettings again;
  ASSERT_EQ(again.Load(path_), library::SettingsLoad::Ok);
  MidiMap loaded;
  loaded.Load(again);
  for (int i = 0; i < kActionCount; ++i) {
    const auto a = static_cast<MidiAction>(i);
    EXPECT_EQ(loaded.Trigger(a), map.Trigger(a)) << ActionKey(a);
  }
  // A cleared control stays cleared rather than getting its default back.
  EXPECT_FALSE(loaded.Trigger(MidiAction::Start).Bound());
  EXPECT_EQ(again.GetString("server.address", ""), "example.org");
}

// Text channels are one-based, so "ch 10" loads as channel 9. "cc 300" is out of range, so START
// keeps its default.
TEST_F(MidiMapSettings, BadValuesKeepDefaultsDamagedAndFutureFilesKeptAside) {
  Write("midi.map.start = cc 300 any\nmidi.map.end = note 40 ch 10\nmidi.map.intro = cc 107 any\n");
  library::ProgramSettings s;
  ASSERT_EQ(s.Load(path_), library::SettingsLoad::Ok);
  MidiMap map;
  map.Load(s);
  const MidiMap defaults;
  EXPECT_EQ(map.Trigger(MidiAction::Start), defaults.Trigger(MidiAction::Start));
  EXPECT_EQ(map.Trigger(MidiAction::End), (MidiTrigger{TriggerKind::Note, 9, 40}));
  // INTRO's stored binding took END's default controller; END has its own now.
  EXPECT_EQ(map.ActionFor({TriggerKind::Control, 0, 107}), MidiAction::Intro);

  // A file with unreadable bytes, or one with a higher format number, does not load Ok. The map
  // then keeps its defaults, and a copy of the file is left beside it with the matching suffix.
  for (const auto& [text, suffix] : {std::pair<std::string, std::string>{"\x01\x02garbage", ".damaged"},
                                     {"format = 99\nmidi.map.start = note 1 any\n", ".future"}}) {
    Write(text);
    library::ProgramSettings bad;
    EXPECT_NE(bad.Load(path_), library::SettingsLoad::Ok);
    MidiMap m;
    m.Load(bad);
    EXPECT_EQ(m.Trigger(MidiAction::Start), defaults.Trigger(MidiAction::Start));
    EXPECT_TRUE(std::filesystem::exists(path_.string() + suffix)) << suffix;
  }
}

TEST(MidiInbox, FloodIsDroppedNotBlockingAndWakesOnce) {
  MidiWake wake;
  MidiInbox inbox(wake);
  // Wait(0) returns at once; nothing has been signalled yet.
  EXPECT_FALSE(wake.Wait(0));
  // 10,000 note-ons from another thread with nobody draining.
  std::thread producer([&] {
    const uint8_t on[] = {0x90, 36, 100};
    // The producer writes with no one draining; OnBytes must not block once the queue is full.
    for (int i = 0; i < 10000; ++i) inbox.OnBytes(on, 3, i);
  });
  producer.join();
  EXPECT_TRUE(wake.Wait(0));
  // Rearm reports 1: the 10,000 note-ons raised a single wake, not one each.
  EXPECT_EQ(wake.Rearm(), 1u);
  // The queue keeps the first kCapacity messages; every later one is counted as dropped.
  EXPECT_EQ(inbox.Dropped(), 10000 - MidiInbox::kCapacity);
  EXPECT_EQ(inbox.Drain([](const ReceivedMessage&) {}), MidiInbox::kCapacity);
  // Only what can press a control is queued, and nothing else wakes.
  const uint8_t other[] = {0xE0, 0, 64, 0xD0, 5, 0xA0, 36, 3, 0x80, 36, 0, 0xFE};
  inbox.OnBytes(other, sizeof other, 0);
  EXPECT_FALSE(wake.Wait(0));
  EXPECT_EQ(inbox.Drain([](const ReceivedMessage&) {}), 0u);
  const uint8_t cc[] = {0xB0, 102, 127};
  inbox.OnBytes(cc, 3, 0);
  // The earlier Rearm allows this controller press to signal a new wake.
  EXPECT_TRUE(wake.Wait(0));
}

}  // namespace
}  // namespace ritmello::midi
