// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The player as a fresh program has it, for tests that drive the player
// (defined in PlayerHarness.cpp).

#include <cstdint>

namespace ritmello::testing {

// State, catalogue, options and bank selection reset, kit names filled,
// `millis` as the player's millisecond clock, no window, nothing queued for
// one. Before each test that drives the player.
void ResetPlayerForTest(uint32_t (*millis)());

}  // namespace ritmello::testing
