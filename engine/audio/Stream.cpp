// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/audio/Stream.h"

#include <algorithm>
#include <cstring>

#include "engine/audio/ClockFeed.h"
#include "engine/audio/DrumFeed.h"
#include "engine/audio/TransportFeed.h"
#include <thread>

namespace ritmello::audio {
namespace {

// Each block runs the points whose frame lies before its start plus this half block, so a point is
// applied at the block edge nearest its frame and is early or late by at most half a block.
constexpr uint32_t kHalfBlock = kSynthBlock / 2;
// Jumps and loops allowed inside one block before the rest waits for the
// next block: a callback that jumps on every pass must not hang the mixer.
constexpr int kMaxJumpsPerBlock = 64;
// Longest decay after the end, and the fade that closes a decay cut short.
constexpr uint32_t kMaxDecaySeconds = 10;
// A tail cut at the limit fades linearly over these blocks. With limit L, the block counted L-4
// goes from 4/5 to 3/5 gain, and the block counted L-1 goes from 1/5 to 0.
constexpr uint32_t kDecayFadeBlocks = 4;

// Which notice this thread is running now, and for which stream and frame. RunDueNotices saves and
// restores them around each callback, so a notice run inside another notice leaves the outer one's
// values intact. RemoveSync and NoticeFrame read them.
thread_local Handle tRunningNotice = 0;
thread_local const Stream* tNoticeStream = nullptr;
thread_local uint64_t tNoticeFrame = 0;

}  // namespace

// Resets every per-use field so nothing is left from the slot's last stream. The handle is stored
// with release only after all the rest is set, then the state becomes Stopped.
void Stream::Open(Handle handle, std::unique_ptr<MidiSong> song, std::unique_ptr<Synth> synth,
                  std::shared_ptr<FontRecord> font, uint32_t streamFlags, uint32_t sampleRate) {
  song_ = std::move(song);
  synth_ = std::move(synth);
  font_ = std::move(font);
  sampleRate_ = sampleRate;
  flags.store(streamFlags);
  volume.store(1.0f);
  stalled.store(false);
  division.store(song_->division);
  base.store(kNoBase);
  next.store(nullptr);
  anchor.store(nullptr);
  autoFree.store(false);
  // All ones means no end has been reached yet; EndReached tests for exactly this value.
  endFrame.store(~uint64_t{0});
  underruns.store(0);
  rampFrames.store(StopRampFrames(sampleRate));
  // True means no fade is owed. RenderPiece renders a fade only for a Stopping stream whose flag
  // is false.
  fadeRendered.store(true);
  // Ten seconds counted in whole synth blocks, rounded down. RenderBlock ends the decay when
  // decayBlocks_ reaches it.
  decayLimitBlocks = kMaxDecaySeconds * sampleRate / kSynthBlock;
  started_ = nullptr;
  tap = nullptr;
  tapUser = nullptr;
  frame_ = 0;
  timeline_.Reset(sampleRate, song_->division, 0);
  nextEvent_ = 0;
  pendingTick_ = 0;
  jumpPending_ = false;
  ended_ = decaying_ = finished_ = cutOnStart_ = false;
  for (SyncSlot& s : syncs_) s.handle.store(0);
  syncCount_.store(0);
  // Drains commands queued for the slot's previous stream, so none of them reaches this song.
  Command c;
  while (commands_.Pop(&c)) {
  }
  ringFrames_ = RingFrames(sampleRate);
  ring_.assign(ringFrames_ * kFrameFloats, 0.0f);
  ringWrite_.store(0);
  ringRead_.store(0);
  heardFrame.store(0);
  mixTick.store(0);
  clockChained.store(false);
  clockRun.fetch_add(1);  // a run left by the stream's last use ends
  // Notices still queued from the previous use carry the old generation, so RunDueNotices drops
  // them without calling them.
  generation.fetch_add(1);
  handle_.store(handle, std::memory_order_release);
  state.store(StreamState::Stopped);
}

// Ends the stream and hands its synthesizer back to the caller. The zero handle makes FindStream
// reject the old handle and makes the notifier skip the slot. Bumping clockRun makes ClockSettle
// stop a live clock run at clockStopFrame, which is the frame the device was reading.
std::unique_ptr<Synth> Stream::Close() {
  clockStopFrame.store(ringRead_.load());
  clockRun.fetch_add(1);
  generation.fetch_add(1);
  handle_.store(0);
  state.store(StreamState::Free);
  next.store(nullptr);
  anchor.store(nullptr);
  autoFree.store(false);
  started_ = nullptr;
  std::unique_ptr<Synth> synth = std::move(synth_);
  song_.reset();
  font_.reset();
  for (SyncSlot& s : syncs_) s.handle.store(0);
  syncCount_.store(0);
  return synth;
}

// Returns false on a null font or when the synthesizer refuses the file; the current font then
// stays in place.
bool Stream::SetFont(std::shared_ptr<FontRecord> font) {
  if (!font || !synth_->LoadFont(font->path)) return false;
  font_ = std::move(font);
  return true;
}

// ---------------------------------------------------------------- control

void Stream::SeekStopped(uint32_t tick) {
  // Clamps the tick to the song's end and places it at the current render frame. cutOnStart_ makes
  // the next block or fade silence the synthesizer first.
  Seek(std::min(tick, song_->endTick), Exact(frame_) * timeline_.Den());
  cutOnStart_ = true;
}

// A restart, or a start after the end, rewinds to tick 0; otherwise play goes on from the first
// point not run. The clockRun bump lets the next RenderBlock begin a new clock run through
// ClockSettle.
void Stream::PrepareStart(bool restart) {
  if (restart || ended_) SeekStopped(0);
  ended_ = decaying_ = finished_ = false;
  endFrame.store(~uint64_t{0});
  clockChained.store(false);
  clockRun.fetch_add(1, std::memory_order_release);
  DropBuffer();
  cutOnStart_ = true;  // what rang when the stream stopped is not heard again
}

// Setting read to write empties the ring of frames not yet heard. heardFrame jumps to the render
// frame, and notices of the dropped frames lose their generation.
void Stream::DropBuffer() {
  ringRead_.store(ringWrite_.load());
  heardFrame.store(frame_);
  generation.fetch_add(1);  // play-time syncs of the dropped sound never run
  stalled.store(false);
  base.store(kNoBase);
  anchor.store(nullptr);
}

bool Stream::EndReached(uint64_t* frame) const {
  const uint64_t e = endFrame.load(std::memory_order_acquire);
  if (e == ~uint64_t{0}) return false;
  if (frame) *frame = e;
  return true;
}

// anchorOffset maps this ring onto the previous stream's ring, so that this stream's read position
// lines up with the previous stream's frame `end`. For example, with end 1000 and this read
// position 0, the offset is 1000. The compare-and-swap moves only an Armed stream to Playing.
void Stream::StartAfter(Stream* previous, uint64_t end) {
  anchorOffset.store(static_cast<int64_t>(end) - static_cast<int64_t>(ringRead_.load()), std::memory_order_relaxed);
  base.store(kNoBase, std::memory_order_relaxed);
  anchor.store(previous, std::memory_order_release);
  StreamState armed = StreamState::Armed;
  state.compare_exchange_strong(armed, StreamState::Playing);
}

// Frames buffered past what is being heard. A stream chained after another that has no device base
// yet measures this against the other stream's read position, shifted by anchorOffset, and counts
// a negative reach as 0.
uint64_t Stream::Ahead() const {
  const uint64_t w = ringWrite_.load(std::memory_order_relaxed);
  const Stream* a = anchor.load(std::memory_order_acquire);
  if (a && base.load(std::memory_order_acquire) == kNoBase) {
    // Not heard yet: how far this ring reaches past what the stream it
    // follows has had heard.
    const int64_t reach = anchorOffset.load(std::memory_order_relaxed) + static_cast<int64_t>(w) -
                          static_cast<int64_t>(a->ringRead_.load(std::memory_order_acquire));
    return reach > 0 ? static_cast<uint64_t>(reach) : 0;
  }
  return w - ringRead_.load(std::memory_order_acquire);
}

// Returns false when the queue is full.
bool Stream::QueueCommand(const Command& c) { return commands_.Push(c); }

// Returns 0 when all kMaxSyncs slots are taken. Removed slots are compacted only when the table is
// full and the stream is Stopped, a state RenderPiece never renders.
Handle Stream::AddSync(uint32_t type, bool mixTime, uint64_t param, SyncProc proc, void* user) {
  uint32_t count = syncCount_.load();
  if (count == kMaxSyncs && state.load() == StreamState::Stopped) {
    // Reuse removed slots, keeping the order of the others.
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
      if (syncs_[i].handle.load() == 0) continue;
      if (kept != i) {
        SyncSlot& d = syncs_[kept];
        d.type = syncs_[i].type;
        d.mixTime = syncs_[i].mixTime;
        d.param = syncs_[i].param;
        d.proc = syncs_[i].proc;
        d.user = syncs_[i].user;
        d.handle.store(syncs_[i].handle.load());
      }
      ++kept;
    }
    for (uint32_t i = kept; i < count; ++i) syncs_[i].handle.store(0);
    count = kept;
    syncCount_.store(count);
  }
  if (count >= kMaxSyncs) return 0;
  SyncSlot& s = syncs_[count];
  s.type = type;
  s.mixTime = mixTime;
  s.param = param;
  s.proc = proc;
  s.user = user;
  // Every handle has 0x20000000 set, so none can equal 0, the mark of a removed slot.
  const Handle h = 0x20000000u | (nextSyncId_++ & 0x0FFFFFFFu);
  // The slot is filled before its handle and the count are published with release, so a reader
  // that sees the count also sees a complete slot.
  s.handle.store(h, std::memory_order_release);
  syncCount_.store(count + 1, std::memory_order_release);
  return h;
}

