// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/PlayerState.h"

#include <memory>

#include "engine/player/Heard.h"

namespace ritmello::engine {

PlayerStateRecord PlayerState;

void ResetPlayerState() {
  // The record's own initial values are the only list of them: build it anew.
  std::destroy_at(&PlayerState);
  std::construct_at(&PlayerState);
  ClearHeard();
}

std::string PatternTimeSigText() {
  const uint32_t num = PlayerState.PatternTimeSigNum.load(std::memory_order_relaxed);
  const uint32_t den = PlayerState.PatternTimeSigDen.load(std::memory_order_relaxed);
  if (num == 0 && den == 0) return {};
  return std::to_string(num) + "/" + std::to_string(den) + " ";
}

}  // namespace ritmello::engine
