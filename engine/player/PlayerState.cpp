#include "engine/player/PlayerState.h"

namespace ritmello::engine {

PlayerStateRecord PlayerState;

namespace {

template <typename T, typename V>
void Store(std::atomic<T>& field, V value) {
  field.store(static_cast<T>(value), std::memory_order_relaxed);
}

template <typename T, size_t N, typename V>
void StoreAll(std::array<std::atomic<T>, N>& fields, V value) {
  for (auto& f : fields) Store(f, value);
}

}  // namespace

void ResetPlayerState() {
  PlayerStateRecord& s = PlayerState;
  Store(s.StreamHandle, 0);
  Store(s.FontHandle, 0);
  StoreAll(s.SyncHandles, 0);
  Store(s.SyncCount, 0);
  Store(s.CurBank, 0);
  Store(s.CurStyle, 0);
  Store(s.LoadedCell, -1);
  Store(s.StyleFamily, 0);
  Store(s.TicksPerBeat, 0);
  Store(s.PatternBeats, 0);
  Store(s.PatternTimeSigNum, 0);
  Store(s.PatternTimeSigDen, 0);
  Store(s.TwoBarPattern, false);
  Store(s.HalfPatternBeat, 0);
  Store(s.BeatCount, 0);
  Store(s.BarBeat, 0);
  Store(s.BeatFlash, false);
  StoreAll(s.ChannelOn, false);
  Store(s.MainSection, 0);
  Store(s.FillRequest, false);
  Store(s.FillReturn, false);
  Store(s.ReturnToMain, false);
  Store(s.IntroRequest, false);
  Store(s.EndRequest, false);
  Store(s.PercChange, false);
  Store(s.PercOn, false);
  Store(s.StyleChangeRequest, false);
  Store(s.StyleChangePending, false);
  Store(s.RewindOnStart, false);
  Store(s.ClickOn, false);
  Store(s.HoldDrumParts, false);
  StoreAll(s.PartMuted, false);
  Store(s.KitProgram, -1);
  Store(s.MixLevel, 100);
  Store(s.FadeStep, 1);
  Store(s.Bpm, 0);
  Store(s.TempoLock, false);
  Store(s.AccDirection, 0.0f);
  Store(s.AccBarCount, 0);
  Store(s.FadeDirection, 0.0f);
  Store(s.TempoUpHeld, false);
  Store(s.TempoDownHeld, false);
  Store(s.TapCount, 0);
  StoreAll(s.TapTimes, 0);
  Store(s.PendingUserBank, -1);
  Store(s.PendingUserSlot, -1);
  Store(s.PendingSlotTempo, 0);
  StoreAll(s.PendingSlotMuted, false);
}

std::string PatternTimeSigText() {
  const uint32_t num = PlayerState.PatternTimeSigNum.load(std::memory_order_relaxed);
  const uint32_t den = PlayerState.PatternTimeSigDen.load(std::memory_order_relaxed);
  if (num == 0 && den == 0) return {};
  return std::to_string(num) + "/" + std::to_string(den) + " ";
}

}  // namespace ritmello::engine