bool Stream::RemoveSync(Handle sync) {
  const uint32_t count = syncCount_.load();
  for (uint32_t i = 0; i < count; ++i) {
    // A zero handle never matches. The cleared slot stays counted until AddSync compacts the
    // table.
    if (sync != 0 && syncs_[i].handle.load() == sync) {
      syncs_[i].handle.store(0);
      // A notice of it may be running: wait for it (it saw the slot live
      // before we cleared it), unless this is that notice's own thread.
      if (tRunningNotice != sync) {
        while (notifying_.load() == sync) std::this_thread::yield();
      }
      return true;
    }
  }
  return false;
}

bool Stream::SyncLive(Handle sync) const {
  const uint32_t count = syncCount_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) {
    if (syncs_[i].handle.load() == sync) return true;
  }
  return false;
}

// ---------------------------------------------------------------- mixing thread

// The render path, one block: drain commands; run every point (syncs and
// events of a tick) whose block edge this is; render; publish positions.
void Stream::RenderBlock(float* out) {
  // Settles the clock run before any point runs, so a run begun here takes its Start at
  // pendingTick_.
  ClockSettle(true);
  DrainCommands();
  if (!ended_) AdvanceTo(frame_ + kHalfBlock);
  // Sends the clocks up to half a block past this block's start, which matches the lead
  // RenderPiece keeps through ClockLead.
  if (!ended_) ClockBeforeFrame(Exact(frame_ + kHalfBlock) * timeline_.Den());
  UpdateGain();
  synth_->Render(out, kSynthBlock);
  frame_ += kSynthBlock;
  if (decaying_) {
    ++decayBlocks_;
    const uint32_t limit = decayLimitBlocks.load(std::memory_order_relaxed);
    // The decay ends when the voices fall silent or the limit is reached.
    if (synth_->ActiveVoices() == 0 || decayBlocks_ >= limit) {
      finished_ = true;
    } else if (decayBlocks_ + kDecayFadeBlocks >= limit) {
      // A tail cut at the limit fades out over its last blocks: no click.
      const float from = static_cast<float>(limit - decayBlocks_) / (kDecayFadeBlocks + 1);
      const float to = static_cast<float>(limit - decayBlocks_ - 1) / (kDecayFadeBlocks + 1);
      for (uint32_t i = 0; i < kSynthBlock; ++i) {
        const float g = from + (to - from) * static_cast<float>(i) / kSynthBlock;
        for (uint32_t k = 0; k < kFrameFloats; ++k) out[kFrameFloats * i + k] *= g;
      }
    }
  }
  // Publishes the next tick to run, which is the play position as the mixer sees it.
  mixTick.store(pendingTick_, std::memory_order_relaxed);
}

