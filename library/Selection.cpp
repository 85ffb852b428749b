// SPDX-License-Identifier: GPL-3.0-or-later
#include "library/Selection.h"

namespace ritmello::library {

// At start the first family is selected, with no user slot, on the first browser page, and save
// mode off.
std::atomic<int32_t> SelectedBank{0};
std::atomic<int32_t> SelectedUserSlot{-1};
std::atomic<uint8_t> BrowserPage{1};
std::atomic<bool> BrowserSaveMode{false};

}  // namespace ritmello::library
