// SPDX-License-Identifier: GPL-3.0-or-later
// Starting and stopping, the beat counters heard, and the change of style at
// the end of a pattern.

#include "engine/audio/AudioLayer.h"
#include "engine/audio/Transport.h"
#include "engine/player/BeatMarks.h"
#include "engine/player/CountIn.h"
#include "engine/player/DrumParts.h"
#include "engine/player/LibraryLink.h"
#include "engine/player/Heard.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerCallbacks.h"
#include "engine/player/StyleLoad.h"

namespace ritmello::engine {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

PlayerStateRecord& S() { return PlayerState; }

}  // namespace

void StartStyle() {
  uint32_t stream = S().StreamHandle.load(kRelaxed);
  // END has been heard and its last notes still ring: a fresh stream of the
  // same style starts now, and the old one rings out underneath.
  uint32_t tail = 0;
  if (stream != 0 && audio::ChannelIsActive(stream) != 0 && audio::ChannelEndHeard(stream)) {
    const uint32_t fresh = ReopenLoadedStyle();
    if (fresh != 0) {
      tail = stream;
      stream = fresh;
      S().StreamHandle.store(fresh, kRelaxed);
      SetTempo(S().Bpm.load(kRelaxed));
    }
  }
  if (S().RewindOnStart.load(kRelaxed) && stream != 0 && tail == 0) {
    audio::ChannelSetPosition(stream, 0, audio::PosMode::Tick);
  }
  // A song that starts with its intro: once, or twice for a short one.
  const int32_t introPlays = S().StartIntroPlays.load(kRelaxed);
  const int32_t cell = S().LoadedCell.load(kRelaxed);
  if (introPlays > 0 && cell >= 0 && !CatalogueEntry(cell / 64, cell % 64).isMetronome) {
    S().IntroRequest.store(true, kRelaxed);
    S().EndRequest.store(false, kRelaxed);
    S().IntroAgain.store(introPlays == 2, kRelaxed);
  }
  SelectSection(S().MainSection.load(kRelaxed));
  S().RewindOnStart.store(false, kRelaxed);
  if (stream == 0) return;
  audio::ChannelFlags(stream, audio::kLoop, audio::kLoop);
  S().MixLevel.store(S().FadeDirection.load(kRelaxed) > 0 ? 0 : 100, kRelaxed);
  audio::StreamEvent(stream, kDrumChannel, audio::EventType::MixLevel,
                     static_cast<uint32_t>(S().MixLevel.load(kRelaxed)));
  // The bars count from here, and a transport we are master of rolls.
  RestartBarCount();
  audio::TransportRoll(true);
  const uint32_t countIn = MakeCountIn();  // 0 without a count-in
  const uint32_t first = countIn != 0 ? countIn : stream;
  if (tail != 0) {
    audio::ChannelChain(tail, first, true);  // its end is past: starts at once
  } else {
    audio::ChannelPlay(first, false);
  }
  if (countIn != 0) FollowCountIn(countIn, stream);
}

void EscapeStop() {
  audio::TransportRoll(false);
  CancelCountIn();
  S().IntroAgain.store(false, kRelaxed);
  ClearHeard();
  // Stops the stream, a style waiting to start after it and the tail of the
  // style before it, whichever the mixer has got to. The mixer may have made
  // the style that followed the current one meanwhile (it starts at the
  // pattern's end): that one is stopped too.
  uint32_t stopped = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t stream = S().StreamHandle.load(kRelaxed);
    if (stream == 0 || stream == stopped) break;
    audio::ChannelStop(stream);
    stopped = stream;
    // A style chosen while playing is the current one from now on.
    AdoptWaitingChange();
  }
  if (stopped == 0) return;
  audio::ChannelSetPosition(S().StreamHandle.load(kRelaxed), 0, audio::PosMode::Byte);
}

void StopStyle() {
  EscapeStop();
  S().FadeDirection.store(0.0f, kRelaxed);
}

namespace {

// One bar heard, one step: where a fill's return restarts the pattern at
// its middle, the middle and the new pattern start are one bar start.
void AccelerandoStepOnce(uint32_t stream) {
  const uint64_t frame = audio::ChannelGetPosition(stream, audio::PosMode::SyncFrame);
  if (S().AccStepStream.load(kRelaxed) == stream && S().AccStepFrame.load(kRelaxed) == frame) return;
  S().AccStepStream.store(stream, kRelaxed);
  S().AccStepFrame.store(frame, kRelaxed);
  AccelerandoStep();
}

}  // namespace

void OnPatternStartPlay(uint32_t, uint32_t stream, uint32_t, void*) {
  S().BarBeat.store(1, kRelaxed);
  S().BeatCount.store(1, kRelaxed);
  PublishHeardBeat(1, 1);
  S().BeatFlash.store(true, kRelaxed);
  AccelerandoStepOnce(stream);
}

// The counters follow the sync's own beat, so a missed or repeated sync (a
// jump back to the first bar) cannot leave them off by one.
void OnBeatPlay(uint32_t, uint32_t, uint32_t, void* user) {
  const auto k = static_cast<int32_t>(reinterpret_cast<uintptr_t>(user));
  const auto half = static_cast<int32_t>(S().HalfPatternBeat.load(kRelaxed));
  const int32_t barBeat = half > 0 && k + 1 > half ? k + 1 - half : k + 1;
  S().BeatCount.store(k + 1, kRelaxed);
  S().BarBeat.store(barBeat, kRelaxed);
  PublishHeardBeat(k + 1, barBeat);
  S().BeatFlash.store(true, kRelaxed);
}

void OnHalfPatternPlay(uint32_t, uint32_t stream, uint32_t, void*) {
  AccelerandoStepOnce(stream);
  S().BarBeat.store(1, kRelaxed);
}

// The change of style no longer waits for this moment: the mixer starts the
// new stream at the exact end frame (see ScheduleStyleChange).
void OnPatternEndPlay(uint32_t, uint32_t, uint32_t, void*) {}

}  // namespace ritmello::engine