// Returns false when the stream has finished, or when the ring lacks room for a whole block (write
// minus read plus kSynthBlock would pass ringFrames_). RenderPiece then stops rendering this
// stream for the piece.
bool Stream::RenderIntoBuffer() {
  if (finished_) return false;
  const uint64_t w = ringWrite_.load(std::memory_order_relaxed);
  if (w - ringRead_.load(std::memory_order_acquire) + kSynthBlock > ringFrames_) return false;
  RenderBlock(&ring_[(w % ringFrames_) * kFrameFloats]);
  // The last block is in the ring. Ending lets ConsumeAt move the stream to Stopped once a read
  // comes up short.
  if (finished_) {
    StreamState playing = StreamState::Playing;
    state.compare_exchange_strong(playing, StreamState::Ending);
  }
  // The write position moves with release only after the block is written, so the consumer never
  // reads a half-written block.
  ringWrite_.store(w + kSynthBlock, std::memory_order_release);
  return true;
}

// Renders plain synth blocks, with no points and no commands, until the ring holds `ramp` frames
// past the stop frame (or past the read position if that is later), or until the ring is full.
// These frames feed Consume's ramp down.
void Stream::RenderFade() {
  const uint32_t ramp = rampFrames.load(std::memory_order_relaxed);
  if (cutOnStart_) {
    synth_->SilenceAll();
    cutOnStart_ = false;
  }
  for (;;) {
    const uint64_t w = ringWrite_.load(std::memory_order_relaxed);
    const uint64_t r = ringRead_.load(std::memory_order_acquire);
    const uint64_t from = std::max(r, fadeFrom.load(std::memory_order_relaxed));
    if (w >= from + ramp || w - r + kSynthBlock > ringFrames_) break;
    UpdateGain();
    synth_->Render(&ring_[(w % ringFrames_) * kFrameFloats], kSynthBlock);
    frame_ += kSynthBlock;  // ring frames stay timeline frames
    ringWrite_.store(w + kSynthBlock, std::memory_order_release);
  }
  // A later resume goes on from the first point not run, now.
  if (!ended_) timeline_.JumpTo(pendingTick_, Exact(frame_) * timeline_.Den());
  fadeRendered.store(true, std::memory_order_release);
}

