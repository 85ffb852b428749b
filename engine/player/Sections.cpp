// SPDX-License-Identifier: GPL-3.0-or-later
// Section changes at beat and pattern boundaries, the drum part filter, the
// click and the kit program. Mixing thread unless noted.

#include "engine/audio/AudioLayer.h"
#include "engine/player/BeatMarks.h"
#include "engine/player/DrumParts.h"
#include "engine/player/LibraryLink.h"
#include "engine/player/PlayerCallbacks.h"
#include "engine/player/PlayerState.h"
#include "engine/player/StyleLoad.h"

namespace ritmello::engine {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

PlayerStateRecord& S() { return PlayerState; }

// Clears a request flag and reports whether it was set.
bool Take(std::atomic<bool>& flag) { return flag.exchange(false, std::memory_order_relaxed); }

void SendNote(uint32_t stream, uint32_t channel, uint32_t key) {
  audio::StreamEvent(stream, channel, audio::EventType::Note, key + 256 * kMetronomeVelocity);
}

// A metronome note: on the monitor's click channel always (in-ear monitors
// count every beat), on the click channel while the click is switched on.
// The monitor's click on every beat; the main output's while the click is
// on and the main output carries it (a click it does not carry would still
// ring in the drums' reverb).
void SendClick(uint32_t stream, uint32_t key) {
  SendNote(stream, audio::kMonitorClickChannel, key);
  if (S().ClickOn.load(kRelaxed) && (audio::OutputMainParts() & audio::kPartClick))
    SendNote(stream, audio::kClickChannel, key);
}

int32_t Main() { return S().MainSection.load(kRelaxed); }

// The change of style at a beat boundary: the loop goes off and the new
// style loads where this pattern ends.
bool TakeStyleChange(uint32_t stream) {
  if (!Take(S().StyleChangeRequest)) return false;
  audio::ChannelFlags(stream, 0, audio::kLoop);
  S().StyleChangePending.store(true, kRelaxed);
  S().RewindOnStart.store(true, kRelaxed);
  return true;
}

}  // namespace

void SelectSection(int32_t n) {
  if (n != -1) {
    for (int32_t i = 0; i < 10; ++i) S().ChannelOn[i].store(i == n, kRelaxed);
  }
  S().ChannelOn[10].store(S().PercOn.load(kRelaxed), kRelaxed);
}

void ApplyEffectLevel(uint32_t stream) {
  const int32_t mode = EffectsMode();
  if (mode < 0 || mode > 2) return;
  const uint32_t send = mode == 2 ? 45 : 0;
  for (uint32_t ch = 0; ch < 16; ++ch) audio::StreamEvent(stream, ch, audio::EventType::Reverb, send);
}

// When several requests meet here, the last applicable step decides the
// channel: END over INTRO over the return to main over FILL.
void OnPatternStartMix(uint32_t, uint32_t stream, uint32_t, void*) {
  // The first tick of a style chosen while playing: it is the current style
  // from this frame on.
  if (stream != S().StreamHandle.load(kRelaxed)) AdoptNextStream(stream, GuiRoute::Queued);
  // A one-beat pattern has no beat sync: its pattern start is its only beat
  // boundary, and also the end of the pattern before. The new style starts
  // here: a jump to the end tick ends this stream at this very frame.
  if (S().PatternBeats.load(kRelaxed) == 1 && TakeStyleChange(stream)) {
    audio::ChannelSetPosition(stream, 0xFFFFFFFFu, audio::PosMode::Tick);
    return;
  }
  MarkStyleBeat(stream, 1);
  ApplyEffectLevel(stream);
  SelectSection(Main());
  if (Take(S().FillReturn)) {
    SelectSection(Main());
    return;  // any other request waits for the next pattern start
  }
  if (Take(S().FillRequest)) {
    S().FillReturn.store(true, kRelaxed);
    SelectSection(kFillChannel);
  }
  // An intro asked for twice plays again before the return.
  if (S().ReturnToMain.load(kRelaxed) && Take(S().IntroAgain)) {
    SelectSection(kIntroChannel);
  } else if (Take(S().ReturnToMain)) {
    SelectSection(Main());
  }
  if (Take(S().PercChange)) SelectSection(-1);
  if (Take(S().IntroRequest)) {
    S().ReturnToMain.store(true, kRelaxed);
    SelectSection(kIntroChannel);
  }
  if (Take(S().EndRequest)) {
    audio::ChannelFlags(stream, 0, audio::kLoop);
    SelectSection(kEndChannel);
  }
}

void OnFirstTickMix(uint32_t, uint32_t stream, uint32_t, void*) { SendClick(stream, kAccentKey); }

void OnBeatMix(uint32_t, uint32_t stream, uint32_t, void* user) {
  // k: the beat that ends here (see PlayerCallbacks.h).
  const auto k = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(user));
  const uint32_t beats = S().PatternBeats.load(kRelaxed);
  const auto half = static_cast<uint32_t>(S().HalfPatternBeat.load(kRelaxed));
  MarkStyleBeat(stream, static_cast<int32_t>(half > 0 && k + 1 > half ? k + 1 - half : k + 1));
  if (!S().TwoBarPattern.load(kRelaxed) || k != beats / 2) SendClick(stream, kClickKey);
  if (TakeStyleChange(stream)) return;  // a fill asked for this beat waits for the next one
  if (Take(S().FillRequest)) {
    if (2 * k < beats) S().FillReturn.store(true, kRelaxed);
    SelectSection(kFillChannel);
  }
}

void OnHalfPatternMix(uint32_t, uint32_t stream, uint32_t, void*) {
  SendClick(stream, kAccentKey);
  if (Take(S().FillReturn)) {
    SelectSection(Main());
    // The pattern starts again from its first bar.
    audio::ChannelSetPosition(stream, 0, audio::PosMode::Tick);
  }
}

void OnMidiEventMix(uint32_t, uint32_t stream, uint32_t data, void*) {
  const uint32_t param = data & 0xFFFFu;
  const uint32_t channel = (data >> 16) & 0xFFu;
  const uint32_t type = data >> 24;
  if (type == static_cast<uint32_t>(audio::EventType::Note)) {
    if (channel > 10 || !S().ChannelOn[channel].load(kRelaxed)) return;
    const uint32_t key = param & 0x7Fu;
    if (S().PartMuted[kKeyGroup[key]].load(kRelaxed)) return;
    audio::StreamEvent(stream, kDrumChannel, audio::EventType::Note, param);
  } else if (type == static_cast<uint32_t>(audio::EventType::Program) && channel == 0) {
    audio::StreamEvent(stream, kDrumChannel, audio::EventType::Program, param);
    S().KitProgram.store(static_cast<int32_t>(param & 0x7Fu), kRelaxed);
  }
}

}  // namespace ritmello::engine
