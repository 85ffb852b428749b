// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The layer's shared state, inside the audio module only.

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore.h>
#include <string>
#include <thread>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/Devices.h"
#include "engine/audio/Stream.h"
#include "engine/audio/SynthPool.h"

namespace ritmello::audio::detail {

inline constexpr uint32_t kMaxStreams = 64;
inline constexpr Handle kStreamKind = 0x10000000u;
inline constexpr Handle kFontKind = 0x30000000u;

struct LayerState {
  // Control side: every call from the GUI or notification thread that
  // changes streams, fonts or the output. Never taken by the mixing thread
  // or the device.
  std::mutex api;

  std::atomic<bool> open{false};
  bool offline = false;
  std::atomic<int32_t> device{-1};
  // The open output's rate (the device's own where it has one); written
  // only while no device thread runs.
  std::atomic<uint32_t> sampleRate{kDefaultSampleRate};
  std::atomic<uint32_t> bufferMs{250};
  std::atomic<uint32_t> periodMs{50};

  std::array<std::atomic<Stream*>, kMaxStreams> streams{};
  uint32_t streamGeneration = 0;

  std::map<Handle, std::shared_ptr<FontRecord>> fonts;
  Handle nextFont = 1;
  std::shared_ptr<FontRecord> defaultFont;
  SynthPool synths;

  // Threads and the device.
  std::unique_ptr<DeviceOutput> out;
  std::thread notifier;
  std::atomic<bool> running{false};
  std::atomic<bool> outputRunning{false};
  // Posted by the device after each read (sem_post neither locks nor
  // allocates); the notification thread sleeps on it.
  sem_t notifyWake;
  LayerState() { sem_init(&notifyWake, 0, 0); }
  // Odd while the device is inside a cycle (its render included).
  std::atomic<uint64_t> deviceCycle{0};
  std::atomic<uint64_t> framesPlayed{0};
  // Reads the device made too late to be heard in time (xruns), and reads
  // in which a playing stream could not deliver.
  std::atomic<uint64_t> underruns{0};
  // Steady-clock milliseconds of the device's latest read.
  std::atomic<int64_t> lastReadMs{0};
  // Why the output last failed to open or start; "" when it opened. Under api.
  std::string openProblem;
  std::atomic<MixCycleProbe> probe{nullptr};
  std::atomic<void*> probeUser{nullptr};
  // The parts each output carries (kPart...).
  std::atomic<uint32_t> mainParts{kMainPartsDefault};
  std::atomic<uint32_t> monitorParts{kMonitorPartsDefault};
  std::atomic<OutputProbe> outProbe{nullptr};
  std::atomic<void*> outProbeUser{nullptr};
};

LayerState& Layer();
void SetError(ErrorCode code);
// A live stream by handle, or nullptr (error set).
Stream* FindStream(Handle h);
// True on the device's thread (offline: the rendering thread) while it
// renders `s` (inside its callbacks).
bool MixingNow(const Stream* s);
// Where a mixer's point, at timeline frame `frame` of run `run` of
// `stream`, is heard: Heard (on output frame `out`), NotPlaced (the output
// has not placed the stream's start yet: ask again later) or Cut (never: a
// STOP ended the run before it, or the stream has started again or been
// freed since). One rule for every output of the mixer's points (the MIDI
// clock, the drums). Lock-free: the device thread inside its cycle, or a
// consumer thread while the output is open (streams are never deleted then).
// The stream of `run`, nullptr when the stream has started again or been
// freed since.
inline const Stream* RunStream(Handle stream, uint32_t run) {
  const uint32_t slot = stream & 0xFF;
  const Stream* s = slot < kMaxStreams ? Layer().streams[slot].load(std::memory_order_acquire) : nullptr;
  return s && s->Id() == stream && s->clockRun.load(std::memory_order_acquire) == run ? s : nullptr;
}
inline Placement PlacePoint(Handle stream, uint32_t run, uint64_t frame, uint64_t* out) {
  const Stream* s = RunStream(stream, run);
  if (!s || s->ClockCutByStop(run, frame)) return Placement::Cut;
  return s->OutputFrameOf(frame, out) ? Placement::Heard : Placement::NotPlaced;
}
// Waits until the device has left the cycle it is in. Control side only.
void WaitQuiescent();
// Device side of one output block: every stream the device reads, placed at
// its frame, into `out` (zeroed by the caller). Device thread, or the
// offline renderer.
// `monitor` may be nullptr (no monitor output).
void ConsumeStreams(float* main, float* monitor, uint32_t frames, uint64_t first, bool advanceClock);
// Offline only, on the rendering thread: the fade-out of a stream just
// stopped, rendered at once (in real time the device's next read does it).
void RenderFadeOffline(Stream* s);
// A device read came too late to be heard in time. Device threads.
inline void CountUnderrun() { Layer().underruns.fetch_add(1, std::memory_order_relaxed); }
// Frees the streams the layer owns (chained streams done ringing). Control
// side, under the lock.
void FreeFinishedTails();
// Asks for real-time scheduling of the calling thread (priority 1..99);
// without the right to it the thread simply keeps its normal priority.
void TryRealTimePriority(int priority);

}  // namespace ritmello::audio::detail
