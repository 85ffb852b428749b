// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One MIDI stream: the song, its sequencer, its syncs, its synthesizer and
// its playback buffer. The control side (GUI or notification thread, under
// the layer's lock) owns the sequencer while the stream is stopped; the
// mixing thread owns it while it plays. Stream objects are kept for reuse
// and never deleted while the output is open, so the notification thread
// can look at a freed one safely.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/ClockTrack.h"
#include "engine/audio/MidiFile.h"
#include "engine/audio/SpscQueue.h"
#include "engine/audio/Synth.h"
#include "engine/audio/Timeline.h"

namespace ritmello::audio {

inline constexpr uint32_t kMaxSyncs = 256;
// The most frames rendered at once: a device read is rendered in pieces of
// at most this, each just before it is played.
inline constexpr uint32_t kMaxPiece = 1024;

// STOP's fade-out: 5 ms at the output's rate.
inline uint32_t StopRampFrames(uint32_t sampleRate) { return std::max<uint32_t>(1, sampleRate * 5 / 1000); }
// A stream's playback ring: one piece, what a block rendered past it leaves,
// the clock's lead and a fade-out, in whole blocks (a block is rendered in
// one run of the ring).
inline uint64_t RingFrames(uint32_t sampleRate) {
  const uint64_t frames = kMaxPiece + StopRampFrames(sampleRate) + 3 * kSynthBlock;
  return (frames + kSynthBlock - 1) / kSynthBlock * kSynthBlock;
}

// A SoundFont as the layer keeps it; streams share it for its volume.
struct FontRecord {
  std::string path;
  std::atomic<float> volume{1.0f};
  std::unique_ptr<Synth> holder;  // keeps the samples loaded (and cached)
};

// A stream's states. The device renders each read's frames itself, just
// before it plays them: "the mixer" below is the device thread inside its
// cycle (offline: the rendering thread). The control side (under the
// layer's lock, after waiting for the device's cycle) makes every change but
// these:
//   mixer:   Starting -> Playing (first block rendered),
//            Armed -> Playing (the stream it follows reached its end),
//            Playing -> Ending (nothing more to render),
//            Starting/Playing -> Stopping (a mix-time ChannelStop);
//   device:  Ending -> Stopped (buffer drained),
//            Stopping -> Stopped (fade-out done or buffer drained).
// The mixer renders Starting and Playing, and once the fade of a Stopping
// stream (what already sounds, no new notes); the device reads Playing,
// Ending and Stopping. Free, Stopped and Armed belong to the control side.
enum class StreamState : uint8_t { Free, Stopped, Armed, Starting, Playing, Ending, Stopping };

// Where a mixer's point is heard (see PlacePoint).
enum class Placement : uint8_t { Heard, NotPlaced, Cut };

// Output frame of ring frame 0 not known yet.
inline constexpr int64_t kNoBase = INT64_MIN;

struct SyncSlot {
  std::atomic<Handle> handle{0};  // 0: removed
  uint32_t type = 0;              // kSyncTick, kSyncEvent or kSyncEnd
  bool mixTime = false;
  uint64_t param = 0;
  SyncProc proc = nullptr;
  void* user = nullptr;
};

// A play-time sync due when the output clock passes `frame`.
struct Notice {
  Handle sync;
  SyncProc proc;
  void* user;
  uint32_t data;
  uint64_t frame;
  uint32_t generation;
};

// Where the device adds a stream's sound: the main output and the monitor
// (nullptr: none), interleaved stereo, each with the parts it carries.
struct MixTarget {
  float* main;
  float* monitor;
  uint32_t mainParts;
  uint32_t monitorParts;
  MixTarget At(uint32_t frame) const {
    return {main + 2 * size_t{frame}, monitor ? monitor + 2 * size_t{frame} : nullptr, mainParts, monitorParts};
  }
};

struct Command {
  enum Kind : uint8_t { Event, Position } kind;
  uint8_t channel;
  EventType type;
  uint32_t param;
};

class Stream {
 public:
  Stream() : commands_(1024), notices_(1024) {}

  // ---- control side (stream stopped unless said otherwise)
  void Open(Handle handle, std::unique_ptr<MidiSong> song, std::unique_ptr<Synth> synth,
            std::shared_ptr<FontRecord> font, uint32_t flags, uint32_t sampleRate);
  // Returns the synthesizer for deleting elsewhere.
  std::unique_ptr<Synth> Close();
  void SeekStopped(uint32_t tick);
  void PrepareStart(bool restart);
  void DropBuffer();
  // Frames of ring still to be heard, counted on the output clock for a
  // stream that waits for another's end. Mixing thread.
  uint64_t Ahead() const;
  // The stream chained after this one that reached its start in the last
  // render, taken once. Mixing thread.
  Stream* TakeStarted() { Stream* n = started_; started_ = nullptr; return n; }
  // Starts this (Armed) stream at `endFrame` of `previous`'s timeline: the
  // device resolves the output frame. Mixing thread, or control side when
  // the previous stream has already ended.
  void StartAfter(Stream* previous, uint64_t endFrame);
  // Has the mix reached the end tick without looping (the tail may ring)?
  bool EndReached(uint64_t* frame) const;
  bool SetFont(std::shared_ptr<FontRecord> font);  // loads it into the synth
  // Any control thread, playing or not.
  bool QueueCommand(const Command& c);
  Handle AddSync(uint32_t type, bool mixTime, uint64_t param, SyncProc proc, void* user);
  // When it returns, a removed play-time sync is not running and never
  // runs again (unless called from that very callback).
  bool RemoveSync(Handle sync);

