// SPDX-License-Identifier: GPL-3.0-or-later
// MIDI clock out, the layer's side: the mixer's clock points, their places
// on the output clock, and the output clock between device reads.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <algorithm>
#include <array>
#include <deque>
#include <mutex>
#include <vector>

#include "engine/audio/ClockFeed.h"
#include "engine/audio/ClockWake.h"
#include "engine/audio/Layer.h"
#include "engine/audio/SpscQueue.h"

namespace ritmello::audio {
namespace detail {
namespace {

// Five seconds of buffer at 300 BPM is 600 clocks; the sender takes them
// every few milliseconds.
constexpr size_t kClockQueue = 4096;

struct ClockFeedState {
  SpscQueue<ClockPoint> queue{kClockQueue};
  std::atomic<uint64_t> dropped{0};
  std::atomic<bool> enabled{false};
  // Consumer side: points taken from the queue, Stops applied.
  std::deque<ClockPoint> waiting;
  // Runs whose Start went out and whose Stop has not: a Stop goes out only
  // for one of them, so every Start has its Stop and no Stop comes alone.
  std::vector<std::pair<Handle, uint32_t>> started;
  // Output clock stamps (device thread writes, seqlock).
  std::atomic<uint32_t> stampSeq{0};
  std::atomic<uint64_t> stampFirst{0};
  std::atomic<uint32_t> stampFrames{0};
  std::atomic<int64_t> stampNs{0};

  // The output's own clock port: a second queue the mixer fills while the
  // port is connected, and the device thread's own copy of the consumer's
  // rules in fixed arrays.
  SpscQueue<ClockPoint> deviceQueue{kClockQueue};
  std::atomic<bool> deviceEnabled{false};
  std::atomic<bool> devicePort{false};  // as OutputClockConnect last found it
  std::atomic<uint64_t> deviceWritten{0};
  std::array<ClockPoint, kClockQueue> devicePending{};
  uint32_t devicePendingCount = 0;
  std::array<std::pair<Handle, uint32_t>, 32> deviceStarted{};
  uint32_t deviceStartedCount = 0;

