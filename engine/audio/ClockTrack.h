// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// MIDI clock points of one stream: 24 per quarter note, placed on the
// stream's exact timeline. Clock n lies at tick n * division / 24 of the
// run, a fraction whenever the division is not a multiple of 24; its frame is
// computed from the tempo segment it falls in (Timeline::ExactOfFraction), so
// no clock carries the rounding of the one before and nothing drifts. The
// sequencer asks for the clocks up to each point before that point may
// change the tempo or jump, and for the rest of a block at its end.
//
// Plain data, no lock, no allocation: owned by the thread that owns the
// stream's sequencer (the mixing thread while it plays).

#include <cstdint>

#include "engine/audio/Timeline.h"

namespace ritmello::audio {

class ClockTrack {
 public:
  // A run from `tick` on: the clocks of the quarter-note grid at or after it.
  void Begin(uint16_t division, uint32_t tick) {
    div_ = division ? division : 1;
    offset_ = 0;
    next_ = (int64_t{24} * tick + div_ - 1) / div_;
  }

  // Song position of `tick` in sixteenth notes (MIDI Song Position Pointer).
  static uint32_t SixteenthsAt(uint16_t division, uint32_t tick) {
    return division ? static_cast<uint32_t>(uint64_t{4} * tick / division) : 0;
  }

  // Every clock at or before `tick` (inclusive: a clock on a tempo change
  // has the same frame under both tempos). emit(frame) gets the nearest
  // whole timeline frame.
  template <typename Emit>
  void Through(const Timeline& tl, uint32_t tick, Emit&& emit) {
    while (Pos24() <= int64_t{24} * tick) EmitNext(tl, emit);
  }
  // Every clock strictly before `tick`.
  template <typename Emit>
  void Before(const Timeline& tl, uint32_t tick, Emit&& emit) {
    while (Pos24() < int64_t{24} * tick) EmitNext(tl, emit);
  }
  // Every clock whose exact frame lies before `limit` (exact units of tl).
  template <typename Emit>
  void BeforeFrame(const Timeline& tl, Exact limit, Emit&& emit) {
    while (tl.ExactOfFraction(Pos24(), 24) < limit * 24) EmitNext(tl, emit);
  }

  // The sequencer moved from `from` to `to` without time passing (a loop or
  // a jump): the clock grid goes on from where it was.
  void Jump(uint32_t from, uint32_t to) { offset_ += int64_t{24} * (int64_t{from} - int64_t{to}); }

  // Index of the next clock of the run.
  int64_t Next() const { return next_; }

 private:
  // The next clock's place in 24ths of a tick of the current timeline.
  int64_t Pos24() const { return next_ * div_ - offset_; }

  template <typename Emit>
  void EmitNext(const Timeline& tl, Emit& emit) {
    emit(Timeline::RoundFrame(tl.ExactOfFraction(Pos24(), 24), tl.Den() * 24));
    ++next_;
  }

  int64_t div_ = 1;
  int64_t offset_ = 0;  // 24ths of a tick: run position minus timeline position
  int64_t next_ = 0;
};

}  // namespace ritmello::audio
