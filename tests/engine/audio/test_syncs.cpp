// SPDX-License-Identifier: GPL-3.0-or-later
// Sync semantics through offline rendering: exact frames, order at a tick,
// loops, jumps and tempo changes inside syncs, the end and a replay, and
// play time after mix time.
#include <deque>

#include "tests/engine/audio/OfflineFixture.h"

namespace ritmello::audio::test {
namespace {

using testing::SmfWriter;

// Exact frame of a tick at a constant tempo, rounded to the nearest frame.
uint64_t FrameAt(uint64_t tick, uint64_t us, uint64_t division) {
  // Frame is tick * us * 44100 / (1000000 * division), rounded half up by (2 * num + den) / (2 *
  // den); 128-bit math keeps the product from wrapping. Example: tick 480 at 500000 us and
  // division 480 gives 1.0584e13 / 4.8e8 = 22050.
  const unsigned __int128 num = (unsigned __int128)tick * us * 44100;
  const unsigned __int128 den = (unsigned __int128)1000000 * division;
  return static_cast<uint64_t>((num * 2 + den) / (den * 2));
}

// Each Sync call registers RecordCall with a Tagged entry that points at rec_, carries the tag and
// whether the sync is mix time. tags_ is a deque because push_back there never moves earlier
// elements, whose addresses the engine holds as user data.
class Syncs : public Offline {
 protected:
  Handle Sync(Handle s, uint32_t type, uint64_t param, int tag) {
    tags_.push_back({&rec_, tag, (type & kSyncMixTime) != 0});
    Handle h = ChannelSetSync(s, type, param, RecordCall, &tags_.back());
    EXPECT_NE(h, 0u);
    return h;
  }
  // Tags in call order, the form most tests compare against.
  std::vector<int> Tags() const {
    std::vector<int> t;
    for (const Call& c : rec_.calls) t.push_back(c.tag);
    return t;
  }
  Recorder rec_;
  std::deque<Tagged> tags_;
};

struct FrameCase {
  uint32_t bpm;
  uint16_t division;
  uint32_t tick;
};

TEST_F(Syncs, TickSyncsRunAtTheExactFrameOfTheirTick) {
  // Slow and fast tempos, coarse and fine divisions, and odd ticks. The tempo is integer us per
  // beat, so 97 bpm becomes 60000000 / 97 = 618556 us, and FrameAt uses that same truncated value.
  const FrameCase cases[] = {{120, 480, 480}, {40, 96, 95}, {300, 1920, 7679}, {97, 480, 1441}, {233, 1920, 1}};
  for (const FrameCase& c : cases) {
    // The trace value tells the cases apart by bpm * 10000 + division.
    SCOPED_TRACE(testing::Bytes{}.size() + c.bpm * 10000 + c.division);
    rec_.calls.clear();
    const uint32_t us = 60000000 / c.bpm;
    SmfWriter w(0, c.division);
    w.AddTrack().Tempo(0, us).NoteOn(0, 9, 36, 100).EndOfTrack(c.tick + 10);
    Handle s = Create(w.Build());
    Sync(s, kSyncTick | kSyncMixTime, c.tick, 1);
    ASSERT_TRUE(ChannelPlay(s, false));
    // Rendering 64 frames past tick + 10 makes sure the block holding the sync's tick has been
    // rendered.
    Render(static_cast<uint32_t>(FrameAt(c.tick + 10, us, c.division)) + 64);
    ASSERT_EQ(rec_.calls.size(), 1u);
    EXPECT_EQ(rec_.calls[0].frame, FrameAt(c.tick, us, c.division));
    EXPECT_EQ(rec_.calls[0].tick, c.tick);
    StreamFree(s);
  }
}

TEST_F(Syncs, FileTempoChangesMoveLaterTicksOnly) {
  SmfWriter w(0, 480);
  w.AddTrack().Tempo(0, 500000).Tempo(960, 400000).NoteOn(0, 9, 36, 100).EndOfTrack(960);
  Handle s = Create(w.Build());
  Sync(s, kSyncTick | kSyncMixTime, 960, 1);
  Sync(s, kSyncTick | kSyncMixTime, 1440, 2);
  ChannelPlay(s, false);
  Render(70000);
  ASSERT_EQ(rec_.calls.size(), 2u);
  EXPECT_EQ(rec_.calls[0].frame, 44100u);
  EXPECT_EQ(rec_.calls[1].frame, 44100u + 17640u);
}

// At tick 480 the mix-time tick syncs 2 and 4 run first, in the order they were set, then event
// sync 3 for the note, and play-time sync 1 runs last, though it was set first.
TEST_F(Syncs, OneTickRunsMixSyncsInOrderSetThenEventSyncsThenPlayTime) {
  SmfWriter w(0, 480);
  w.AddTrack().NoteOn(480, 9, 36, 100).EndOfTrack(480);
  Handle s = Create(w.Build());
  Sync(s, kSyncTick, 480, 1);  // play time
  Sync(s, kSyncTick | kSyncMixTime, 480, 2);
  Sync(s, kSyncEvent | kSyncMixTime, 0, 3);
  Sync(s, kSyncTick | kSyncMixTime, 480, 4);
  ChannelPlay(s, false);
  Render(30000);
  EXPECT_EQ(Tags(), (std::vector<int>{2, 4, 3, 1}));
  // Play time runs once that frame has been heard (rendered, offline).
  EXPECT_GT(rec_.calls[3].frame, 22050u);
}

// An event sync's data packs type, channel and parameter; a note's parameter is key + 256 *
// velocity, 38 + 256 * 99. The all-events sync gets program, note and tempo; the sync that takes
// only tempo events gets the raw 432100 as its data.
TEST_F(Syncs, EventSyncDataCarriesTypeChannelAndParameter) {
  SmfWriter w(0, 480);
  w.AddTrack().Program(0, 3, 17).NoteOn(0, 9, 38, 99).Tempo(10, 432100).EndOfTrack();
  Handle s = Create(w.Build());
  Sync(s, kSyncEvent | kSyncMixTime, 0, 1);
  Sync(s, kSyncEvent | kSyncMixTime, static_cast<uint32_t>(EventType::Tempo), 2);
  ChannelPlay(s, false);
  Render(4096);
  ASSERT_EQ(rec_.calls.size(), 4u);
  EXPECT_EQ(SyncEventType(rec_.calls[0].data), EventType::Program);
  EXPECT_EQ(SyncEventChannel(rec_.calls[0].data), 3u);
  EXPECT_EQ(SyncEventParam(rec_.calls[0].data), 17u);
  EXPECT_EQ(SyncEventType(rec_.calls[1].data), EventType::Note);
  EXPECT_EQ(SyncEventChannel(rec_.calls[1].data), 9u);
  EXPECT_EQ(SyncEventParam(rec_.calls[1].data), 38u + 256u * 99u);
  EXPECT_EQ(SyncEventType(rec_.calls[2].data), EventType::Tempo);
  EXPECT_EQ(rec_.calls[3].tag, 2);
  EXPECT_EQ(rec_.calls[3].data, 432100u);  // a tempo-only sync sees the whole value
}

// The 4-beat loop at 120 bpm lasts 1920 ticks, 88200 frames. At each loop point the end sync (tag
// 9) runs before tick 0 (tag 0) at the same frame; 3 loops plus 100 frames reach tick 0 four
// times.
TEST_F(Syncs, LoopRunsTheEndSyncBeforeTickZeroAtTheSameFrame) {
  Handle s = Create(testing::DrumLoop(480, 4, 120.0), kLoop);
  Sync(s, kSyncTick | kSyncMixTime, 0, 0);
  Sync(s, kSyncTick | kSyncMixTime, 1920, 9);
  ChannelPlay(s, false);
  Render(88200 * 3 + 100);
  std::vector<uint64_t> frames;
  for (const Call& c : rec_.calls) frames.push_back(c.frame);
  EXPECT_EQ(Tags(), (std::vector<int>{0, 9, 0, 9, 0, 9, 0}));
  EXPECT_EQ(frames, (std::vector<uint64_t>{0, 88200, 88200, 176400, 176400, 264600, 264600}));
  EXPECT_EQ(ChannelIsActive(s), 1);
}

// Flags 0 under mask kLoop clears only the loop flag.
void ClearLoop(Handle, Handle stream, uint32_t, void*) { ChannelFlags(stream, 0, kLoop); }

// Clearing the loop from a mix-time sync at tick 1920 ends the stream at that tick, and the
// play-time sync at that tick (tag 5) still runs.
TEST_F(Syncs, ClearingTheLoopAtTheEndTickEndsThereAndPlayReplaysFromTheStart) {
  Handle s = Create(testing::DrumLoop(480, 4, 120.0), kLoop);
  Sync(s, kSyncTick | kSyncMixTime, 0, 0);
  ChannelSetSync(s, kSyncTick | kSyncMixTime, 1920, ClearLoop, nullptr);
  Sync(s, kSyncTick, 1920, 5);  // play time, the pattern end
  ChannelPlay(s, false);
  Render(88200 * 2);
  EXPECT_EQ(Tags(), (std::vector<int>{0, 5}));
  EXPECT_EQ(ChannelIsActive(s), 0);
  // An ended stream plays again from its start, tick-0 syncs included.
  ChannelFlags(s, kLoop, kLoop);
  ChannelPlay(s, false);
  Render(1000);
  EXPECT_EQ(Tags(), (std::vector<int>{0, 5, 0}));
  EXPECT_EQ(ChannelIsActive(s), 1);
}

// Jumps only the first time through; without the flag each pass over tick 960 would jump back
// again.
void JumpToZero(Handle, Handle stream, uint32_t, void* user) {
  auto* once = static_cast<bool*>(user);
  if (*once) return;
  *once = true;
  ChannelSetPosition(stream, 0, PosMode::Tick);
}

// The jump at tick 960 lands at frame 44100. Sync 2, set after the jump at that tick, still runs;
// then tick 0's syncs and notes run again at that same frame, and the events of tick 960 never
// play.
TEST_F(Syncs, PositionJumpInsideASyncTakesEffectAtThatFrame) {
  Handle s = Create(testing::DrumLoop(480, 4, 120.0), kLoop | kDecaySeek);
  bool once = false;
  Sync(s, kSyncTick | kSyncMixTime, 0, 0);
  Sync(s, kSyncTick | kSyncMixTime, 480, 1);
  ChannelSetSync(s, kSyncTick | kSyncMixTime, 960, JumpToZero, &once);
  Sync(s, kSyncTick | kSyncMixTime, 960, 2);  // set after the jump: still runs
  Sync(s, kSyncEvent | kSyncMixTime, 0, 7);   // the events of tick 960 are skipped
  ChannelPlay(s, false);
  Render(88000);
  std::vector<std::pair<int, uint64_t>> got;
  for (const Call& c : rec_.calls) {
    // A parameter of at least 256 means a nonzero velocity, so only note-ons of the event sync are
    // kept; syncs with other tags are all kept.
    const bool noteOn = SyncEventType(c.data) == EventType::Note && SyncEventParam(c.data) >= 256;
    if (c.tag != 7 || noteOn) got.push_back({c.tag, c.frame});
  }
  // Note-ons at ticks 0 and 480, the jump at 960 (44100), tick 0 again there.
  const std::vector<std::pair<int, uint64_t>> want = {{0, 0},     {7, 0},         {1, 22050}, {7, 22050},
                                                      {2, 44100}, {0, 44100},     {7, 44100}, {1, 66150},
                                                      {7, 66150}};
  EXPECT_EQ(got, want);
}

// 250000 us is half of 500000, so each beat after this takes 11025 frames instead of 22050.
void Faster(Handle, Handle stream, uint32_t, void*) { StreamEvent(stream, 0, EventType::Tempo, 250000); }

// Tick 480 is reached at 22050 under the file's tempo. From there, tick 960 is one beat of 11025
// frames later and tick 1920 three beats later, 22050 + 33075.
TEST_F(Syncs, TempoSentInsideASyncChangesTheMapFromThatFrame) {
  SmfWriter w(0, 480);
  w.AddTrack().Tempo(0, 500000).NoteOn(0, 9, 36, 100).EndOfTrack(1920);
  Handle s = Create(w.Build());
  ChannelSetSync(s, kSyncTick | kSyncMixTime, 480, Faster, nullptr);
  Sync(s, kSyncTick | kSyncMixTime, 480, 1);
  Sync(s, kSyncTick | kSyncMixTime, 960, 2);
  Sync(s, kSyncTick | kSyncMixTime, 1920, 3);
  ChannelPlay(s, false);
  Render(60000);
  ASSERT_EQ(rec_.calls.size(), 3u);
  EXPECT_EQ(rec_.calls[0].frame, 22050u);
  EXPECT_EQ(rec_.calls[1].frame, 22050u + 11025u);
  EXPECT_EQ(rec_.calls[2].frame, 22050u + 3 * 11025u);
}

// Sends 500000 back whenever a tempo event is seen, the file's 300000 at tick 480 included.
void Override(Handle, Handle stream, uint32_t, void*) { StreamEvent(stream, 0, EventType::Tempo, 500000); }

// With the override, the two beats up to tick 960 stay at 22050 frames each, which gives 44100.
TEST_F(Syncs, ATempoSyncCanReplaceTheFilesTempoAtOnce) {
  SmfWriter w(0, 480);
  w.AddTrack().Tempo(0, 500000).Tempo(480, 300000).NoteOn(0, 9, 36, 100).EndOfTrack(960);
  Handle s = Create(w.Build());
  ChannelSetSync(s, kSyncEvent | kSyncMixTime, static_cast<uint32_t>(EventType::Tempo), Override, nullptr);
  Sync(s, kSyncTick | kSyncMixTime, 960, 1);
  ChannelPlay(s, false);
  Render(50000);
  ASSERT_EQ(rec_.calls.size(), 1u);
  EXPECT_EQ(rec_.calls[0].frame, 44100u);  // the file's 300000 never counted
}

// A second removal of the same sync fails. The stop comes 30000 frames in, past tick 480 at 22050.
// The removed tick-960 sync never runs, and continuing resumes there, so tick 1440 is the next to
// sync.
TEST_F(Syncs, StopKeepsThePositionAndRemovedSyncsStayQuiet) {
  Handle s = Create(testing::DrumLoop(480, 4, 120.0), kLoop);
  Sync(s, kSyncTick | kSyncMixTime, 480, 1);
  Handle gone = Sync(s, kSyncTick | kSyncMixTime, 960, 2);
  Sync(s, kSyncTick | kSyncMixTime, 1440, 3);
  EXPECT_TRUE(ChannelRemoveSync(s, gone));
  EXPECT_FALSE(ChannelRemoveSync(s, gone));
  ChannelPlay(s, false);
  Render(30000);
  ChannelStop(s);
  EXPECT_EQ(ChannelIsActive(s), 0);
  Render(30000);  // stopped: nothing runs
  EXPECT_EQ(Tags(), (std::vector<int>{1}));
  ChannelPlay(s, false);  // continues: no tick 0, the next beat syncs
  Render(60000);
  EXPECT_EQ(Tags(), (std::vector<int>{1, 3}));
}

// Tick 480 is frame 22050: after 22000 rendered frames its play-time sync has not run, and 200
// more frames bring it.
TEST_F(Syncs, PlayTimeSyncsRunOnlyAfterTheirFrameWasRendered) {
  Handle s = Create(testing::DrumLoop(480, 4, 120.0));
  Sync(s, kSyncTick, 480, 1);
  ChannelPlay(s, false);
  Render(22000);
  EXPECT_TRUE(rec_.calls.empty());
  Render(200);
  ASSERT_EQ(rec_.calls.size(), 1u);
  EXPECT_GT(rec_.calls[0].frame, 22050u);
}

TEST_F(Syncs, TempoFromOutsideACallbackHoldsFromTheNextTick) {
  Handle s = Create(testing::DrumLoop(480, 4, 120.0));
  Sync(s, kSyncTick | kSyncMixTime, 480, 1);
  ChannelPlay(s, false);
  Render(10000);  // blocks up to frame 10048 are rendered
  ASSERT_TRUE(StreamEvent(s, 0, EventType::Tempo, 250000));
  Render(10000);
  // At 120 bpm a tick is 45.9375 frames; frame 10048 falls in tick 219,
  // whose frame 10060.3125 starts the new tempo of 22.96875 frames a tick.
  ASSERT_EQ(rec_.calls.size(), 1u);
  // Tick 480 is 261 ticks after tick 219: 10060.3125 + 261 * 22.96875 = 16055.15625, rounded to
  // 16055.
  EXPECT_EQ(rec_.calls[0].frame, 16055u);
}

// After a free, every call on the old handle fails with ErrorCode::Handle, and ChannelFlags
// returns 0xFFFFFFFF. The freed slot's next stream gets a different handle, so the old one stays
// refused. Channel 16 is past 0 to 15 and is refused with ErrorCode::Param, and an arbitrary font
// handle is refused too.
TEST_F(Syncs, StaleHandlesAreRefused) {
  Handle s = Create(testing::DrumLoop(480, 4, 120.0));
  Handle sync = Sync(s, kSyncTick, 0, 1);
  ASSERT_TRUE(StreamFree(s));
  EXPECT_FALSE(StreamFree(s));
  EXPECT_EQ(LastError(), static_cast<int32_t>(ErrorCode::Handle));
  EXPECT_FALSE(StreamEvent(s, 9, EventType::Note, 36 + 256 * 100));
  EXPECT_FALSE(ChannelPlay(s, false));
  EXPECT_FALSE(ChannelRemoveSync(s, sync));
  EXPECT_EQ(ChannelIsActive(s), 0);
  EXPECT_EQ(ChannelFlags(s, kLoop, kLoop), 0xFFFFFFFFu);
  // The slot is reused by the next stream under a new handle.
  Handle next = Create(testing::DrumLoop(480, 4, 120.0));
  EXPECT_NE(next, s);
  EXPECT_FALSE(ChannelPlay(s, false));
  EXPECT_FALSE(StreamEvent(next, 16, EventType::Note, 1));  // channel out of range
  EXPECT_EQ(LastError(), static_cast<int32_t>(ErrorCode::Param));
  EXPECT_FALSE(FontFree(0x12345678));
}

// What the player does at a pattern end when a new style waits: stop and
// free the stream from its own play-time callback, create the next one and
// play it.
struct StyleChange {
  // The next stream's MIDI bytes; `created` receives its handle, and rec and tags let its sync
  // record into the fixture.
  testing::Bytes next;
  Handle created = 0;
  Recorder* rec;
  std::deque<Tagged>* tags;
};

// Stop and free come before the new stream is made. The new Tagged goes into the fixture's deque
// so that its address stays valid for the engine; tag 2 is marked mix time.
void ChangeStyle(Handle, Handle stream, uint32_t, void* user) {
  auto* c = static_cast<StyleChange*>(user);
  EXPECT_TRUE(ChannelStop(stream));
  EXPECT_TRUE(StreamFree(stream));
  c->created = StreamCreateMemory(c->next.data(), c->next.size(), kLoop);
  c->tags->push_back({c->rec, 2, true});
  ChannelSetSync(c->created, kSyncTick | kSyncMixTime, 0, RecordCall, &c->tags->back());
  EXPECT_TRUE(ChannelPlay(c->created, false));
}

// The stream does not loop. At play-time tick 1920 (frame 88200) the callback replaces it, and the
// 4096 extra frames let the new stream's tick-0 sync run. Asking about the freed handle sets
// ErrorCode::Handle.
TEST_F(Syncs, APlayTimeCallbackCanReplaceItsOwnStream) {
  Handle s = Create(testing::DrumLoop(480, 4, 120.0), 0);
  StyleChange change{testing::DrumLoop(96, 2, 100.0), 0, &rec_, &tags_};
  Sync(s, kSyncTick | kSyncMixTime, 0, 1);
  ChannelSetSync(s, kSyncTick, 1920, ChangeStyle, &change);
  ChannelPlay(s, false);
  Render(88200 + 4096);
  EXPECT_EQ(ChannelIsActive(s), 0);
  EXPECT_EQ(LastError(), static_cast<int32_t>(ErrorCode::Handle));  // freed
  ASSERT_NE(change.created, 0u);
  EXPECT_EQ(ChannelIsActive(change.created), 1);
  EXPECT_EQ(Tags(), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace ritmello::audio::test
