// SPDX-License-Identifier: GPL-3.0-or-later
// Tempo, tap tempo, accelerando / ritardando and the fade.

#include <chrono>
#include <cmath>

#include "engine/audio/AudioLayer.h"
#include "engine/player/DrumParts.h"
#include "engine/player/LibraryLink.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerCallbacks.h"
#include "services/log/DiagnosticLog.h"

namespace ritmello::engine {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;
// The bounds for the tempo keys, held or pressed, and for accelerando and ritardando. A tempo set
// by a tap, a style or an accelerando step can lie outside them.
constexpr uint32_t kStepLowest = 40;
constexpr uint32_t kStepHighest = 300;
// A tapped tempo is clamped into this range after the rates are averaged.
constexpr double kTapLowest = 40;
constexpr double kTapHighest = 240;
// A series of taps that has seen no tap for longer than this is reset by the next control tick.
constexpr uint32_t kTapExpiryMs = 2000;

PlayerStateRecord& S() { return PlayerState; }

// The monotonic clock in milliseconds, cut to 32 bits. Unsigned differences of two readings stay
// right across the wrap, as long as the interval itself fits.
uint32_t SteadyMillis() {
  using namespace std::chrono;
  return static_cast<uint32_t>(
      duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// The clock that NowMillis reads. SetMillisClock replaces it, and a null argument restores
// SteadyMillis.
MillisClock g_clock = &SteadyMillis;

// With no stream (handle 0) the level stays in state only. StartStyle sends its own level when a
// stream starts.
void SendMixLevel() {
  const uint32_t stream = S().StreamHandle.load(kRelaxed);
  if (stream == 0) return;
  audio::StreamEvent(stream, kDrumChannel, audio::EventType::MixLevel,
                     static_cast<uint32_t>(S().MixLevel.load(kRelaxed)));
}

// Instantaneous rate of tap interval i (ending at tap i), in beats a minute.
double TapRate(uint32_t i) {
  // Needs i >= 1. Tap refuses a second tap in the same millisecond, so d is not 0 here. Example:
  // taps 500 ms apart give 60000 / 500 = 120.
  const uint32_t d = S().TapTimes[i].load(kRelaxed) - S().TapTimes[i - 1].load(kRelaxed);
  return 60000.0 / d;
}

// Runs on control ticks while the stream plays. A fade-in raises MixLevel by FadeStep until it
// passes 99, then pins it at 100 and ends the fade. Example: step 5 from 0 goes 5, 10 … 100, then
// stops. A fade-out lowers the level until it is exactly 0, then stops playback.
void FadeStep() {
  const float dir = S().FadeDirection.load(kRelaxed);
  const int32_t level = S().MixLevel.load(kRelaxed);
  const int32_t step = S().FadeStep.load(kRelaxed);
  if (dir > 0) {
    if (level > 99) {
      S().MixLevel.store(100, kRelaxed);
      S().FadeDirection.store(0.0f, kRelaxed);
    } else {
      S().MixLevel.store(level + step, kRelaxed);
    }
  } else if (dir < 0) {
    if (level == 0) {
      // EscapeStop leaves FadeDirection alone, so it is cleared here. At 0, the next StartStyle
      // opens at level 100.
      S().FadeDirection.store(0.0f, kRelaxed);
      EscapeStop();
    } else {
      S().MixLevel.store(level - step, kRelaxed);
    }
  } else {
    return;
  }
  SendMixLevel();
}

// Clears the direction once the tempo reaches a bound. The step itself is not clamped, so this
// only stops further steps and does not pull the tempo back.
void AccelerandoLimit() {
  const float dir = S().AccDirection.load(kRelaxed);
  const uint32_t bpm = S().Bpm.load(kRelaxed);
  if ((dir > 0 && bpm >= kStepHighest) || (dir < 0 && bpm <= kStepLowest)) {
    S().AccDirection.store(0.0f, kRelaxed);
  }
}

void TapExpiry() {
  // TapCount is the index of the last tap, so this slot holds its time.
  const uint32_t last = S().TapTimes[S().TapCount.load(kRelaxed)].load(kRelaxed);
  if (NowMillis() - last > kTapExpiryMs) S().TapCount.store(0, kRelaxed);
}

void ToggleDirection(float direction) {
  // From idle the bar count restarts at 0, so the first pattern start only counts and the first
  // step comes one bar later. Pressing either toggle while a direction is set turns it off rather
  // than switching it.
  if (StreamActivity() == 0) S().AccBarCount.store(0, kRelaxed);
  const float was = S().AccDirection.load(kRelaxed);
  S().AccDirection.store(was == 0.0f ? direction : 0.0f, kRelaxed);
}

// The first underrun of a run is logged; a run ends with a control tick
// that saw none.
void LogUnderruns() {
  const uint64_t total = audio::OutputUnderruns();
  // Stores the new total as seen, so each tick compares against the previous tick.
  const uint64_t seen = S().UnderrunsSeen.exchange(total, kRelaxed);
  if (total > seen) {
    if (!S().UnderrunRun.exchange(true, kRelaxed)) {
      LogUInt("Output underrun, count since the output opened", static_cast<uint32_t>(total));
    }
  } else {
    S().UnderrunRun.store(false, kRelaxed);
  }
}

}  // namespace

void SetMillisClock(MillisClock clock) { g_clock = clock ? clock : &SteadyMillis; }
uint32_t NowMillis() { return g_clock(); }

void SetTempo(uint32_t bpm) {
  // A bpm of 0 is ignored because it would divide by zero.
  if (bpm == 0) return;
  const uint32_t stream = S().StreamHandle.load(kRelaxed);
  if (stream != 0) {
    // The event takes microseconds per beat, e.g. 60000000 / 120 = 500000.
    audio::StreamEvent(stream, 0, audio::EventType::Tempo, 60000000u / bpm);
  }
  // Stored even with no stream, so a tempo chosen while stopped is kept.
  S().Bpm.store(bpm, kRelaxed);
}

// The file's own tempo is replaced at once by the player's.
void OnTempoEventMix(uint32_t, uint32_t stream, uint32_t, void*) {
  const uint32_t bpm = S().Bpm.load(kRelaxed);
  if (bpm == 0) return;
  audio::StreamEvent(stream, 0, audio::EventType::Tempo, 60000000u / bpm);
  S().Bpm.store(bpm, kRelaxed);
}

void ToggleTempoLock() { S().TempoLock.store(!S().TempoLock.load(kRelaxed), kRelaxed); }

void TempoStepUp() {
  const uint32_t bpm = S().Bpm.load(kRelaxed);
  // At 300 nothing happens. Below 40, for example after a tap at 40 followed by a slower tempo, a
  // step up still works.
  if (bpm < kStepHighest) SetTempo(bpm + 1);
}

void TempoStepDown() {
  const uint32_t bpm = S().Bpm.load(kRelaxed);
  if (bpm > kStepLowest) SetTempo(bpm - 1);
}

void TempoUpPress() {
  // Steps once at once; ControlTick repeats the step on each tick while the key is held.
  TempoStepUp();
  S().TempoUpHeld.store(true, kRelaxed);
}
void TempoUpRelease() { S().TempoUpHeld.store(false, kRelaxed); }

void TempoDownPress() {
  TempoStepDown();
  S().TempoDownHeld.store(true, kRelaxed);
}
void TempoDownRelease() { S().TempoDownHeld.store(false, kRelaxed); }

void Tap() {
  const uint32_t now = NowMillis();
  const uint32_t previous = S().TapCount.load(kRelaxed);
  // Two taps within one millisecond (a bounce) have no rate: the second one
  // is not a tap.
  if (previous != 0 && now == S().TapTimes[previous].load(kRelaxed)) return;
  uint32_t n = previous + 1;
  // When the index wraps to 0 the series starts over: the wrapping tap and the next two set no
  // tempo.
  if (n >= static_cast<uint32_t>(kTapSlots)) n = 0;
  S().TapCount.store(n, kRelaxed);
  S().TapTimes[n].store(now, kRelaxed);
  // A fresh series fills slot 1 first, so the third tap (n = 3) is the first with two intervals.
  if (n < 3) return;
  // The rates are averaged, not the intervals: up to the last four.
  const uint32_t count = n >= 5 ? 4 : n - 1;
  double sum = 0;
  for (uint32_t i = n - count + 1; i <= n; ++i) sum += TapRate(i);
  double bpm = std::trunc(sum / count);
  if (bpm > kTapHighest) bpm = kTapHighest;
  if (bpm < kTapLowest) bpm = kTapLowest;
  SetTempo(static_cast<uint32_t>(bpm));
}

void TempoReset() {
  const EntryInfo entry =
      CatalogueEntry(S().CurBank.load(kRelaxed), S().CurStyle.load(kRelaxed));
  // A style whose catalogue tempo is 0 or less keeps the current tempo.
  if (entry.tempo > 0) SetTempo(static_cast<uint32_t>(entry.tempo));
}

void ToggleAccelerando() { ToggleDirection(1.0f); }
void ToggleRitardando() { ToggleDirection(-1.0f); }

void ToggleFade() {
  // When idle this arms a fade-in, so StartStyle opens at 0 and FadeStep raises the level. When
  // playing it starts a fade-out. A second press cancels either, and other activity values change
  // nothing.
  const int32_t activity = StreamActivity();
  const float was = S().FadeDirection.load(kRelaxed);
  if (activity == 0) {
    S().FadeDirection.store(was == 0.0f ? 1.0f : 0.0f, kRelaxed);
  } else if (activity == 1) {
    S().FadeDirection.store(was == 0.0f ? -1.0f : 0.0f, kRelaxed);
  }
}

void AccelerandoStep() {
  const float dir = S().AccDirection.load(kRelaxed);
  if (dir == 0.0f) return;
  const int32_t count = S().AccBarCount.load(kRelaxed);
  // With AccEveryBars 1 and a count of 1, every call steps. From 0, the first call only counts.
  if (count < static_cast<int32_t>(AccEveryBars())) {
    S().AccBarCount.store(count + 1, kRelaxed);
    return;
  }
  const double next = S().Bpm.load(kRelaxed) + dir * static_cast<double>(AccStepBpm());
  const long rounded = std::lround(next);
  // A result of 0 or less becomes 1, because SetTempo would ignore 0.
  SetTempo(rounded > 0 ? static_cast<uint32_t>(rounded) : 1u);
  S().AccBarCount.store(1, kRelaxed);
}

void ControlTick() {
  // A held key moves the tempo one bpm per tick. If both keys are held, up wins.
  if (S().TempoUpHeld.load(kRelaxed) && S().Bpm.load(kRelaxed) < kStepHighest) {
    SetTempo(S().Bpm.load(kRelaxed) + 1);
  } else if (S().TempoDownHeld.load(kRelaxed) && S().Bpm.load(kRelaxed) > kStepLowest) {
    SetTempo(S().Bpm.load(kRelaxed) - 1);
  }
  if (StreamActivity() == 1) FadeStep();
  AccelerandoLimit();
  TapExpiry();
  LogUnderruns();
}

}  // namespace ritmello::engine
