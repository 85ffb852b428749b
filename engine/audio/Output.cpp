// SPDX-License-Identifier: GPL-3.0-or-later
// Output: the device side (each read renders its own frames), the
// notification thread and the offline renderer.
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "engine/audio/ClockFeed.h"
#include "engine/audio/DrumFeed.h"
#include "engine/audio/Layer.h"
#include "engine/audio/OutputSafety.h"
#include "engine/audio/TransportFeed.h"

namespace ritmello::audio {
namespace detail {
namespace {

thread_local const Stream* tMixing = nullptr;
thread_local ErrorCode tError = ErrorCode::Ok;

uint32_t ClampBuffer(uint32_t ms) { return std::clamp<uint32_t>(ms, 10, 5000); }
uint32_t ClampPeriod(uint32_t ms) { return std::clamp<uint32_t>(ms, 5, 100); }

bool Active(StreamState s) { return s == StreamState::Starting || s == StreamState::Playing; }

// A device that has not read for this long has gone (a JACK server that
// stopped, a card pulled out); no output period comes near it.
constexpr int64_t kSilentDeviceMs = 1500;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Frames a clock or drums stream renders past the piece while its clock or
// drums are wanted: a block sends the clocks up to half a block past its
// start and runs the points before then, so half a block more makes every
// clock and note of the piece final before the device takes them.
uint32_t ClockLead(const Stream* s) {
  const uint32_t f = s->flags.load(std::memory_order_relaxed);
  const bool wanted = ((f & kClockOut) && ClockWanted()) || ((f & kDrumsOut) && DrumsWanted());
  return wanted ? kSynthBlock / 2 : 0;
}

// The mixing part of one piece of output: every playing stream rendered up
// to the piece's end, a stream that starts where another ended right after
// it, and the fade of a stream just stopped. Runs on the device's thread
// just before the piece is played (offline: the rendering thread), so a
// control is decided at most one piece ahead of what is heard.
// `heardAsRendered` (offline): play-time syncs run after each block.
void RenderPiece(uint32_t frames, bool heardAsRendered) {
  LayerState& l = Layer();
  for (std::atomic<Stream*>& slot : l.streams) {
    Stream* s = slot.load(std::memory_order_acquire);
    if (s && !Active(s->state.load())) s->ClockSettle(false);  // a clock run that STOP ended
  }
  for (int pass = 0; pass < 4; ++pass) {
    bool started = false;
    for (std::atomic<Stream*>& slot : l.streams) {
      Stream* s = slot.load(std::memory_order_acquire);
      if (!s) continue;
      StreamState st = s->state.load();
      if (st == StreamState::Starting) s->state.compare_exchange_strong(st, StreamState::Playing);
      // Only a stream that renders or fades is the mixer's: the control side
      // may be opening or closing any other.
      if (st != StreamState::Starting && st != StreamState::Playing && st != StreamState::Stopping) continue;
      bool renderedAny = false;
      const uint64_t want = frames + ClockLead(s);
      while (s->state.load() == StreamState::Playing && s->Ahead() < want) {
        tMixing = s;
        const bool rendered = s->RenderIntoBuffer();
        tMixing = nullptr;
        if (!rendered) break;
        renderedAny = true;
        if (heardAsRendered) {
          s->MarkRenderedHeard();
          s->RunDueNotices();
        }
      }
      // Stopped by the control side, or by a sync of the blocks just
      // rendered: the fade-out, once.
      if (s->state.load() == StreamState::Stopping && !s->fadeRendered.load(std::memory_order_acquire)) {
        tMixing = s;
        s->RenderFade();
        tMixing = nullptr;
      }
      if (renderedAny) started = s->TakeStarted() != nullptr || started;
    }
    if (!started) break;
  }
}

// Device thread: renders and plays one read. Lock-free.
void DeviceRead(float* out, float* monitor, uint32_t frames) {
  LayerState& l = Layer();
  l.deviceCycle.fetch_add(1);
  l.lastReadMs.store(NowMs(), std::memory_order_relaxed);
  std::memset(out, 0, sizeof(float) * 2 * frames);
  if (monitor) std::memset(monitor, 0, sizeof(float) * 2 * frames);
  if (l.outputRunning.load(std::memory_order_relaxed)) {
    const MixCycleProbe probe = l.probe.load(std::memory_order_acquire);
    const auto started = probe ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
    const uint64_t first = l.framesPlayed.load(std::memory_order_relaxed);
    StampDeviceRead(first, frames);
    for (uint32_t done = 0; done < frames;) {
      const uint32_t n = std::min(kMaxPiece, frames - done);
      RenderPiece(n, false);
      ConsumeStreams(out + 2 * size_t{done}, monitor ? monitor + 2 * size_t{done} : nullptr, n, first + done, true);
      done += n;
    }
    SafetyLimit(out, 2 * frames);
    if (monitor) SafetyLimit(monitor, 2 * frames);
    if (const OutputProbe p = l.outProbe.load(std::memory_order_acquire))
      p(out, frames, first, l.outProbeUser.load(std::memory_order_relaxed));
    l.framesPlayed.fetch_add(frames, std::memory_order_relaxed);
    if (probe) {
      const auto took = std::chrono::steady_clock::now() - started;
      probe(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()),
            l.probeUser.load(std::memory_order_relaxed));
    }
  }
  l.deviceCycle.fetch_add(1);
  sem_post(&l.notifyWake);
}

void NotifierLoop() {
  LayerState& l = Layer();
  while (l.running.load()) {
    // Woken by each device read, or every 20 ms when none comes.
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    until.tv_nsec += 20'000'000;
    if (until.tv_nsec >= 1'000'000'000) {
      until.tv_sec += 1;
      until.tv_nsec -= 1'000'000'000;
    }
    sem_clockwait(&l.notifyWake, CLOCK_MONOTONIC, &until);
    while (sem_trywait(&l.notifyWake) == 0) {
    }
    bool tails = false;
    for (std::atomic<Stream*>& slot : l.streams) {
      Stream* s = slot.load(std::memory_order_acquire);
      if (!s || s->Id() == 0) continue;
      s->RunDueNotices();
      tails = tails || (s->autoFree.load() && s->state.load() == StreamState::Stopped);
    }
    if (tails) {
      std::lock_guard lock(l.api);
      FreeFinishedTails();
    }
  }
}

void WaitCycle(const std::atomic<uint64_t>& cycle) {
  const uint64_t c = cycle.load();
  if ((c & 1) == 0) return;
  while (cycle.load() == c) std::this_thread::yield();
}

void StopThreads() {
  LayerState& l = Layer();
  if (l.out) l.out->Stop();
  l.running.store(false);
  sem_post(&l.notifyWake);
  if (l.notifier.joinable()) l.notifier.join();
  l.out.reset();
}

bool OpenCommon(int32_t device, uint32_t sampleRate, bool offline) {
  LayerState& l = Layer();
  if (l.open.load()) {
    SetError(ErrorCode::Init);
    return false;
  }
  l.sampleRate = (sampleRate >= 8000 && sampleRate <= 192000) ? sampleRate : kDefaultSampleRate;
  l.offline = offline;
  l.framesPlayed.store(0);
  l.underruns.store(0);
  l.lastReadMs.store(NowMs());
  l.openProblem.clear();
  ResetClockFeed();
  ResetDeviceDrums();
  ResetTransportFeed();
  for (std::atomic<Stream*>& slot : l.streams) {
    if (Stream* s = slot.load()) s->ClockForget();
  }
  if (!offline) {
    // The device first: everything renders at the rate it plays at.
    l.out = OpenDevice(device, l.sampleRate, l.bufferMs.load(), DeviceRead);
    if (!l.out) {
      l.openProblem = LastOpenError();
      SetError(ErrorCode::Device);
      return false;
    }
    l.sampleRate = l.out->SampleRate();
    l.synths.Start(l.sampleRate);
    l.synths.SetFont(l.defaultFont);
    l.running.store(true);
    l.outputRunning.store(true);
    l.notifier = std::thread(NotifierLoop);
    if (!l.out->Start()) {
      l.openProblem = LastOpenError().empty() ? "The device did not start" : LastOpenError();
      StopThreads();
      l.synths.Stop();
      SetError(ErrorCode::Device);
      return false;
    }
  } else {
    l.synths.Start(l.sampleRate);
    l.synths.SetFont(l.defaultFont);
    l.outputRunning.store(true);
  }
  l.device.store(offline ? -1 : device);
  l.open.store(true);
  SetError(ErrorCode::Ok);
  return true;
}

}  // namespace

LayerState& Layer() {
  static LayerState* state = new LayerState();  // lives as long as the process
  return *state;
}

void SetError(ErrorCode code) { tError = code; }

Stream* FindStream(Handle h) {
  const uint32_t slot = h & 0xFF;
  if ((h & 0xF0000000u) != kStreamKind || slot >= kMaxStreams) {
    SetError(ErrorCode::Handle);
    return nullptr;
  }
  Stream* s = Layer().streams[slot].load(std::memory_order_acquire);
  if (!s || s->Id() != h) {
    SetError(ErrorCode::Handle);
    return nullptr;
  }
  return s;
}

bool MixingNow(const Stream* s) { return tMixing == s; }

void WaitQuiescent() { WaitCycle(Layer().deviceCycle); }

void RenderFadeOffline(Stream* s) {
  tMixing = s;
  s->RenderFade();
  tMixing = nullptr;
}

void ConsumeStreams(float* main, float* monitor, uint32_t frames, uint64_t first, bool advanceClock) {
  LayerState& l = Layer();
  const MixTarget out{main, monitor, l.mainParts.load(std::memory_order_relaxed),
                      l.monitorParts.load(std::memory_order_relaxed)};
  // A stream placed after another's end needs that one's place first: a
  // second pass takes the streams that had to wait for it.
  bool again = false;
  for (int pass = 0; pass < 2 && (pass == 0 || again); ++pass) {
    again = false;
    for (std::atomic<Stream*>& slot : l.streams) {
      Stream* s = slot.load(std::memory_order_acquire);
      if (!s) continue;
      const StreamState st = s->state.load(std::memory_order_acquire);
      if (st != StreamState::Playing && st != StreamState::Ending && st != StreamState::Stopping) continue;
      if (pass == 1 && s->base.load(std::memory_order_relaxed) != kNoBase) continue;
      const uint64_t before = s->underruns.load(std::memory_order_relaxed);
      if (!s->ConsumeAt(out, frames, first, advanceClock)) again = true;
      if (s->underruns.load(std::memory_order_relaxed) != before) l.underruns.fetch_add(1, std::memory_order_relaxed);
    }
  }
}

void TryRealTimePriority(int priority) {
  sched_param param{};
  param.sched_priority = priority;
  pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
}

}  // namespace detail