  // ---- mixing thread
  // Renders one block of kSynthBlock frames (kFrameFloats floats each) at
  // the mix position.
  void RenderBlock(float* frames);
  // Sends an event from inside a mix-time callback (or a drained command).
  void SendNow(uint8_t channel, EventType type, uint32_t param);
  void RequestJump(uint32_t tick);
  // The tick and exact frame of the point being run, else the mix position.
  uint64_t MixTick() const { return inPoint_ ? pointTick_ : pendingTick_; }
  uint64_t MixFrame() const { return inPoint_ ? timeline_.Round(pointExact_) : frame_; }
  // The same point on the exact timeline (units of 1/MixDen() frame), and
  // the tempo in force there.
  Exact MixExact() const { return inPoint_ ? pointExact_ : Exact(frame_) * timeline_.Den(); }
  Exact MixDen() const { return timeline_.Den(); }
  uint32_t MixTempo() const { return timeline_.Tempo(); }
  bool Finished() const { return finished_; }
  // Renders one block into the playback buffer; false when it is full or
  // the stream has finished.
  bool RenderIntoBuffer();
  // A stream just stopped: renders its fade-out once, the sound that rings
  // now and nothing the song would start after it, so that the device has
  // the ramp's frames. Sets fadeRendered.
  void RenderFade();
  // Offline: what has been rendered counts as heard.
  void MarkRenderedHeard() { heardFrame.store(frame_, std::memory_order_release); }

  // ---- output side (device thread)
  // Adds up to `frames` frames of the buffer, at the stream volume, into
  // the outputs, each pair where it is routed; returns the frames taken.
  // `advanceClock`: count them as heard. While Stopping the level falls to 0
  // over the stop ramp.
  uint32_t Consume(const MixTarget& out, uint32_t frames, bool advanceClock);
  // Adds the stream into the output block that begins at output frame
  // `first`: places a stream that waits for another's end at its exact
  // frame, counts underruns, ends the fade-out and the drained tail. False
  // when the stream waits for a stream not heard yet (try again later in the
  // same block). Device thread.
  bool ConsumeAt(const MixTarget& out, uint32_t frames, uint64_t first, bool advanceClock);

  // ---- MIDI clock (kClockOut streams)
  // Sends the Stop of a clock run that ended (STOP, a new start, a freed
  // stream) and begins the run of a new start. `rendering`: the stream is
  // about to be rendered. Mixing thread (offline: the rendering thread).
  void ClockSettle(bool rendering);
  // Forgets a run when the output closes (no thread running).
  void ClockForget() { clockLive_ = false; }
  // Where the device reads now: the frame a STOP is heard from. Any thread.
  uint64_t ReadFrame() const { return ringRead_.load(std::memory_order_acquire); }

  // ---- notification side: runs the play-time syncs already heard.
  void RunDueNotices();
  // Inside a play-time callback of this stream: the sync's frame.
  bool NoticeFrame(uint64_t* frame) const;

  const MidiSong& Song() const { return *song_; }
  Handle Id() const { return handle_.load(std::memory_order_acquire); }

