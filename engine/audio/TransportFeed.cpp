// SPDX-License-Identifier: GPL-3.0-or-later
// JACK transport, the layer's side: beat and tempo marks from the mixer,
// the position at the frame being heard, and the follower's changes.
#include <unistd.h>

#include <array>
#include <atomic>
#include <mutex>

#include "engine/audio/Layer.h"
#include "engine/audio/SpscQueue.h"
#include "engine/audio/TransportFeed.h"

namespace ritmello::audio {
namespace detail {
namespace {

// A beat or a tempo change on a stream's timeline. `run`: the START it
// belongs to; a mark of an earlier run was rendered ahead and never heard.
struct Mark {
  Handle stream = 0;
  uint32_t run = 0;
  Exact exact = 0;  // timeline position, units of 1/den frame
  Exact den = 1;
  uint32_t tick = 0;
  uint32_t tempo = 500000;  // microseconds per quarter from here on
  bool beat = false;
  BeatPlace place;
};

// Five seconds of marks at 300 BPM with a tempo change on every beat.
constexpr size_t kMarkQueue = 1024;
constexpr size_t kChangeQueue = 64;

struct FeedState {
  SpscQueue<Mark> marks{kMarkQueue};
  std::atomic<uint32_t> run{0};
  std::atomic<bool> master{false};
  std::atomic<bool> follow{false};
  std::atomic<bool> onJack{false};  // a JACK output takes the marks (offline: the renderer)
  SpscQueue<TransportChange> changes{kChangeQueue};

  // Device side: the mark that waits to be heard, and the last beat and
  // tempo heard, as output positions.
  bool waiting = false;
  Mark next;
  uint32_t seenRun = 0;
  bool haveBeat = false;
  Mark beat;         // the last beat heard
  Exact beatOut = 0;  // its output position, units of 1/beat.den frame
  Mark segment;      // the tempo in force: the last beat or tempo change heard
  Exact segmentOut = 0;
  uint32_t lastTempo = 500000;
  BeatPlace lastPlace;