  // The consumer asleep in ClockWaitForPoint: the mixer's next point wakes
  // it with one write.
  int wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  std::atomic<bool> consumerAsleep{false};
};

ClockFeedState& Feed() {
  static ClockFeedState* state = new ClockFeedState();  // lives as long as the process
  return *state;
}

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Takes what the mixer queued. A Stop drops the clocks of its run that lie
// at or after it (the mix runs ahead of what is heard).
void DrainQueue() {
  ClockFeedState& f = Feed();
  ClockPoint p;
  while (f.queue.Pop(&p)) {
    if (p.kind == ClockKind::Stop) {
      for (auto it = f.waiting.begin(); it != f.waiting.end();) {
        if (it->stream == p.stream && it->run == p.run && it->kind == ClockKind::Clock && it->frame >= p.frame)
          it = f.waiting.erase(it);
        else
          ++it;
      }
    }
    f.waiting.push_back(p);
  }
}

}  // namespace

bool PushClockPoint(const ClockPoint& p) {
  ClockFeedState& f = Feed();
  bool queued = false;
  if (f.deviceEnabled.load(std::memory_order_acquire)) {
    if (f.deviceQueue.Push(p))
      queued = true;
    else
      f.dropped.fetch_add(1, std::memory_order_relaxed);
  }
  if (!f.enabled.load(std::memory_order_relaxed)) return queued;
  if (f.queue.Push(p)) {
    if (f.consumerAsleep.load(std::memory_order_seq_cst)) {
      const uint64_t one = 1;
      [[maybe_unused]] const ssize_t n = write(f.wakeFd, &one, sizeof one);
    }
    return true;
  }
  f.dropped.fetch_add(1, std::memory_order_relaxed);
  return false;
}

namespace {

void DeviceForget(ClockFeedState& f) {
  ClockPoint p;
  while (f.deviceQueue.Pop(&p)) {
  }
  f.devicePendingCount = 0;
  f.deviceStartedCount = 0;
}

}  // namespace

bool ClockWanted() {
  const ClockFeedState& f = Feed();
  return f.enabled.load(std::memory_order_relaxed) || f.deviceEnabled.load(std::memory_order_relaxed);
}

void EnableDeviceClock(bool on) { Feed().deviceEnabled.store(on, std::memory_order_release); }

uint32_t TakeDeviceClock(uint64_t first, uint32_t frames, DeviceClockEvent* out, uint32_t capacity) {
  ClockFeedState& f = Feed();
  LayerState& l = Layer();
  if (!f.deviceEnabled.load(std::memory_order_acquire)) {
    // Switched off: whatever waited belongs to connections that are gone.
    if (f.devicePendingCount || f.deviceStartedCount || f.deviceQueue.Front()) DeviceForget(f);
    return 0;
  }
  if (!l.outputRunning.load(std::memory_order_relaxed)) return 0;
  // Streams are only looked at inside a device cycle: a stream is not
  // reused while one runs.
  l.deviceCycle.fetch_add(1);
  auto& pending = f.devicePending;
  uint32_t count = f.devicePendingCount;
  ClockPoint p;
  // (Clocks a STOP cut are dropped below as soon as the STOP is made, before
  // the mixer's Stop point arrives.)
  while (count < pending.size() && f.deviceQueue.Pop(&p)) pending[count++] = p;

  auto& started = f.deviceStarted;
  auto findStarted = [&](Handle stream, uint32_t run) -> int {
    for (uint32_t i = 0; i < f.deviceStartedCount; ++i)
      if (started[i].first == stream && started[i].second == run) return static_cast<int>(i);
    return -1;
  };
  const uint64_t end = first + frames;
  uint32_t events = 0, kept = 0, lastOffset = 0;
  bool blocked = false;
  for (uint32_t i = 0; i < count; ++i) {
    const ClockPoint q = pending[i];
    if (blocked) {
      pending[kept++] = q;
      continue;
    }
    const int run = findStarted(q.stream, q.run);
    if (q.handover) {
      if (const int from = findStarted(q.fromStream, q.fromRun); from >= 0) started[from] = {q.stream, q.run};
      continue;
    }
    if (q.kind == ClockKind::Stop && run < 0) continue;  // its Start never went out
    uint64_t frame = 0;
    if (q.kind == ClockKind::Stop) {
      const Stream* s = RunStream(q.stream, q.run);
      if (!s || !s->OutputFrameOf(q.frame, &frame)) frame = first;  // heard now
    } else if (const Placement where = PlacePoint(q.stream, q.run, q.frame, &frame); where == Placement::Cut) {
      // A run that ended before this was heard; a Start a STOP overtook
      // would otherwise wait for ever for its stream to be placed.
      continue;
    } else if (where == Placement::NotPlaced || frame >= end) {
      blocked = true;  // later than this cycle: it and all after it wait
      pending[kept++] = q;
      continue;
    }
    const uint32_t need = q.kind == ClockKind::Start ? 2 : 1;
    if (frame >= end || events + need > capacity) {
      blocked = true;
      pending[kept++] = q;
      continue;
    }
    const uint32_t offset = std::max(lastOffset, frame > first ? static_cast<uint32_t>(frame - first) : 0u);
    lastOffset = offset;
    if (q.kind == ClockKind::Start) {
      // Song Position Pointer, then Start (from the top) or Continue.
      out[events++] = DeviceClockEvent{offset, 3,
                                       {0xF2, static_cast<uint8_t>(q.songPosition & 0x7F),
                                        static_cast<uint8_t>((q.songPosition >> 7) & 0x7F)}};
      out[events++] = DeviceClockEvent{offset, 1, {static_cast<uint8_t>(q.songPosition == 0 ? 0xFA : 0xFB), 0, 0}};
      if (f.deviceStartedCount < started.size()) started[f.deviceStartedCount++] = {q.stream, q.run};
    } else if (q.kind == ClockKind::Clock) {
      out[events++] = DeviceClockEvent{offset, 1, {0xF8, 0, 0}};
    } else {
      out[events++] = DeviceClockEvent{offset, 1, {0xFC, 0, 0}};
      started[run] = started[--f.deviceStartedCount];
    }
  }
  f.devicePendingCount = kept;
  l.deviceCycle.fetch_add(1);
  f.deviceWritten.fetch_add(events, std::memory_order_relaxed);
  return events;
}

void StampDeviceRead(uint64_t first, uint32_t frames) {
  ClockFeedState& f = Feed();
  f.stampSeq.fetch_add(1, std::memory_order_relaxed);
  std::atomic_thread_fence(std::memory_order_release);
  f.stampFirst.store(first, std::memory_order_relaxed);
  f.stampFrames.store(frames, std::memory_order_relaxed);
  f.stampNs.store(NowNs(), std::memory_order_relaxed);
  f.stampSeq.fetch_add(1, std::memory_order_release);
}

void ResetClockFeed() {
  ClockFeedState& f = Feed();
  ClockPoint p;
  while (f.queue.Pop(&p)) {
  }
  f.waiting.clear();
  f.started.clear();
  f.dropped.store(0);
  f.deviceEnabled.store(false);
  f.devicePort.store(false);
  f.deviceWritten.store(0);
  DeviceForget(f);
  f.stampFirst.store(0);
  f.stampFrames.store(0);
  f.stampNs.store(0);
}

}  // namespace detail

using namespace detail;

void ClockEnable(bool on) {
  ClockFeedState& f = Feed();
  if (on && !f.enabled.load()) f.dropped.store(0);
  f.enabled.store(on);
}

bool ClockPeek(ClockMessage* message) {
  ClockFeedState& f = Feed();
  DrainQueue();
  while (!f.waiting.empty()) {
    const ClockPoint& p = f.waiting.front();
    const auto run = std::find(f.started.begin(), f.started.end(), std::make_pair(p.stream, p.run));
    if (p.handover) {
      const auto from = std::find(f.started.begin(), f.started.end(), std::make_pair(p.fromStream, p.fromRun));
      if (from != f.started.end()) *from = {p.stream, p.run};
      f.waiting.pop_front();
      continue;
    }
    if (p.kind == ClockKind::Stop && run == f.started.end()) {
      f.waiting.pop_front();  // its Start never went out
      continue;
    }
    uint64_t frame = 0;
    if (p.kind == ClockKind::Stop) {
      // Heard now or a moment ago: it never waits for a stream.
      const Stream* s = RunStream(p.stream, p.run);
      if (!s || !s->OutputFrameOf(p.frame, &frame)) frame = OutputFramesPlayed();
    } else if (const Placement where = PlacePoint(p.stream, p.run, p.frame, &frame); where == Placement::Cut) {
      f.waiting.pop_front();  // a run that ended before it was heard (a Start too)
      continue;
    } else if (where == Placement::NotPlaced) {
      return false;  // the output has not placed the stream's start yet
    }
    *message = ClockMessage{p.kind, p.songPosition, frame, p.stream};
    return true;
  }
  return false;
}

void ClockPop() {
  ClockFeedState& f = Feed();
  if (f.waiting.empty()) return;
  const ClockPoint& p = f.waiting.front();
  const auto key = std::make_pair(p.stream, p.run);
  if (p.kind == ClockKind::Start) f.started.push_back(key);
  if (p.kind == ClockKind::Stop) f.started.erase(std::remove(f.started.begin(), f.started.end(), key), f.started.end());
  f.waiting.pop_front();
}

void ClockClear() {
  ClockFeedState& f = Feed();
  DrainQueue();
  f.waiting.clear();
  f.started.clear();
}

bool ClockWaitForPoint(int timeoutMs) {
  ClockFeedState& f = Feed();
  if (!f.waiting.empty() || f.queue.Front()) return true;
  f.consumerAsleep.store(true, std::memory_order_seq_cst);
  // A point queued between the look above and the flag finds no sleeper:
  // look again with the flag up.
  if (!f.queue.Front()) {
    pollfd p{f.wakeFd, POLLIN, 0};
    poll(&p, 1, timeoutMs);
  }
  f.consumerAsleep.store(false, std::memory_order_seq_cst);
  uint64_t count = 0;
  [[maybe_unused]] const ssize_t n = read(f.wakeFd, &count, sizeof count);
  return f.queue.Front() != nullptr;
}

uint64_t ClockDropped() { return Feed().dropped.load(std::memory_order_relaxed); }

double OutputClockNow() {
  LayerState& l = Layer();
  if (l.offline) return static_cast<double>(OutputFramesPlayed());
  ClockFeedState& f = Feed();
  for (;;) {
    const uint32_t seq = f.stampSeq.load(std::memory_order_acquire);
    if (seq & 1) continue;
    const uint64_t first = f.stampFirst.load(std::memory_order_relaxed);
    const uint32_t frames = f.stampFrames.load(std::memory_order_relaxed);
    const int64_t ns = f.stampNs.load(std::memory_order_relaxed);
    std::atomic_thread_fence(std::memory_order_acquire);
    if (f.stampSeq.load(std::memory_order_relaxed) != seq) continue;
    if (ns == 0) return static_cast<double>(OutputFramesPlayed());
    const double since = static_cast<double>(NowNs() - ns) * 1e-9 * l.sampleRate;
    const double ahead = since < 0 ? 0 : (since > frames ? frames : since);
    return static_cast<double>(first) + ahead;
  }
}

uint32_t OutputSampleRate() { return Layer().sampleRate; }

std::optional<std::vector<std::string>> OutputClockConnect(const std::vector<std::string>& ports) {
  LayerState& l = Layer();
  std::unique_lock lock(l.api, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  std::vector<std::string> connected;
  const bool port = l.out && l.out->HasClockPort();
  if (port) connected = l.out->ConnectClock(ports);
  Feed().devicePort.store(port);
  EnableDeviceClock(!connected.empty());
  return connected;
}

bool OutputHasClockPort() { return Feed().devicePort.load(); }

uint64_t OutputClockWritten() { return Feed().deviceWritten.load(std::memory_order_relaxed); }

}  // namespace ritmello::audio
