// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The drums out, the layer's side: the mixer's drum points on their way to
// one consumer (the output's own drums port, or the thread that sends them
// to an ALSA sequencer port), and the consumer's rules: each point placed
// on the output clock (PlacePoint), taken once its frame is due, in order of
// frames, and its note-off made. Inside the audio module only.

#include <algorithm>
#include <array>
#include <cstdint>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/SpscQueue.h"
#include "engine/audio/Stream.h"

namespace ritmello::audio::detail {

// The General MIDI drum channel: what a kDrumsOut stream plays there goes out.
inline constexpr uint8_t kDrumSourceChannel = 9;

struct DrumPoint {
  Handle stream;
  uint32_t run;     // the stream's run (one per start)
  uint64_t frame;   // timeline frame of the stream
  uint8_t status;   // 0x90 (a note-on), 0xB0 (channel volume) or 0xC0, without its channel
  uint8_t data1;
  uint8_t data2;
};

// One consumer's queue and state. The mixer pushes; the consumer takes.
// Fixed arrays: no lock, no allocation after construction.
class DrumTaker {
 public:
  // Points taken in one call at most; a message array of kDrumsTakeMax holds
  // their note-ons with the note-offs they end and every note-off due.
  static constexpr uint32_t kMaxPoints = (kDrumsTakeMax - 128) / 2;

  DrumTaker() : queue_(2048) { offAt_.fill(kNone); }

  // Mixing thread: never blocks; false when the queue is full.
  bool Push(const DrumPoint& p) { return queue_.Push(p); }
  bool Waiting() const { return queue_.Front() != nullptr || pendingCount_ > 0; }

  // Consumer: the messages of output frames before `end`, in order of their
  // frames, a late one at `first`, each note-off before a note-on of the
  // same frame. place(point, &frame) -> Placement. Points not placed yet or
  // due later wait; points a STOP cut are dropped. `out` holds kDrumsTakeMax.
  template <typename Place>
  uint32_t Take(uint64_t first, uint64_t end, Place&& place, uint8_t channel, uint32_t gate, DrumMessage* out) {
    Drain();
    // The points due, in queue order (several streams may be mixed in one
    // piece: a count-in and the style that follows it).
    struct Due {
      uint64_t frame;
      DrumPoint point;
    };
    std::array<Due, kMaxPoints> due;
    uint32_t dueCount = 0, kept = 0;
    for (uint32_t i = 0; i < pendingCount_; ++i) {
      const DrumPoint q = pending_[i];
      uint64_t frame = 0;
      const Placement where = place(q, &frame);
      if (where == Placement::Cut) continue;
      if (where != Placement::Heard || frame >= end || dueCount == due.size()) {
        pending_[kept++] = q;
        continue;
      }
      due[dueCount++] = Due{frame < first ? first : frame, q};
    }
    pendingCount_ = kept;
    for (uint32_t i = 1; i < dueCount; ++i)  // stable: equal frames keep the queue's order
      for (uint32_t j = i; j > 0 && due[j - 1].frame > due[j].frame; --j) std::swap(due[j - 1], due[j]);

    uint32_t n = 0;
    for (uint32_t i = 0; i < dueCount; ++i) {
      const Due& d = due[i];
      const uint8_t key = d.point.data1 & 0x7F;
      if (d.point.status == 0x90) {
        // The same key again before its note-off: the note-off now, first.
        if (offAt_[key] != kNone) out[n++] = Off(key, std::min(offAt_[key], d.frame));
        offAt_[key] = d.frame + gate;
        offChannel_[key] = channel;
      }
      out[n++] = DrumMessage{d.frame, static_cast<uint8_t>(d.point.status == 0xC0 ? 2 : 3),
                             {static_cast<uint8_t>(d.point.status | channel), key, d.point.data2}};
    }
    for (uint8_t key = 0; key < 128; ++key)
      if (offAt_[key] < end) out[n++] = Off(key, std::max(offAt_[key], first));
    // In order of frames; at one frame note-offs first.
    auto before = [](const DrumMessage& a, const DrumMessage& b) {
      return a.frame < b.frame || (a.frame == b.frame && IsOff(a) && !IsOff(b));
    };
    for (uint32_t i = 1; i < n; ++i)
      for (uint32_t j = i; j > 0 && before(out[j], out[j - 1]); --j) std::swap(out[j - 1], out[j]);
    return n;
  }

  // Consumer: the output frame of the next message known; false when none.
  template <typename Place>
  bool Next(Place&& place, uint64_t* next) {
    Drain();
    bool any = false;
    for (uint32_t i = 0; i < pendingCount_; ++i) {
      uint64_t frame = 0;
      if (place(pending_[i], &frame) != Placement::Heard) continue;
      if (!any || frame < *next) *next = frame;
      any = true;
    }
    for (uint64_t at : offAt_) {
      if (at == kNone) continue;
      if (!any || at < *next) *next = at;
      any = true;
    }
    return any;
  }

  // Consumer: the note-off of every note held, at `frame`; with `dropQueued`
  // nothing queued stays either.
  uint32_t Release(uint64_t frame, DrumMessage* out, bool dropQueued) {
    if (dropQueued) Drop();
    uint32_t n = 0;
    for (uint8_t key = 0; key < 128; ++key)
      if (offAt_[key] != kNone) out[n++] = Off(key, frame);
    return n;
  }

  // Consumer, or with no mixer running: nothing queued, nothing held.
  void Forget() {
    Drop();
    offAt_.fill(kNone);
  }

 private:
  static constexpr uint64_t kNone = UINT64_MAX;

  static bool IsOff(const DrumMessage& m) { return (m.bytes[0] & 0xF0) == 0x80; }

  DrumMessage Off(uint8_t key, uint64_t frame) {
    offAt_[key] = kNone;
    return DrumMessage{frame, 3, {static_cast<uint8_t>(0x80 | offChannel_[key]), key, 0}};
  }

  // What the mixer queued, into the consumer's own list.
  void Drain() {
    DrumPoint p;
    while (pendingCount_ < pending_.size() && queue_.Pop(&p)) pending_[pendingCount_++] = p;
  }

  void Drop() {
    DrumPoint p;
    while (queue_.Pop(&p)) {
    }
    pendingCount_ = 0;
  }

  SpscQueue<DrumPoint> queue_;
  std::array<DrumPoint, 1024> pending_{};
  uint32_t pendingCount_ = 0;
  std::array<uint64_t, 128> offAt_{};  // output frame of each key's note-off; kNone when not held
  std::array<uint8_t, 128> offChannel_{};
};

// Mixing thread: a drum message of a kDrumsOut stream, for every consumer
// switched on.
void PushDrumPoint(const DrumPoint& p);
// Whether anyone takes the drums now: the mixer then renders a little past
// each piece, so that every note of the piece is final. Any thread.
bool DrumsWanted();

// Device thread, once the sound of output frames [first, first + frames)
// has been read: the drum messages that fall in them, in order, at most
// kDrumsTakeMax. Lock-free, no allocation.
uint32_t TakeDeviceDrums(uint64_t first, uint32_t frames, DrumMessage* out);
// Control side, with no mixing thread running: the device's queue starts
// empty.
void ResetDeviceDrums();

}  // namespace ritmello::audio::detail
