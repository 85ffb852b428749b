// SPDX-License-Identifier: GPL-3.0-or-later
// The section controls: they set requests that the callbacks take at the
// next beat or pattern boundary. GUI thread.

#include "engine/player/Player.h"
#include "engine/player/PlayerCallbacks.h"

namespace ritmello::engine {

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

PlayerStateRecord& S() { return PlayerState; }

bool Stopped() { return StreamActivity() == 0; }

// While stopped INTRO and END arm and disarm; while playing they only arm.
void ToggleArmed(std::atomic<bool>& request, std::atomic<bool>& other) {
  const bool stopped = Stopped();
  request.store(!(request.load(kRelaxed) && stopped), kRelaxed);
  if (stopped) {
    other.store(false, kRelaxed);
    S().FillRequest.store(false, kRelaxed);
  }
}

}  // namespace

void PressIntro() { ToggleArmed(S().IntroRequest, S().EndRequest); }
void PressEnd() { ToggleArmed(S().EndRequest, S().IntroRequest); }

void PressStdVar() {
  S().IntroAgain.store(false, kRelaxed);
  S().MainSection.store(S().MainSection.load(kRelaxed) != 0 ? 0 : 1, kRelaxed);
  S().ReturnToMain.store(true, kRelaxed);
  S().FillRequest.store(false, kRelaxed);
}

void PressFill(int32_t mainSection) {
  // The fill channel joins the playing section until the next beat boundary.
  S().ChannelOn[8].store(true, kRelaxed);
  S().FillRequest.store(true, kRelaxed);
  S().ReturnToMain.store(false, kRelaxed);
  S().IntroAgain.store(false, kRelaxed);
  S().MainSection.store(mainSection, kRelaxed);
  if (Stopped()) {
    S().IntroRequest.store(false, kRelaxed);
    S().EndRequest.store(false, kRelaxed);
  }
}

void PressPercs() {
  S().PercChange.store(true, kRelaxed);
  S().PercOn.store(!S().PercOn.load(kRelaxed), kRelaxed);
}

void ApplyMetronomeSections(bool isMetronome) {
  if (!isMetronome) return;
  S().MainSection.store(0, kRelaxed);
  S().ReturnToMain.store(true, kRelaxed);
  S().IntroRequest.store(false, kRelaxed);
  S().IntroAgain.store(false, kRelaxed);
  S().FillRequest.store(false, kRelaxed);
  S().EndRequest.store(false, kRelaxed);
  S().PercOn.store(false, kRelaxed);
}

}  // namespace ritmello::engine