// Commands run outside any point. Their events are therefore placed at the block start, and a
// position command seeks at once instead of waiting for AdvanceTo.
void Stream::DrainCommands() {
  if (cutOnStart_) {
    synth_->SilenceAll();
    cutOnStart_ = false;
  }
  Command c;
  while (commands_.Pop(&c)) {
    if (c.kind == Command::Position) {
      RequestJump(c.param);
    } else {
      SendNow(c.channel, c.type, c.param);
    }
  }
}

// Reads the font's volume before each block, so a level change is heard from the next block on.
void Stream::UpdateGain() {
  const float v = font_ ? font_->volume.load(std::memory_order_relaxed) : 1.0f;
  synth_->SetGain(kSynthBaseGain * v);
}

// The earliest of the song's end, the next event's tick and the next live tick sync at or after
// pendingTick_, never below pendingTick_. For example, with pendingTick_ 480, the next event at
// 960 and a sync at 720, it returns 720.
uint32_t Stream::NextPoint() const {
  const MidiSong& s = *song_;
  uint32_t next = s.endTick;
  if (nextEvent_ < s.events.size()) next = std::min(next, s.events[nextEvent_].tick);
  const uint32_t count = syncCount_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) {
    const SyncSlot& y = syncs_[i];
    if (y.type != kSyncTick || y.handle.load(std::memory_order_acquire) == 0) continue;
    if (y.param >= pendingTick_ && y.param < next) next = static_cast<uint32_t>(y.param);
  }
  return std::max(next, pendingTick_);
}

void Stream::AdvanceTo(uint64_t limitFrame) {
  const Exact limit = Exact(limitFrame) * timeline_.Den();
  int jumps = 0;
  // A loop or jump taken on every pass stops here after kMaxJumpsPerBlock + 1 jumps; the remaining
  // points run in the next block.
  while (!ended_ && jumps <= kMaxJumpsPerBlock) {
    const uint32_t tick = NextPoint();
    const Exact at = timeline_.ExactOf(tick);
    if (at >= limit) break;
    ClockBefore(tick);  // the point may change the tempo or jump
    inPoint_ = true;
    pointTick_ = tick;
    pointExact_ = at;
    RunTickSyncs(tick);
    // A tick sync that asked for a jump skips this tick's events.
    if (!jumpPending_) DispatchEvents(tick);
    if (jumpPending_) {
      ApplyJump();
      ++jumps;
    } else if (tick >= song_->endTick) {
      RunEndSyncs();
      if (jumpPending_) {
        ApplyJump();
        ++jumps;
      } else if ((flags.load(std::memory_order_relaxed) & kLoop) && song_->endTick > 0) {
        Seek(0, at);  // seamless: what sounds goes on ringing
        clock_.Jump(tick, 0);
        ++jumps;
      } else {
        ReachEnd();
      }
    } else {
      // The next search starts one tick later, so no point runs twice.
      pendingTick_ = tick + 1;
    }
    inPoint_ = false;
  }
  inPoint_ = false;
}

void Stream::DispatchEvents(uint32_t tick) {
  const std::vector<MidiEvent>& events = song_->events;
  // Stops partway through a tick if an event's sync asks for a jump; the remaining events of that
  // tick are not sent.
  while (nextEvent_ < events.size() && events[nextEvent_].tick == tick && !jumpPending_) {
    const MidiEvent& e = events[nextEvent_++];
    SendNow(e.channel, e.type, e.Param());
    RunEventSyncs(e);
  }
}

void Stream::SendNow(uint8_t channel, EventType type, uint32_t param) {
  if (type == EventType::Tempo) {
    // A zero tempo would divide time by zero; it is dropped.
    if (param == 0) return;
    uint32_t tick = pointTick_;
    // Outside a point, the tempo takes the first tick at or after the block start, and never one
    // before the ticks already run.
    if (!inPoint_) tick = std::max(pendingTick_, timeline_.TickAtOrAfter(Exact(frame_) * timeline_.Den()));
    ClockBefore(tick);  // placed with the tempo they were rendered at
    timeline_.SetTempoAt(tick, param);
    detail::PushTransportTempo(Id(), timeline_.ExactOf(tick), timeline_.Den(), tick, param);
    Tap(0, {EventType::Tempo, param, 0});
    return;
  }
  Tap(channel, synth_->Apply(channel, type, param));
}