using namespace detail;

int32_t LastError() { return static_cast<int32_t>(tError); }

const char* ErrorName(int32_t code) {
  switch (static_cast<ErrorCode>(code)) {
    case ErrorCode::Ok: return "ok";
    case ErrorCode::Init: return "output not open (or already open)";
    case ErrorCode::Handle: return "bad handle";
    case ErrorCode::FileOpen: return "cannot open the file";
    case ErrorCode::Format: return "not a valid file of that kind";
    case ErrorCode::Memory: return "out of memory or table full";
    case ErrorCode::Device: return "the output device failed";
    case ErrorCode::Param: return "argument out of range";
    case ErrorCode::NotAvail: return "not available";
    case ErrorCode::Busy: return "queue full";
    case ErrorCode::Font: return "the synthesizer refused the SoundFont";
    default: return "unknown error";
  }
}

bool GetDeviceInfo(uint32_t index, DeviceInfo* info) {
  const std::vector<std::string> names = DeviceNames();
  if (index >= names.size()) {
    SetError(ErrorCode::Param);
    return false;
  }
  if (info) {
    info->name = names[index];
    info->isDefault = index == 1;
  }
  SetError(ErrorCode::Ok);
  return true;
}

bool OutputInit(int32_t device, uint32_t sampleRate) {
  std::lock_guard lock(Layer().api);
  // Out of range: the system default. Device 0 needs no device list.
  if (device < 0 || (device > kDeviceDefault && device >= static_cast<int32_t>(DeviceNames().size())))
    device = kDeviceDefault;
  return OpenCommon(device, sampleRate, false);
}

