// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/BeatMarks.h"

#include <atomic>

#include "engine/audio/AudioLayer.h"
#include "engine/audio/Transport.h"
#include "engine/player/CountIn.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"

namespace ritmello::engine {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

// Written by the mixing thread, reset by START before anything plays.
std::atomic<int32_t> gBar{0};
std::atomic<int64_t> gBeats{0};          // beats marked since START
std::atomic<int64_t> gBarFirstBeat{0};   // beats before the current bar
// The beat marked last: a jump to the pattern's start (a fill's return at
// the middle) runs the start's syncs at the very frame of the middle's,
// and that is one beat, not two.
std::atomic<uint32_t> gLastStream{0};
std::atomic<uint64_t> gLastFrame{~uint64_t{0}};

void MarkBeat(uint32_t stream, int32_t barBeat, int32_t beatsPerBar, int32_t beatType, uint32_t ticksPerBeat) {
  if (!audio::TransportMaster()) return;
  const uint64_t frame = audio::ChannelGetPosition(stream, audio::PosMode::SyncFrame);
  const bool again = gLastStream.load(kRelaxed) == stream && gLastFrame.load(kRelaxed) == frame;
  if (!again) {
    gLastStream.store(stream, kRelaxed);
    gLastFrame.store(frame, kRelaxed);
    if (barBeat == 1 || gBar.load(kRelaxed) == 0) {
      gBar.fetch_add(1, kRelaxed);
      gBarFirstBeat.store(gBeats.load(kRelaxed), kRelaxed);
    }
    gBeats.fetch_add(1, kRelaxed);
  }
  audio::BeatPlace place;
  place.bar = gBar.load(kRelaxed);
  place.beat = barBeat;
  place.beatsPerBar = beatsPerBar > 0 ? beatsPerBar : 4;
  place.beatType = beatType > 0 ? beatType : 4;
  place.ticksPerBeat = ticksPerBeat > 0 ? ticksPerBeat : 1;
  place.barStartTick = static_cast<double>(gBarFirstBeat.load(kRelaxed)) * place.ticksPerBeat;
  audio::TransportBeat(stream, place);
}

}  // namespace

void RestartBarCount() {
  gBar.store(0, kRelaxed);
  gBeats.store(0, kRelaxed);
  gBarFirstBeat.store(0, kRelaxed);
  gLastStream.store(0, kRelaxed);
  gLastFrame.store(~uint64_t{0}, kRelaxed);
}

void MarkStyleBeat(uint32_t stream, int32_t barBeat) {
  const PlayerStateRecord& s = PlayerState;
  const auto half = static_cast<int32_t>(s.HalfPatternBeat.load(kRelaxed));
  const auto beats = static_cast<int32_t>(s.PatternBeats.load(kRelaxed));
  MarkBeat(stream, barBeat, half > 0 ? half : beats, static_cast<int32_t>(s.PatternTimeSigDen.load(kRelaxed)),
           static_cast<uint32_t>(s.TicksPerBeat.load(kRelaxed)));
}

void MarkCountInBeat(uint32_t stream, int32_t barBeat, int32_t beatsPerBar, int32_t beatType) {
  MarkBeat(stream, barBeat, beatsPerBar, beatType, kCountInTicksPerBeat);
}

void FollowTransport(bool rolling) {
  const bool playing = StreamActivity() == 1;
  if (rolling && !playing) StartStyle();
  if (!rolling && playing) StopStyle();
}

}  // namespace ritmello::engine