void Stream::Tap(uint8_t channel, const SynthEvent& e) {
  if (e.type == EventType::None) return;
  // An event sent in a point carries that point's frame; a command sent outside a point carries
  // the block start.
  const uint64_t frame = inPoint_ ? timeline_.Round(pointExact_) : frame_;
  if (channel == detail::kDrumSourceChannel && (flags.load(std::memory_order_relaxed) & kDrumsOut)) DrumsOut(frame, e);
  if (tap) tap(TapEvent{frame, channel, e.type, e.data1, e.data2}, tapUser);
}

// The drum channel's note-ons, program changes and channel volume (the
// player's fades and level are heard on the module too), at the frame the
// synthesizer was sent them. Its note-offs stay here: the consumer gives
// every note-on one of its own (see kDrumGateMs).
void Stream::DrumsOut(uint64_t frame, const SynthEvent& e) {
  // Only note-ons with a velocity above 0, program changes and controller 7 go to the drum feed.
  // Each carries clockRun so its consumer can tell runs apart.
  uint8_t status = 0;
  if (e.type == EventType::Note && e.data2 > 0) status = 0x90;
  if (e.type == EventType::Program) status = 0xC0;
  if (e.type == EventType::Control && e.data1 == 7) status = 0xB0;
  if (status == 0) return;
  detail::PushDrumPoint(detail::DrumPoint{Id(), clockRun.load(std::memory_order_acquire), frame, status,
                                          static_cast<uint8_t>(e.data1 & 0x7F), static_cast<uint8_t>(e.data2 & 0x7F)});
}

// Inside a point the jump waits for AdvanceTo, which applies it at the point's exact frame.
// Outside a point it seeks at once at the block start, sends the clocks due before that frame, and
// clears the end flags so a stream that had ended plays on.
void Stream::RequestJump(uint32_t tick) {
  if (inPoint_) {
    jumpPending_ = true;
    jumpTick_ = std::min(tick, song_->endTick);
  } else {
    const Exact here = Exact(frame_) * timeline_.Den();
    ClockBeforeFrame(here);
    const uint32_t from = std::max(pendingTick_, timeline_.TickAtOrAfter(here));
    Seek(std::min(tick, song_->endTick), here);
    clock_.Jump(from, pendingTick_);
    ended_ = decaying_ = finished_ = false;
    CutForJump();
  }
}

void Stream::ApplyJump() {
  jumpPending_ = false;
  // The target tick takes the frame of the point that asked for the jump, so no time is lost or
  // added.
  Seek(jumpTick_, pointExact_);
  clock_.Jump(pointTick_, jumpTick_);
  CutForJump();
}

void Stream::CutForJump() {
  // With kDecaySeek, the notes sounding at the jump are released and ring out under the new
  // position; otherwise they are cut.
  if (flags.load(std::memory_order_relaxed) & kDecaySeek)
    synth_->ReleaseAll();
  else
    synth_->SilenceAll();
}

void Stream::Seek(uint32_t tick, Exact exactFrame) {
  timeline_.JumpTo(tick, exactFrame);
  const std::vector<MidiEvent>& events = song_->events;
  // Events are ordered by tick, so this finds the first event at or after the target. For example,
  // with events at 0, 480, 480 and 960, seeking to 480 gives index 1.
  nextEvent_ = static_cast<size_t>(
      std::lower_bound(events.begin(), events.end(), tick, [](const MidiEvent& e, uint32_t t) { return e.tick < t; }) -
      events.begin());
  pendingTick_ = tick;
  mixTick.store(tick, std::memory_order_relaxed);
}

void Stream::ReachEnd() {
  ended_ = true;
  pendingTick_ = song_->endTick;
  const uint64_t end = inPoint_ ? timeline_.Round(pointExact_) : frame_;
  endFrame.store(end, std::memory_order_release);
  // The stream chained after this one starts at this very frame; a clock
  // stream after a clock stream goes on with its clock.
  Stream* n = next.load(std::memory_order_acquire);
  if (clockLive_) {
    ClockBefore(song_->endTick);
    // A Clock-out stream armed next takes over this clock run without a Stop; in every other case
    // the run stops at the end frame.
    if (n && n->state.load() == StreamState::Armed && (n->flags.load(std::memory_order_relaxed) & kClockOut)) {
      n->clockFromStream.store(clockHandle_, std::memory_order_relaxed);
      n->clockFromRun.store(clockLiveRun_, std::memory_order_relaxed);
      n->clockChained.store(true, std::memory_order_release);
    } else {
      PushClock(ClockKind::Stop, end, 0);
    }
    clockLive_ = false;
  }
  // The next stream is chained to this stream's end frame. started_ lets RenderPiece make another
  // pass and render that stream within the same piece.
  if (n && n->state.load() == StreamState::Armed) {
    n->StartAfter(this, end);
    started_ = n;
  }
  if (flags.load(std::memory_order_relaxed) & kDecayEnd) {
    synth_->ReleaseAll();
    decaying_ = true;
    decayBlocks_ = 0;
  } else {
    synth_->SilenceAll();
    finished_ = true;
  }
}

