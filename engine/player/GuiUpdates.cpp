// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/player/GuiUpdates.h"

#include "engine/player/Player.h"
#include "engine/audio/SpscQueue.h"

namespace ritmello::engine {

namespace {

PlayerWindow* g_window = nullptr;
audio::SpscQueue<GuiUpdate> g_queue(16);

void Show(const GuiUpdate& u) {
  // With no window set, updates are dropped, both direct ones and those drained from the queue.
  if (g_window == nullptr) return;
  g_window->ShowStyleName(u.family, u.index, u.userBank, u.userSlot);
  // Only a load through a user-bank slot (bank 0..3) asks for an extra file.
  if (u.userBank >= 0) g_window->RequestExtraFile(u.userBank, u.userSlot);
  g_window->MetronomeConfig(u.isMetronome);
}

}  // namespace

void SetPlayerWindow(PlayerWindow* window) { g_window = window; }

void DeliverGuiUpdate(const GuiUpdate& update, GuiRoute route) {
  if (route == GuiRoute::Direct) {
    Show(update);
  } else {
    // The queue holds 16 updates; a push to a full queue drops the update.
    g_queue.Push(update);
  }
}

void DrainGuiUpdates() {
  GuiUpdate update;
  while (g_queue.Pop(&update)) Show(update);
}

}  // namespace ritmello::engine
