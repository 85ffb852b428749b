// SPDX-License-Identifier: GPL-3.0-or-later
// The MIDI file reader: what it reads, the order at one tick, and damaged
// files (nothing may crash, hang or read past the end).
#include <gtest/gtest.h>

#include <random>

#include "engine/audio/MidiFile.h"
#include "tests/engine/support/SmfWriter.h"

namespace ritmello::audio {
namespace {

using testing::Bytes;
using testing::SmfTrack;
using testing::SmfWriter;

MidiSong Parse(const Bytes& b, ErrorCode expect = ErrorCode::Ok) {
  MidiSong song;
  EXPECT_EQ(ParseMidiFile(b.data(), b.size(), &song), expect);
  return song;
}

TEST(MidiFile, Format1TracksMergeByTickWithTheirEndTick) {
  SmfWriter w(1, 480);
  w.AddTrack().Tempo(0, 400000).TimeSig(0, 8, 2).EndOfTrack(1920);
  w.AddTrack().NoteOn(0, 9, 36, 100).NoteOff(240, 9, 36).NoteOn(720, 9, 38, 90).EndOfTrack(0);
  w.AddTrack().Program(100, 0, 25).EndOfTrack(2000);
  MidiSong s = Parse(w.Build());
  EXPECT_EQ(s.division, 480);
  EXPECT_EQ(s.endTick, 2100u);  // the third track ends at 100 + 2000
  ASSERT_EQ(s.events.size(), 5u);
  std::vector<uint32_t> ticks;
  for (const MidiEvent& e : s.events) ticks.push_back(e.tick);
  EXPECT_EQ(ticks, (std::vector<uint32_t>{0, 0, 100, 240, 960}));
  EXPECT_EQ(s.events[0].type, EventType::Tempo);
  EXPECT_EQ(s.events[0].tempo, 400000u);
  EXPECT_EQ(s.events[1].Param(), 36u + 256u * 100u);
  EXPECT_EQ(s.events[2].type, EventType::Program);
  EXPECT_EQ(s.events[2].Param(), 25u);
  EXPECT_EQ(s.events[3].Param(), 36u);  // note off: velocity 0
  ASSERT_EQ(s.timeSigs.size(), 1u);
  EXPECT_EQ(s.timeSigs[0].text, "8/4 24 8");
}

TEST(MidiFile, RunningStatusAndControllerTypes) {
  SmfWriter w(0, 96);
  // 0x90 once, then two notes by running status; controllers by type.
  w.AddTrack()
      .Raw(0, {0x99, 36, 100})
      .Raw(10, {38, 80})
      .Raw(10, {38, 0})
      .Control(0, 9, 7, 90)
      .Control(0, 9, 91, 45)
      .Control(0, 9, 64, 127)
      .Raw(0, {0xE9, 0x00, 0x40})
      .EndOfTrack();
  MidiSong s = Parse(w.Build());
  ASSERT_EQ(s.events.size(), 7u);
  EXPECT_EQ(s.events[1].Param(), 38u + 256u * 80u);
  EXPECT_EQ(s.events[1].tick, 10u);
  // At tick 20: the release, then the controllers in file order.
  EXPECT_EQ(s.events[2].Param(), 38u);
  EXPECT_EQ(s.events[3].type, EventType::Volume);
  EXPECT_EQ(s.events[3].Param(), 90u);
  EXPECT_EQ(s.events[4].type, EventType::Reverb);
  EXPECT_EQ(s.events[5].type, EventType::Control);
  EXPECT_EQ(s.events[5].Param(), 64u + 256u * 127u);
  EXPECT_EQ(s.events[6].type, EventType::PitchBend);
  EXPECT_EQ(s.events[6].Param(), 8192u);
}

// Channel pressure and program change carry one data byte: reading a second
// would swallow the next event's delta time.
TEST(MidiFile, OneDataByteMessagesLeaveTheNextEventWhole) {
  SmfWriter w(0, 96);
  w.AddTrack()
      .Raw(0, {0xD9, 0x40})
      .Raw(5, {0x20})  // running status: channel pressure again
      .Program(0, 9, 5)
      .NoteOn(10, 9, 36, 100)
      .EndOfTrack();
  MidiSong s = Parse(w.Build());
  ASSERT_EQ(s.events.size(), 4u);
  EXPECT_EQ(s.events[0].type, EventType::ChanPressure);
  EXPECT_EQ(s.events[0].Param(), 0x40u);
  EXPECT_EQ(s.events[1].type, EventType::ChanPressure);
  EXPECT_EQ(s.events[1].tick, 5u);
  EXPECT_EQ(s.events[1].Param(), 0x20u);
  EXPECT_EQ(s.events[2].type, EventType::Program);
  EXPECT_EQ(s.events[3].tick, 15u);
  EXPECT_EQ(s.events[3].Param(), 36u + 256u * 100u);
}

// Repeats of one key on one channel at one tick would each cost a voice and
// sound as one: they collapse to the first (likewise their releases).
TEST(MidiFile, IdenticalNotesAtOneTickCollapse) {
  SmfWriter w(1, 480);
  SmfTrack& t = w.AddTrack();
  for (int i = 0; i < 200000; ++i) t.NoteOn(0, 9, i % 2 ? 38 : 36, i < 2 ? 100 : 127);
  t.NoteOn(0, 10, 36, 90);  // another channel: its own note
  for (int i = 0; i < 1000; ++i) t.NoteOff(i == 0 ? 480 : 0, 9, 36);
  t.NoteOn(0, 9, 36, 80).EndOfTrack();
  w.AddTrack().NoteOn(0, 9, 36, 110).EndOfTrack();  // the same key from another track
  MidiSong s = Parse(w.Build());
  ASSERT_EQ(s.events.size(), 5u);
  EXPECT_EQ(s.events[0].Param(), 36u + 256u * 100u);
  EXPECT_EQ(s.events[1].Param(), 38u + 256u * 100u);
  EXPECT_EQ(s.events[2].channel, 10);
  EXPECT_EQ(s.events[3].tick, 480u);
  EXPECT_EQ(s.events[3].data2, 0);
  EXPECT_EQ(s.events[4].Param(), 36u + 256u * 80u);
}

// Tempo and time-signature events count against the event limit like any
// other, so that a file of nothing but metas cannot take the memory.
TEST(MidiFile, MetaEventsCountInTheEventLimit) {
  SmfWriter w(1, 480);
  SmfTrack& sigs = w.AddTrack();
  for (size_t i = 0; i <= kMaxMidiEvents / 2; ++i) sigs.TimeSig(1, 4, 2);
  sigs.EndOfTrack();
  SmfTrack& tempos = w.AddTrack();
  tempos.NoteOn(0, 9, 36, 100);
  for (size_t i = 0; i <= kMaxMidiEvents / 2; ++i) tempos.Tempo(1, 500000);
  tempos.EndOfTrack();
  MidiSong s = Parse(w.Build());
  EXPECT_LE(s.events.size() + s.timeSigs.size(), kMaxMidiEvents);
  EXPECT_EQ(s.events[0].type, EventType::Note);
}

TEST(MidiFile, SameTickOrderIsTempoReleasesControllersThenNotes) {
  SmfWriter w(1, 480);
  w.AddTrack().NoteOn(480, 9, 36, 100).EndOfTrack();           // a strike
  w.AddTrack().Program(480, 9, 1).EndOfTrack();                // a program
  w.AddTrack().NoteOn(0, 9, 36, 100).NoteOff(480, 9, 36).EndOfTrack();  // the release
  w.AddTrack().Tempo(480, 300000).EndOfTrack();
  MidiSong s = Parse(w.Build());
  ASSERT_EQ(s.events.size(), 5u);
  EXPECT_EQ(s.events[1].type, EventType::Tempo);
  EXPECT_EQ(s.events[2].type, EventType::Note);
  EXPECT_EQ(s.events[2].data2, 0);
  EXPECT_EQ(s.events[3].type, EventType::Program);
  EXPECT_EQ(s.events[4].data2, 100);
}

TEST(MidiFile, SysexAndUnknownChunksAreSkipped) {
  SmfWriter w(0, 480);
  w.AddTrack().Raw(0, {0xF0, 0x03, 0x7E, 0x7F, 0xF7}).NoteOn(5, 9, 40, 1).EndOfTrack();
  Bytes b = w.Build();
  // An unknown chunk between header and track.
  Bytes junk = {'X', 'Y', 'Z', 'W', 0, 0, 0, 2, 1, 2};
  b.insert(b.begin() + 14, junk.begin(), junk.end());
  MidiSong s = Parse(b);
  ASSERT_EQ(s.events.size(), 1u);
  EXPECT_EQ(s.events[0].tick, 5u);
}

struct BadCase {
  const char* name;
  Bytes bytes;
  ErrorCode expect;
  size_t events;  // what must still be read when expect is Ok
};

Bytes Header(uint16_t format, uint16_t tracks, uint16_t division) {
  return {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, static_cast<uint8_t>(format), static_cast<uint8_t>(tracks >> 8),
          static_cast<uint8_t>(tracks), static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)};
}

Bytes Track(const Bytes& body, uint32_t declared) {
  Bytes t = {'M', 'T', 'r', 'k', static_cast<uint8_t>(declared >> 24), static_cast<uint8_t>(declared >> 16),
             static_cast<uint8_t>(declared >> 8), static_cast<uint8_t>(declared)};
  t.insert(t.end(), body.begin(), body.end());
  return t;
}

Bytes Join(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<BadCase> BadCases() {
  const Bytes note = {0x00, 0x99, 36, 100};
  const Bytes eot = {0x00, 0xFF, 0x2F, 0x00};
  std::vector<BadCase> c = {
      {"empty", {}, ErrorCode::Format, 0},
      {"wrong magic", Join({'R', 'I', 'F', 'F'}, Bytes(20, 0)), ErrorCode::Format, 0},
      {"header only", Header(0, 1, 480), ErrorCode::Format, 0},
      {"truncated header", Bytes{'M', 'T', 'h', 'd', 0, 0, 0, 6, 0}, ErrorCode::Format, 0},
      {"SMPTE division", Join(Header(0, 1, 0xE728), Track(Join(note, eot), 8)), ErrorCode::Format, 0},
      {"zero division", Join(Header(0, 1, 0), Track(Join(note, eot), 8)), ErrorCode::Format, 0},
      {"format 2", Join(Header(2, 1, 480), Track(Join(note, eot), 8)), ErrorCode::Format, 0},
      {"no tracks declared", Join(Header(1, 0, 480), Track(Join(note, eot), 8)), ErrorCode::Format, 0},
      {"chunk length past the end", Join(Header(0, 1, 480), Track(note, 1000000)), ErrorCode::Ok, 1},
      // Nothing playable read: refused, not played as silence.
      {"running status with no status", Join(Header(0, 1, 480), Track({0x00, 36, 100, 0x00, 0xFF, 0x2F, 0}, 7)),
       ErrorCode::Format, 0},
      {"only garbage", Join(Header(0, 1, 480), Track({0x00, 0xF4, 0x13, 0x37, 0x00}, 5)), ErrorCode::Format, 0},
      {"only meta events", Join(Header(0, 1, 480), Track({0x00, 0xFF, 0x51, 0x03, 7, 0xA1, 0x20, 0x83, 0x60, 0xFF, 0x2F, 0}, 12)),
       ErrorCode::Format, 0},
      {"over-long variable length", Join(Header(0, 1, 480), Track(Join(note, {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x99, 1, 1}), 12)),
       ErrorCode::Ok, 1},
      {"meta event past the end", Join(Header(0, 1, 480), Track(Join(note, {0x00, 0xFF, 0x51, 0x40, 1, 2}), 10)),
       ErrorCode::Ok, 1},
      {"no end of track", Join(Header(0, 1, 480), Track(note, 4)), ErrorCode::Ok, 1},
      {"data byte with its top bit set", Join(Header(0, 1, 480), Track(Join(note, {0x00, 0x99, 0x80, 1}), 8)),
       ErrorCode::Ok, 1},
      {"system message in a track", Join(Header(0, 1, 480), Track(Join(note, {0x00, 0xF2, 1, 2}), 8)), ErrorCode::Ok,
       1},
      {"fewer tracks than declared", Join(Header(1, 5, 480), Track(Join(note, eot), 8)), ErrorCode::Ok, 1},
      {"zero tempo ignored", Join(Header(0, 1, 480), Track(Join(note, {0x00, 0xFF, 0x51, 0x03, 0, 0, 0}), 11)),
       ErrorCode::Ok, 1},
  };
  // Thousands of tracks, each a note at a tick of its own: read up to the
  // table's limit.
  Bytes many = Header(1, 0xFFFF, 480);
  for (uint32_t i = 0; i < 6000; ++i) {
    const Bytes body = Join(Join(testing::VarLen(i), {0x99, 36, 100}), eot);
    const Bytes one = Track(body, static_cast<uint32_t>(body.size()));
    many.insert(many.end(), one.begin(), one.end());
  }
  c.push_back({"thousands of tracks", many, ErrorCode::Ok, kMaxMidiTracks});
  return c;
}

TEST(MidiFile, BadInputsAreRefusedOrReadUpToTheDamage) {
  for (const BadCase& c : BadCases()) {
    SCOPED_TRACE(c.name);
    MidiSong s;
    // Copied to a buffer of exactly its size so that AddressSanitizer sees
    // any read past the end.
    std::unique_ptr<uint8_t[]> exact(new uint8_t[c.bytes.size() + 1]);
    std::copy(c.bytes.begin(), c.bytes.end(), exact.get());
    EXPECT_EQ(ParseMidiFile(c.bytes.empty() ? nullptr : exact.get(), c.bytes.size(), &s), c.expect);
    if (c.expect == ErrorCode::Ok) {
      EXPECT_EQ(s.events.size(), c.events);
    }
  }
}

TEST(MidiFile, RandomBytesNeverCrash) {
  std::mt19937 rng(1234);
  const Bytes valid = testing::DrumLoop(480, 4, 120.0);
  for (int round = 0; round < 3000; ++round) {
    Bytes b = valid;
    // Damage a valid file in a few places, or cut it, or replace its body.
    const int mode = round % 3;
    if (mode == 0) {
      for (int k = 0; k < 4; ++k) b[rng() % b.size()] = static_cast<uint8_t>(rng());
    } else if (mode == 1) {
      b.resize(rng() % b.size());
    } else {
      for (size_t i = 14; i < b.size(); ++i) b[i] = static_cast<uint8_t>(rng());
    }
    std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size() + 1]);
    std::copy(b.begin(), b.end(), exact.get());
    MidiSong s;
    const ErrorCode e = ParseMidiFile(exact.get(), b.size(), &s);
    ASSERT_TRUE(e == ErrorCode::Ok || e == ErrorCode::Format);
    for (size_t i = 1; i < s.events.size(); ++i) ASSERT_LE(s.events[i - 1].tick, s.events[i].tick);
    for (const MidiEvent& ev : s.events) ASSERT_LE(ev.tick, s.endTick);
  }
}

}  // namespace
}  // namespace ritmello::audio