bool OfflineInit(uint32_t sampleRate) {
  std::lock_guard lock(Layer().api);
  return OpenCommon(-1, sampleRate, true);
}

bool SetConfig(Config what, uint32_t value) {
  if (what == Config::BufferMs)
    Layer().bufferMs.store(ClampBuffer(value));
  else
    Layer().periodMs.store(ClampPeriod(value));
  SetError(ErrorCode::Ok);
  return true;
}

uint32_t GetConfig(Config what) {
  return what == Config::BufferMs ? Layer().bufferMs.load() : Layer().periodMs.load();
}

bool Update(uint32_t) {
  if (!Layer().open.load()) {
    SetError(ErrorCode::Init);
    return false;
  }
  // Nothing waits to be refilled: each device read renders its own frames.
  SetError(ErrorCode::Ok);
  return true;
}

bool OutputStart() {
  std::lock_guard lock(Layer().api);
  LayerState& l = Layer();
  if (!l.open.load()) {
    SetError(ErrorCode::Init);
    return false;
  }
  l.outputRunning.store(true);
  SetError(ErrorCode::Ok);
  return true;
}

bool OutputStop() {
  std::lock_guard lock(Layer().api);
  LayerState& l = Layer();
  if (!l.open.load()) {
    SetError(ErrorCode::Init);
    return false;
  }
  l.outputRunning.store(false);
  SetError(ErrorCode::Ok);
  return true;
}

