// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The clock consumer's sleep: it blocks while the mixer has queued nothing,
// instead of looking every millisecond.

namespace ritmello::audio {

// Waits up to timeoutMs until the mixer has queued a clock point, or returns
// at once when one waits already (queued or taken but not yet popped).
// True when one waits. The consumer thread of ClockPeek only.
bool ClockWaitForPoint(int timeoutMs);

}  // namespace ritmello::audio
