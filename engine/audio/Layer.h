// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The layer's shared state, inside the audio module only.

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <semaphore>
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
  uint32_t sampleRate = kDefaultSampleRate;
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
  std::thread mixer;
  std::thread notifier;
  std::atomic<bool> running{false};
  std::atomic<bool> outputRunning{false};
  std::counting_semaphore<> mixWake{0};
  std::counting_semaphore<> notifyWake{0};
  // Odd while the mixing thread / the device is inside a cycle.
  std::atomic<uint64_t> mixCycle{0};
  std::atomic<uint64_t> deviceCycle{0};
  std::atomic<uint64_t> framesPlayed{0};
  // Frames the device asked for that a playing stream could not deliver.
  std::atomic<uint64_t> underruns{0};
  // Steady-clock milliseconds of the device's latest read.
  std::atomic<int64_t> lastReadMs{0};
  // Why the output last failed to open or start; "" when it opened. Under api.
  std::string openProblem;
  std::atomic<MixCycleProbe> probe{nullptr};
  std::atomic<void*> probeUser{nullptr};
  std::atomic<OutputProbe> outProbe{nullptr};
  std::atomic<void*> outProbeUser{nullptr};
};

LayerState& Layer();
void SetError(ErrorCode code);
// A live stream by handle, or nullptr (error set).
Stream* FindStream(Handle h);
// True on the mixing thread while it renders `s` (inside its callbacks).
bool MixingNow(const Stream* s);
// Waits until the mixing thread and the device have left the cycle they
// are in. Control side only.
void WaitQuiescent();
// Wakes the mixing thread to fill buffers now.
void WakeMixer();
// Device side of one output block: every stream the device reads, placed at
// its frame, into `out` (zeroed by the caller). Device thread, or the
// offline renderer.
void ConsumeStreams(float* out, uint32_t frames, uint64_t first, bool advanceClock);
// Offline only, on the rendering thread: renders a playing stream until
// `frames` frames are buffered (the fade-out of a STOP needs them).
void RenderAheadOffline(Stream* s, uint64_t frames);
// Frees the streams the layer owns (chained streams done ringing). Control
// side, under the lock.
void FreeFinishedTails();
// Asks for real-time scheduling of the calling thread (priority 1..99);
// without the right to it the thread simply keeps its normal priority.
void TryRealTimePriority(int priority);

}  // namespace ritmello::audio::detail
