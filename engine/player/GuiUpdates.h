// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Window updates of a style load. A load on the GUI thread reaches the
// window at once; a style change adopted on the mixing thread goes through a
// fixed-size single-producer queue that DrainGuiUpdates() empties.

#include <cstdint>

namespace ritmello::engine {

struct GuiUpdate {
  int32_t family = 0;
  int32_t index = 0;
  int32_t userBank = -1;  // 0..3 when a user-bank slot is current
  int32_t userSlot = -1;
  bool isMetronome = false;
};

enum class GuiRoute { Direct, Queued };

// Direct: GUI thread. Queued: mixing thread (drops the update when the
// queue is full, which takes many style loads without a drain).
void DeliverGuiUpdate(const GuiUpdate& update, GuiRoute route);

}  // namespace ritmello::engine