bool OutputFree() {
  LayerState& l = Layer();
  // The threads go first, without the lock: a play-time callback may be
  // waiting for it.
  StopThreads();
  std::lock_guard lock(l.api);
  if (!l.open.load()) {
    SetError(ErrorCode::Init);
    return false;
  }
  for (std::atomic<Stream*>& slot : l.streams) {
    Stream* s = slot.load();
    if (s && s->Id() != 0) s->Close();
  }
  l.synths.Stop();
  l.open.store(false);
  l.device.store(-1);
  SetError(ErrorCode::Ok);
  return true;
}

bool OutputIsOpen() { return Layer().open.load(); }
int32_t OutputDevice() { return Layer().open.load() ? Layer().device.load() : -1; }
uint64_t OutputFramesPlayed() { return Layer().framesPlayed.load(); }
uint32_t OutputPeriodFrames() {
  LayerState& l = Layer();
  std::lock_guard lock(l.api);
  return l.open.load() && l.out ? l.out->PeriodFrames() : 0;
}
uint64_t OutputUnderruns() { return Layer().underruns.load(std::memory_order_relaxed); }

void SetOutputProbe(OutputProbe probe, void* user) {
  Layer().outProbeUser.store(user);
  Layer().outProbe.store(probe, std::memory_order_release);
}

std::string OutputProblem() {
  LayerState& l = Layer();
  std::lock_guard lock(l.api);
  if (!l.open.load()) return l.openProblem;
  if (l.out) {
    if (std::string why = l.out->Problem(); !why.empty()) return why;
  }
  if (!l.offline && NowMs() - l.lastReadMs.load(std::memory_order_relaxed) > kSilentDeviceMs)
    return "The output device stopped answering";
  return {};
}

void SetMixCycleProbe(MixCycleProbe probe, void* user) {
  Layer().probeUser.store(user);
  Layer().probe.store(probe, std::memory_order_release);
}

void OutputSetParts(uint32_t mainParts, uint32_t monitorParts) {
  constexpr uint32_t all = kPartDrums | kPartClick | kPartCountIn;
  Layer().mainParts.store(mainParts & all, std::memory_order_relaxed);
  Layer().monitorParts.store(monitorParts & all, std::memory_order_relaxed);
}

uint32_t OutputMainParts() { return Layer().mainParts.load(std::memory_order_relaxed); }
uint32_t OutputMonitorParts() { return Layer().monitorParts.load(std::memory_order_relaxed); }

std::string OutputMonitorPlace() {
  LayerState& l = Layer();
  std::lock_guard lock(l.api);
  return l.open.load() && l.out ? l.out->MonitorPlace() : std::string();
}

bool RenderOffline(float* out, uint32_t frames) { return RenderOfflineOutputs(out, nullptr, frames); }

// Offline: the same pieces as a device read, through the same code.
// Play-time syncs run right after the block that rendered their frame.
bool RenderOfflineOutputs(float* out, float* monitor, uint32_t frames) {
  LayerState& l = Layer();
  if (!l.open.load() || !l.offline || !out) {
    SetError(l.open.load() ? ErrorCode::Param : ErrorCode::Init);
    return false;
  }
  constexpr uint32_t kPiece = 256;
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = std::min(kPiece, frames - done);
    float* piece = out + 2 * size_t{done};
    float* monitorPiece = monitor ? monitor + 2 * size_t{done} : nullptr;
    std::memset(piece, 0, sizeof(float) * 2 * n);
    if (monitorPiece) std::memset(monitorPiece, 0, sizeof(float) * 2 * n);
    RenderPiece(n, true);
    ConsumeStreams(piece, monitorPiece, n, l.framesPlayed.load(), false);
    SafetyLimit(piece, 2 * n);
    if (monitorPiece) SafetyLimit(monitorPiece, 2 * n);
    if (const OutputProbe p = l.outProbe.load(std::memory_order_acquire))
      p(piece, n, l.framesPlayed.load(), l.outProbeUser.load(std::memory_order_relaxed));
    l.framesPlayed.fetch_add(n);
    done += n;
    // Tails done ringing are freed here, off the mix; the lock only when
    // there is one.
    bool tails = false;
    for (std::atomic<Stream*>& slot : l.streams) {
      const Stream* s = slot.load(std::memory_order_acquire);
      tails = tails || (s && s->Id() != 0 && s->autoFree.load() && s->state.load() == StreamState::Stopped);
    }
    if (tails) {
      std::lock_guard lock(l.api);
      FreeFinishedTails();
    }
  }
  SetError(ErrorCode::Ok);
  return true;
}

}  // namespace ritmello::audio