void Stream::CallSync(const SyncSlot& s, uint32_t data) {
  const Handle h = s.handle.load(std::memory_order_acquire);
  if (h == 0) return;
  // Mix-time syncs are called here on the mixing thread. The others are queued with their rounded
  // frame and the current generation, and the notifier runs them once that frame has been heard.
  if (s.mixTime) {
    s.proc(h, Id(), data, s.user);
  } else {
    notices_.Push(Notice{h, s.proc, s.user, data, timeline_.Round(pointExact_), generation.load()});
  }
}

void Stream::RunTickSyncs(uint32_t tick) {
  const uint32_t count = syncCount_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) {
    const SyncSlot& s = syncs_[i];
    if (s.type == kSyncTick && s.param == tick) CallSync(s, tick);
  }
}

void Stream::RunEventSyncs(const MidiEvent& e) {
  const uint32_t count = syncCount_.load(std::memory_order_acquire);
  const uint32_t type = static_cast<uint32_t>(e.type);
  for (uint32_t i = 0; i < count; ++i) {
    const SyncSlot& s = syncs_[i];
    // A parameter of 0 matches every event type. Data packs the type in bits 24 and up, the
    // channel in bits 16 to 23, and the low 16 bits of Param; a sync that asks only for Tempo gets
    // the tempo in microseconds instead.
    if (s.type != kSyncEvent || (s.param != 0 && s.param != type)) continue;
    uint32_t data = (type << 24) | (uint32_t{e.channel} << 16) | (e.Param() & 0xFFFF);
    if (s.param == static_cast<uint32_t>(EventType::Tempo)) data = e.tempo;
    CallSync(s, data);
  }
}

void Stream::RunEndSyncs() {
  const uint32_t count = syncCount_.load(std::memory_order_acquire);
  for (uint32_t i = 0; i < count; ++i) {
    // Every end sync runs before the loop or end is decided, so any of them can still ask for a
    // jump.
    if (syncs_[i].type == kSyncEnd) CallSync(syncs_[i], 0);
  }
}

// ---------------------------------------------------------------- MIDI clock

void Stream::ClockSettle(bool rendering) {
  const uint32_t run = clockRun.load(std::memory_order_acquire);
  // Called with false for a stream that is not playing, this ends a live run. Called with true, it
  // ends a run left from an older clockRun value.
  if (clockLive_ && (!rendering || run != clockLiveRun_)) {
    // STOP, a restart or a freed stream: the run ends where the device was
    // reading when it was stopped.
    PushClock(ClockKind::Stop, clockStopFrame.load(std::memory_order_relaxed), 0);
    clockLive_ = false;
  }
  // A new run begins once for each clockRun value, and only for a Clock-out stream that has not
  // ended.
  if (!rendering || run == clockBegunRun_) return;
  clockBegunRun_ = run;
  if (!(flags.load(std::memory_order_relaxed) & kClockOut) || ended_) return;
  clock_.Begin(song_->division, pendingTick_);
  clockHandle_ = Id();
  clockLiveRun_ = run;
  clockLive_ = true;
  // A stream chained after a clock stream sends a handover point naming the previous run instead
  // of a Start.
  if (clockChained.exchange(false)) {
    detail::ClockPoint p{clockHandle_, run, timeline_.FrameOf(pendingTick_), ClockKind::Clock, 0};
    p.handover = true;
    p.fromStream = clockFromStream.load(std::memory_order_relaxed);
    p.fromRun = clockFromRun.load(std::memory_order_relaxed);
    detail::PushClockPoint(p);
  } else {
    // The Start carries the song position in sixteenths, capped at 0x3FFF, the largest 14-bit
    // value.
    PushClock(ClockKind::Start, timeline_.FrameOf(pendingTick_),
              static_cast<uint16_t>(std::min<uint32_t>(ClockTrack::SixteenthsAt(song_->division, pendingTick_), 0x3FFF)));
  }
}

void Stream::ClockBefore(uint32_t tick) {
  if (!clockLive_) return;
  clock_.Before(timeline_, tick, [this](uint64_t f) { PushClock(ClockKind::Clock, f, 0); });
}

void Stream::ClockBeforeFrame(Exact limit) {
  if (!clockLive_) return;
  clock_.BeforeFrame(timeline_, limit, [this](uint64_t f) { PushClock(ClockKind::Clock, f, 0); });
}