  // GUI side.
  std::mutex deviceMutex;
  TransportDevice* device = nullptr;
};

FeedState& Feed() {
  static FeedState* state = new FeedState();  // lives as long as the process
  return *state;
}

// A live stream by handle, or nullptr; no error is set (any thread).
const Stream* LiveStream(Handle h) {
  const uint32_t slot = h & 0xFF;
  if ((h & 0xF0000000u) != kStreamKind || slot >= kMaxStreams) return nullptr;
  const Stream* s = Layer().streams[slot].load(std::memory_order_acquire);
  return s && s->Id() == h ? s : nullptr;
}

void Push(const Mark& m) {
  FeedState& f = Feed();
  if (!f.master.load(std::memory_order_relaxed)) return;
  if (!f.onJack.load(std::memory_order_relaxed) && !Layer().offline) return;
  f.marks.Push(m);  // a full queue loses the mark; the next beat sets it right
}

// Ticks from `from` (output position, units of 1/den) to the last tick whose
// nearest frame is at or before `frame`, at `tempo`; -1 when even `from`
// lies after it.
int64_t TicksUntil(Exact from, Exact den, uint32_t tempo, uint32_t rate, uint64_t frame) {
  // Tick t sounds at the frame nearest to from + t * perTick: at or before
  // `frame` while 2 * (from + t * perTick) < (2 * frame + 1) * den.
  const Exact perTick2 = Exact(2) * tempo * rate;
  const Exact room = (Exact(2) * frame + 1) * den - Exact(2) * from;
  if (room <= 0 || perTick2 <= 0) return -1;
  return static_cast<int64_t>((room + perTick2 - 1) / perTick2 - 1);
}

}  // namespace

void PushTransportTempo(Handle stream, Exact exact, Exact den, uint32_t tick, uint32_t tempo) {
  Mark m;
  m.stream = stream;
  m.run = Feed().run.load(std::memory_order_acquire);
  m.exact = exact;
  m.den = den;
  m.tick = tick;
  m.tempo = tempo;
  Push(m);
}

TransportPosition TransportPositionAt(uint64_t heard) {
  FeedState& f = Feed();
  const uint32_t rate = Layer().sampleRate.load(std::memory_order_relaxed);
  const uint32_t run = f.run.load(std::memory_order_acquire);
  if (run != f.seenRun) {
    // A new START or a STOP: nothing of the run before is heard any more.
    f.seenRun = run;
    f.haveBeat = false;
    f.waiting = false;
  }
  for (;;) {
    if (!f.waiting) {
      if (!f.marks.Pop(&f.next)) break;
      f.waiting = true;
    }
    const Mark& m = f.next;
    const Stream* s = LiveStream(m.stream);
    const StreamState st = s ? s->state.load(std::memory_order_acquire) : StreamState::Free;
    const bool sounds = st == StreamState::Starting || st == StreamState::Playing || st == StreamState::Ending ||
                        st == StreamState::Armed;
    uint64_t zero = 0;
    if (m.run != run || !sounds) {
      f.waiting = false;  // rendered ahead and never heard
      continue;
    }
    if (!s->OutputFrameOf(0, &zero)) break;  // not placed yet: wait
    const Exact out = m.exact + Exact(zero) * m.den;
    if (Timeline::RoundFrame(out, m.den) > heard) break;  // later than this frame
    f.waiting = false;
    if (m.beat) {
      f.haveBeat = true;
      f.beat = m;
      f.beatOut = out;
      f.lastPlace = m.place;
    } else if (!f.haveBeat || m.stream != f.beat.stream) {
      f.lastTempo = m.tempo;
      continue;  // the tempo of a stream whose beats are not heard
    }
    f.segment = m;
    f.segmentOut = out;
    f.lastTempo = m.tempo;
  }

  TransportPosition p;
  const BeatPlace& place = f.lastPlace;
  p.beatsPerBar = place.beatsPerBar > 0 ? place.beatsPerBar : 4;
  p.beatType = place.beatType > 0 ? place.beatType : 4;
  p.ticksPerBeat = place.ticksPerBeat > 0 ? place.ticksPerBeat : 480;
  const uint32_t division = f.haveBeat ? static_cast<uint32_t>(f.beat.den / 1000000) : 0;
  // The tempo heard: the one in force at the last beat or change heard of
  // the stream whose beats are heard; before its first beat, the last set.
  const uint32_t tempo = f.haveBeat ? f.segment.tempo : f.lastTempo;
  const double quarters = 60e6 / (tempo ? tempo : 500000);
  p.beatsPerMinute = division && place.ticksPerBeat ? quarters * division / place.ticksPerBeat : quarters;
  if (!f.haveBeat) return p;  // bar 1, beat 1: nothing of this run heard yet

  const int64_t t = TicksUntil(f.segmentOut, f.segment.den, f.segment.tempo, rate, heard);
  const int64_t since = static_cast<int64_t>(f.segment.tick) + (t < 0 ? 0 : t) - f.beat.tick;
  const int64_t tpb = place.ticksPerBeat ? place.ticksPerBeat : 1;
  // Past the next beat whose mark has not come yet: the beats go on in the
  // meter of the last one.
  const int64_t beats = since < 0 ? 0 : since / tpb;
  const int64_t index = place.beat - 1 + beats;
  const int64_t bars = index / p.beatsPerBar;
  p.bar = static_cast<int32_t>(place.bar + bars);
  p.beat = static_cast<int32_t>(index % p.beatsPerBar + 1);
  p.tick = static_cast<int32_t>(since < 0 ? 0 : since % tpb);
  p.barStartTick = place.barStartTick + static_cast<double>(bars * p.beatsPerBar * tpb);
  p.heard = true;
  return p;
}

void PushTransportChange(const TransportChange& change) { Feed().changes.Push(change); }

void SetTransportDevice(TransportDevice* device) {
  FeedState& f = Feed();
  std::lock_guard lock(f.deviceMutex);
  f.device = device;
  f.onJack.store(device != nullptr);
}

void ClearTransportDevice(TransportDevice* device) {
  FeedState& f = Feed();
  std::lock_guard lock(f.deviceMutex);
  if (f.device == device) f.device = nullptr;
  f.onJack.store(f.device != nullptr);
}

void ResetTransportFeed() {
  FeedState& f = Feed();
  Mark m;
  while (f.marks.Pop(&m)) {
  }
  f.waiting = false;
  f.haveBeat = false;
  f.lastTempo = 500000;
  f.lastPlace = BeatPlace{};
}

}  // namespace detail

using namespace detail;

void TransportBeat(Handle stream, const BeatPlace& place) {
  const Stream* s = LiveStream(stream);
  if (!s || !MixingNow(s) || !Feed().master.load(std::memory_order_relaxed)) return;
  Mark m;
  m.stream = stream;
  m.run = Feed().run.load(std::memory_order_acquire);
  m.exact = s->MixExact();
  m.den = s->MixDen();
  m.tick = static_cast<uint32_t>(s->MixTick());
  m.tempo = s->MixTempo();
  m.beat = true;
  m.place = place;
  Push(m);
}

void SetTransportMaster(bool on) {
  FeedState& f = Feed();
  f.master.store(on);
  std::lock_guard lock(f.deviceMutex);
  if (f.device) f.device->ApplyTransport();
}

void SetTransportFollow(bool on) {
  FeedState& f = Feed();
  f.follow.store(on);
  std::lock_guard lock(f.deviceMutex);
  if (f.device) f.device->ApplyTransport();
}

bool TransportMaster() { return Feed().master.load(); }
bool TransportFollow() { return Feed().follow.load(); }

bool TransportOnJack() {
  FeedState& f = Feed();
  std::lock_guard lock(f.deviceMutex);
  return f.device != nullptr;
}

void TransportRoll(bool rolling) {
  FeedState& f = Feed();
  f.run.fetch_add(1, std::memory_order_acq_rel);
  std::lock_guard lock(f.deviceMutex);
  if (f.device && f.master.load()) f.device->Roll(rolling);
}

bool TakeTransportChange(TransportChange* change) { return Feed().changes.Pop(change); }

}  // namespace ritmello::audio
