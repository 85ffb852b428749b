// Starting and stopping, the beat counters heard, and the change of style at
// the end of a pattern.

#include "engine/audio/AudioLayer.h"
#include "engine/player/DrumParts.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerCallbacks.h"
#include "engine/player/StyleLoad.h"

namespace ritmello::engine {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

PlayerStateRecord& S() { return PlayerState; }

}  // namespace

void StartStyle() {
  const uint32_t stream = S().StreamHandle.load(kRelaxed);
  if (S().RewindOnStart.load(kRelaxed) && stream != 0) {
    audio::ChannelSetPosition(stream, 0, audio::PosMode::Tick);
  }
  SelectSection(S().MainSection.load(kRelaxed));
  S().RewindOnStart.store(false, kRelaxed);
  if (stream == 0) return;
  audio::ChannelFlags(stream, audio::kLoop, audio::kLoop);
  S().MixLevel.store(S().FadeDirection.load(kRelaxed) > 0 ? 0 : 100, kRelaxed);
  audio::StreamEvent(stream, kDrumChannel, audio::EventType::MixLevel,
                     static_cast<uint32_t>(S().MixLevel.load(kRelaxed)));
  audio::ChannelPlay(stream, false);
}

void EscapeStop() {
  const uint32_t stream = S().StreamHandle.load(kRelaxed);
  if (stream == 0) return;
  audio::ChannelStop(stream);
  audio::ChannelSetPosition(stream, 0, audio::PosMode::Byte);
}

void StopStyle() {
  EscapeStop();
  S().FadeDirection.store(0.0f, kRelaxed);
}

void OnPatternStartPlay(uint32_t, uint32_t, uint32_t, void*) {
  S().BarBeat.store(1, kRelaxed);
  S().BeatCount.store(1, kRelaxed);
  S().BeatFlash.store(true, kRelaxed);
  AccelerandoStep();
}

// The counters follow the sync's own beat, so a missed or repeated sync (a
// jump back to the first bar) cannot leave them off by one.
void OnBeatPlay(uint32_t, uint32_t, uint32_t, void* user) {
  const auto k = static_cast<int32_t>(reinterpret_cast<uintptr_t>(user));
  const auto half = static_cast<int32_t>(S().HalfPatternBeat.load(kRelaxed));
  S().BeatCount.store(k + 1, kRelaxed);
  S().BarBeat.store(half > 0 && k + 1 > half ? k + 1 - half : k + 1, kRelaxed);
  S().BeatFlash.store(true, kRelaxed);
}

void OnHalfPatternPlay(uint32_t, uint32_t, uint32_t, void*) {
  AccelerandoStep();
  S().BarBeat.store(1, kRelaxed);
}

void OnPatternEndPlay(uint32_t, uint32_t, uint32_t, void*) {
  if (!S().StyleChangePending.exchange(false, kRelaxed)) return;
  const uint32_t old = S().StreamHandle.load(kRelaxed);
  if (old != 0) audio::ChannelStop(old);
  LoadCurrentStyle(GuiRoute::Queued);
  const uint32_t stream = S().StreamHandle.load(kRelaxed);
  if (stream != 0) audio::ChannelPlay(stream, false);
}

}  // namespace ritmello::engine