void Stream::PushClock(ClockKind kind, uint64_t frame, uint16_t songPosition) {
  detail::PushClockPoint(detail::ClockPoint{clockHandle_, clockLiveRun_, frame, kind, songPosition});
}

// ---------------------------------------------------------------- output side

namespace {

// What one frame of the ring adds to each output: a gain per pair and output.
struct Routing {
  float main[kPairs] = {};
  float monitor[kPairs] = {};
};

// `drumsMuted`: the drums go out as MIDI and sound only on the module; the
// clicks and the count-in stay, they are the musicians' own cues.
Routing RouteOf(const MixTarget& out, bool countIn, bool drumsMuted) {
  // A count-in stream sends every pair to each output that takes the count-in part. Any other
  // stream sends only its drum pair and its click pair, and the monitor takes its click from a
  // pair of its own.
  Routing r;
  if (countIn) {
    for (uint32_t p = 0; p < kPairs; ++p) {
      r.main[p] = (out.mainParts & kPartCountIn) ? 1.0f : 0.0f;
      r.monitor[p] = (out.monitorParts & kPartCountIn) ? 1.0f : 0.0f;
    }
    return r;
  }
  const bool drums = !drumsMuted;
  r.main[kDrumsPair] = drums && (out.mainParts & kPartDrums) ? 1.0f : 0.0f;
  r.main[kClickPair] = (out.mainParts & kPartClick) ? 1.0f : 0.0f;
  r.monitor[kDrumsPair] = drums && (out.monitorParts & kPartDrums) ? 1.0f : 0.0f;
  r.monitor[kMonitorClickPair] = (out.monitorParts & kPartClick) ? 1.0f : 0.0f;
  return r;
}

// Folds the frame's pairs into one stereo frame per output, weighted by the routing, times gain g.
// It adds to the output, so the streams mix.
inline void AddFrame(const MixTarget& out, const Routing& r, uint32_t i, const float* src, float g) {
  float l = 0.0f, rr = 0.0f;
  for (uint32_t p = 0; p < kPairs; ++p) {
    l += src[2 * p] * r.main[p];
    rr += src[2 * p + 1] * r.main[p];
  }
  out.main[2 * i] += l * g;
  out.main[2 * i + 1] += rr * g;
  if (!out.monitor) return;
  l = rr = 0.0f;
  for (uint32_t p = 0; p < kPairs; ++p) {
    l += src[2 * p] * r.monitor[p];
    rr += src[2 * p + 1] * r.monitor[p];
  }
  out.monitor[2 * i] += l * g;
  out.monitor[2 * i + 1] += rr * g;
}

}  // namespace

uint32_t Stream::Consume(const MixTarget& out, uint32_t frames, bool advanceClock) {
  const uint64_t r = ringRead_.load(std::memory_order_relaxed);
  const uint64_t available = ringWrite_.load(std::memory_order_acquire) - r;
  uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(frames, available));
  const float v = volume.load(std::memory_order_relaxed);
  const uint32_t f = flags.load(std::memory_order_relaxed);
  const Routing route = RouteOf(out, (f & kCountIn) != 0, (f & kDrumsOut) && DrumsOutMuted());
  if (state.load(std::memory_order_acquire) == StreamState::Stopping) {
    // At full level up to the STOP's own frame, then the ramp down.
    const uint64_t from = fadeFrom.load(std::memory_order_relaxed);
    // Frames before fadeFrom play at full level, and the ramp then runs on from rampPos across
    // calls. For example, with ramp 4 the gains are v·4/5, 3/5, 2/5, 1/5. Frames past the ramp are
    // not read, which trims n.
    const uint32_t full = r < from ? static_cast<uint32_t>(std::min<uint64_t>(n, from - r)) : 0;
    for (uint32_t i = 0; i < full; ++i) AddFrame(out, route, i, &ring_[((r + i) % ringFrames_) * kFrameFloats], v);
    const uint32_t ramp = rampFrames.load(std::memory_order_relaxed);
    const uint32_t fading = std::min(n - full, ramp > rampPos ? ramp - rampPos : 0);
    for (uint32_t i = full; i < full + fading; ++i) {
      const float g = v * static_cast<float>(ramp - rampPos - (i - full)) / static_cast<float>(ramp + 1);
      AddFrame(out, route, i, &ring_[((r + i) % ringFrames_) * kFrameFloats], g);
    }
    rampPos += fading;
    n = full + fading;
  } else {
    for (uint32_t i = 0; i < n; ++i) AddFrame(out, route, i, &ring_[((r + i) % ringFrames_) * kFrameFloats], v);
  }
  ringRead_.store(r + n, std::memory_order_release);
  // Only the device path moves heardFrame here; offline passes false.
  if (advanceClock) heardFrame.fetch_add(n, std::memory_order_release);
  return n;
}

