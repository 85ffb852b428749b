// MIDI clock out, the layer's side: the mixer's clock points, their places
// on the output clock, and the output clock between device reads.
#include <atomic>
#include <chrono>
#include <algorithm>
#include <deque>
#include <vector>

#include "engine/audio/ClockFeed.h"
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
  if (!Feed().enabled.load(std::memory_order_relaxed)) return false;
  if (Feed().queue.Push(p)) return true;
  Feed().dropped.fetch_add(1, std::memory_order_relaxed);
  return false;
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
    const uint32_t slot = p.stream & 0xFF;
    const Stream* s = slot < kMaxStreams ? Layer().streams[slot].load(std::memory_order_acquire) : nullptr;
    const bool sameRun = s && s->Id() == p.stream && s->clockRun.load(std::memory_order_acquire) == p.run;
    uint64_t frame = 0;
    const bool placed = sameRun && ChannelOutputFrame(p.stream, p.frame, &frame);
    if (p.kind == ClockKind::Stop) {
      // Heard now or a moment ago: it never waits for a stream.
      if (!placed) frame = OutputFramesPlayed();
    } else if (!sameRun) {
      f.waiting.pop_front();  // a run that ended before it was placed
      continue;
    } else if (!placed) {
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

}  // namespace ritmello::audio