  std::atomic<Handle> handle_{0};
  std::atomic<StreamState> state{StreamState::Free};
  std::atomic<uint32_t> flags{0};
  std::atomic<float> volume{1.0f};
  std::atomic<bool> stalled{false};
  std::atomic<uint32_t> generation{0};
  std::atomic<uint64_t> heardFrame{0};
  std::atomic<uint64_t> mixTick{0};
  std::atomic<uint32_t> division{0};  // of the song, readable while Close() runs
  // Output frame minus ring frame (ring frames are timeline frames), set by
  // the device when it reads; kNoBase before the first read of a start.
  std::atomic<int64_t> base{kNoBase};
  // The chain: `next` starts where this stream ends (control side sets it;
  // the mixer reads it). `anchor`: the stream this one started after, and
  // this one's ring frame 0 relative to that one's end.
  std::atomic<Stream*> next{nullptr};
  std::atomic<Stream*> anchor{nullptr};
  std::atomic<int64_t> anchorOffset{0};
  // Where timeline frame `frame` is heard on the output clock, once the
  // output has placed the stream (or the one it is anchored to). Lock-free:
  // device thread inside its cycle, or control side.
  bool OutputFrameOf(uint64_t frame, uint64_t* out) const {
    int64_t b = base.load(std::memory_order_acquire);
    if (b == kNoBase) {
      const Stream* a = anchor.load(std::memory_order_acquire);
      if (!a || a->base.load(std::memory_order_acquire) == kNoBase) return false;
      b = a->base.load(std::memory_order_acquire) + anchorOffset.load(std::memory_order_acquire);
    }
    *out = static_cast<uint64_t>(b + static_cast<int64_t>(frame));
    return true;
  }
  // Freed by the layer (off the mixing thread) once stopped.
  std::atomic<bool> autoFree{false};
  std::atomic<uint64_t> endFrame{~uint64_t{0}};  // timeline frame of the end; ~0 before
  std::atomic<uint64_t> underruns{0};
  std::atomic<uint32_t> rampFrames{256};
  uint32_t rampPos = 0;  // device side, reset before Stopping is stored
  // The fade of the current Stopping is in the ring: the mixer has let go
  // of the sequencer.
  std::atomic<bool> fadeRendered{true};
  // Ring frame the fade-out begins at: a STOP made by a mix-time callback
  // fades from its own frame; one from the control side from where the
  // device reads (0). Stored before Stopping.
  std::atomic<uint64_t> fadeFrom{0};
  std::atomic<uint32_t> decayLimitBlocks{0};  // longest tail after the end, in blocks
  // MIDI clock: one run per start (the control side counts them); a chained
  // start goes on with the run of the stream it follows; the timeline frame
  // a STOP is heard from.
  std::atomic<uint32_t> clockRun{0};
  std::atomic<bool> clockChained{false};
  std::atomic<Handle> clockFromStream{0};  // the run a chained start goes on with
  std::atomic<uint32_t> clockFromRun{0};
  std::atomic<uint64_t> clockStopFrame{0};
  // The clock run a STOP ended (clockStopFrame stored first): its clocks,
  // and its Start, from clockStopFrame on were never heard, even before the
  // mixer's Stop point reaches the clock's consumers.
  std::atomic<uint32_t> clockStopRun{UINT32_MAX};
  void MarkClockStop() {
    clockStopFrame.store(ReadFrame());
    clockStopRun.store(clockRun.load(std::memory_order_relaxed), std::memory_order_release);
  }
  bool ClockCutByStop(uint32_t run, uint64_t frame) const {
    return clockStopRun.load(std::memory_order_acquire) == run && frame >= clockStopFrame.load(std::memory_order_relaxed);
  }
  EventTapProc tap = nullptr;
  void* tapUser = nullptr;

 private:
  void DrainCommands();
  void AdvanceTo(uint64_t limitFrame);
  uint32_t NextPoint() const;
  void RunTickSyncs(uint32_t tick);
  void RunEventSyncs(const MidiEvent& e);
  void RunEndSyncs();
  void CallSync(const SyncSlot& s, uint32_t data);
  void DispatchEvents(uint32_t tick);
  void ApplyJump();
  void CutForJump();
  void Seek(uint32_t tick, Exact exactFrame);
  void ReachEnd();
  bool SyncLive(Handle sync) const;
  void Tap(uint8_t channel, const SynthEvent& e);
  void DrumsOut(uint64_t frame, const SynthEvent& e);
  void UpdateGain();
  void ClockBefore(uint32_t tick);
  void ClockBeforeFrame(Exact limit);
  void PushClock(ClockKind kind, uint64_t frame, uint16_t songPosition);

  std::unique_ptr<MidiSong> song_;
  std::unique_ptr<Synth> synth_;
  std::shared_ptr<FontRecord> font_;
  uint32_t sampleRate_ = kDefaultSampleRate;
  Timeline timeline_;

  // Sequencer (owned by the mixing thread while playing)
  uint64_t frame_ = 0;        // mix position: start of the next block
  size_t nextEvent_ = 0;
  uint32_t pendingTick_ = 0;  // first tick whose points have not run
  bool inPoint_ = false;
  uint32_t pointTick_ = 0;
  Exact pointExact_ = 0;
  bool jumpPending_ = false;
  uint32_t jumpTick_ = 0;
  bool ended_ = false;
  bool decaying_ = false;
  bool finished_ = false;
  bool cutOnStart_ = false;
  uint32_t decayBlocks_ = 0;
  Stream* started_ = nullptr;

  // MIDI clock, mixer side: the run that has sent its Start (live) and the
  // last run begun.
  ClockTrack clock_;
  bool clockLive_ = false;
  Handle clockHandle_ = 0;
  uint32_t clockLiveRun_ = 0;
  uint32_t clockBegunRun_ = 0;

  // Syncs: appended in the order set, so that one tick's run in that order.
  SyncSlot syncs_[kMaxSyncs];
  std::atomic<uint32_t> syncCount_{0};
  std::atomic<Handle> notifying_{0};  // the play-time sync being run
  uint32_t nextSyncId_ = 1;

  SpscQueue<Command> commands_;
  SpscQueue<Notice> notices_;

  // Playback buffer, kFrameFloats floats a frame (the three pairs); counters
  // in frames.
  std::vector<float> ring_;
  uint64_t ringFrames_ = 0;
  std::atomic<uint64_t> ringWrite_{0};
  std::atomic<uint64_t> ringRead_{0};
};

}  // namespace ritmello::audio
