// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window hands to the style browser. Written on the GUI thread;
// style loading reads SelectedBank and SelectedUserSlot on the notification
// thread as well.

#include <atomic>
#include <cstdint>

namespace ritmello::library {

// 0..11 a catalogue family, 255..258 a user bank.
extern std::atomic<int32_t> SelectedBank;      // initially 0
// The user bank slot the current style came from, -1 for a family.
extern std::atomic<int32_t> SelectedUserSlot;  // initially -1
// The browser's page, 1-based, 8 styles a page.
extern std::atomic<uint8_t> BrowserPage;       // initially 1
// The next user slot chosen in the browser receives the current style.
extern std::atomic<bool> BrowserSaveMode;      // initially false

// The browser page that shows style index (index / 8 + 1).
constexpr uint8_t PageOfIndex(int index) {
  return static_cast<uint8_t>(index / 8 + 1);
}

}  // namespace ritmello::library
