#pragma once
// One MIDI stream: the song, its sequencer, its syncs, its synthesizer and
// its playback buffer. The control side (GUI or notification thread, under
// the layer's lock) owns the sequencer while the stream is stopped; the
// mixing thread owns it while it plays. Stream objects are kept for reuse
// and never deleted while the output is open, so the notification thread
// can look at a freed one safely.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/MidiFile.h"
#include "engine/audio/SpscQueue.h"
#include "engine/audio/Synth.h"
#include "engine/audio/Timeline.h"

namespace ritmello::audio {

inline constexpr uint32_t kMaxSyncs = 256;

// A SoundFont as the layer keeps it; streams share it for its volume.
struct FontRecord {
  std::string path;
  std::atomic<float> volume{1.0f};
  std::unique_ptr<Synth> holder;  // keeps the samples loaded (and cached)
};

enum class StreamState : uint8_t { Free, Stopped, Starting, Playing, Ending };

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
            std::shared_ptr<FontRecord> font, uint32_t flags, uint32_t sampleRate, uint32_t bufferFrames);
  // Returns the synthesizer for deleting elsewhere.
  std::unique_ptr<Synth> Close();
  void SeekStopped(uint32_t tick);
  void PrepareStart(bool restart);
  void DropBuffer();
  bool SetFont(std::shared_ptr<FontRecord> font);  // loads it into the synth
  // Any control thread, playing or not.
  bool QueueCommand(const Command& c);
  Handle AddSync(uint32_t type, bool mixTime, uint64_t param, SyncProc proc, void* user);
  bool RemoveSync(Handle sync);

  // ---- mixing thread
  // Renders one block of kSynthBlock frames at the mix position.
  void RenderBlock(float* interleaved);
  // Sends an event from inside a mix-time callback (or a drained command).
  void SendNow(uint8_t channel, EventType type, uint32_t param);
  void RequestJump(uint32_t tick);
  // The tick and exact frame of the point being run, else the mix position.
  uint64_t MixTick() const { return inPoint_ ? pointTick_ : pendingTick_; }
  uint64_t MixFrame() const { return inPoint_ ? timeline_.Round(pointExact_) : frame_; }
  bool Finished() const { return finished_; }
  // Fills the playback buffer while the stream plays, up to `frames`
  // buffered frames (default: all of it).
  void FillBuffer(uint64_t frames = ~uint64_t{0});
  // Renders one block into the playback buffer; false when it is full or
  // the stream has finished.
  bool RenderIntoBuffer();
  // Offline: what has been rendered counts as heard.
  void MarkRenderedHeard() { heardFrame.store(frame_, std::memory_order_release); }

  // ---- output side (device thread)
  // Adds up to `frames` frames of the buffer, at the stream volume, into
  // `out`; returns the frames taken. `advanceClock`: count them as heard.
  uint32_t Consume(float* out, uint32_t frames, bool advanceClock);

  // ---- notification side: runs the play-time syncs already heard.
  void RunDueNotices();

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
  void Tap(uint8_t channel, const SynthEvent& e);
  void UpdateGain();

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

  // Syncs: appended in the order set, so that one tick's run in that order.
  SyncSlot syncs_[kMaxSyncs];
  std::atomic<uint32_t> syncCount_{0};
  uint32_t nextSyncId_ = 1;

  SpscQueue<Command> commands_;
  SpscQueue<Notice> notices_;

  // Playback buffer, interleaved stereo; counters in frames.
  std::vector<float> ring_;
  uint64_t ringFrames_ = 0;
  std::atomic<uint64_t> ringWrite_{0};
  std::atomic<uint64_t> ringRead_{0};
};

}  // namespace ritmello::audio