// Returns false only when the stream waits on an anchor that has no base yet and is not stopping,
// so ConsumeStreams tries it again in its second pass. The base is the device frame minus the ring
// frame.
bool Stream::ConsumeAt(const MixTarget& out, uint32_t frames, uint64_t first, bool advanceClock) {
  StreamState st = state.load(std::memory_order_acquire);
  int64_t b = base.load(std::memory_order_relaxed);
  if (b == kNoBase) {
    if (const Stream* a = anchor.load(std::memory_order_acquire)) {
      const int64_t ab = a->base.load(std::memory_order_relaxed);
      if (ab == kNoBase) {
        if (st != StreamState::Stopping) return false;
        state.compare_exchange_strong(st, StreamState::Stopped);  // stopped before it was heard
        return true;
      }
      b = ab + anchorOffset.load(std::memory_order_relaxed);
    }
  }
  const uint64_t r = ringRead_.load(std::memory_order_relaxed);
  uint32_t offset = 0;
  if (b != kNoBase) {
    const int64_t due = static_cast<int64_t>(first) - b;  // ring frame due at `first`
    if (static_cast<int64_t>(r) > due && st == StreamState::Stopping) {
      // Stopped while it still waited for its start frame: nothing of it
      // was heard, so nothing fades out.
      state.compare_exchange_strong(st, StreamState::Stopped);
      return true;
    }
    // The start lies ahead. For example, with base 10300, read position 0 and pieces of 256
    // frames, the piece at 10000 waits. The piece at 10256 gives due -44, so the stream starts 44
    // frames into it.
    if (static_cast<int64_t>(r) > due) {
      const int64_t wait = static_cast<int64_t>(r) - due;
      if (wait >= frames) {
        base.store(b, std::memory_order_relaxed);
        return true;  // starts in a later block
      }
      offset = static_cast<uint32_t>(wait);
    }
  }
  const uint32_t want = frames - offset;
  const uint32_t n = Consume(out.At(offset), want, advanceClock);
  // The base is fixed by the frame the read began at. In the example, 10256 + 44 - 0 = 10300.
  if (n > 0 || b != kNoBase) base.store(static_cast<int64_t>(first + offset) - static_cast<int64_t>(r), std::memory_order_release);
  const bool shortRead = n < want;
  // A short read while Playing counts as an underrun. While Ending, it means the ring has drained.
  // While Stopping, the stream stops once the ring is drained or the ramp is done.
  if (st == StreamState::Playing) {
    if (shortRead) {
      underruns.fetch_add(1, std::memory_order_relaxed);
    }
    stalled.store(shortRead, std::memory_order_relaxed);
  } else if (st == StreamState::Ending && shortRead) {
    state.compare_exchange_strong(st, StreamState::Stopped);
  } else if (st == StreamState::Stopping && (shortRead || rampPos >= rampFrames.load(std::memory_order_relaxed))) {
    state.compare_exchange_strong(st, StreamState::Stopped);
  }
  return true;
}

// ---------------------------------------------------------------- notification side

bool Stream::NoticeFrame(uint64_t* frame) const {
  // Answers only inside a notice callback for this stream on this thread, with the frame that
  // notice was queued for.
  if (tNoticeStream != this) return false;
  *frame = tNoticeFrame;
  return true;
}

void Stream::RunDueNotices() {
  const Handle self = Id();
  while (const Notice* n = notices_.Front()) {
    // A notice from sound that was dropped or from an earlier use is skipped.
    if (n->generation != generation.load(std::memory_order_acquire)) {
      notices_.PopFront();
      continue;
    }
    // Notices are queued in frame order, so the first one not yet heard holds back all that
    // follow.
    if (n->frame >= heardFrame.load(std::memory_order_acquire)) return;
    const Notice copy = *n;
    // The notice is popped before the callback runs, so a callback that reenters this function
    // does not run it twice.
    notices_.PopFront();
    // Announced before the check, so that RemoveSync either sees it running
    // or this check sees it removed.
    notifying_.store(copy.sync);
    if (SyncLive(copy.sync)) {
      const Handle outer = tRunningNotice;
      const Stream* outerStream = tNoticeStream;
      const uint64_t outerFrame = tNoticeFrame;
      tRunningNotice = copy.sync;
      tNoticeStream = this;
      tNoticeFrame = copy.frame;
      copy.proc(copy.sync, self, copy.data, copy.user);
      tRunningNotice = outer;
      tNoticeStream = outerStream;
      tNoticeFrame = outerFrame;
    }
    notifying_.store(0);
    // A callback that closed or reopened this slot ends the loop; what is left in the queue is not
    // run for the new stream.
    if (Id() != self) return;  // the callback freed or replaced the stream
  }
}

}  // namespace ritmello::audio
