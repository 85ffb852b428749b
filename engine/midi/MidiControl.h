// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// From received messages to presses of performance controls: what counts as
// a press (a note-on, a controller rising to 64 or above, a program change),
// the mapping, MIDI learn, and a guard against repeats.
//
// GUI thread only.

#include <array>
#include <cstdint>
#include <optional>

#include "engine/midi/MidiMap.h"
#include "engine/midi/MidiParser.h"

namespace ritmello::midi {

// A control that was pressed again within this time is not played again. A
// bouncing switch, a device seen through both ALSA and JACK, or a flood
// cannot start and stop the style in a burst; the quickest deliberate use,
// tapping at 240 beats a minute, is 250 ms apart.
inline constexpr uint64_t kRepeatGuardNs = 80'000'000;

struct MidiOutcome {
  enum class Kind { None, Play, Learned };
  Kind kind = Kind::None;
  MidiAction action = MidiAction::Count;
  // Learned: the control that had the same message and lost it.
  std::optional<MidiAction> displaced;
};

// The press a message makes, with its channel; none for releases, note-offs,
// a controller that stays on the same side of 64, and every other message.
class PressDetector {
 public:
  std::optional<MidiTrigger> Feed(const MidiMessage& m);

 private:
  // Controllers start "up" (below 64): the first value at or above 64 is a press.
  std::array<std::array<bool, 128>, 16> controlHigh_{};
};

class MidiControl {
 public:
  MidiMap& Map() { return map_; }
  const MidiMap& Map() const { return map_; }

  // The next press binds action instead of playing. anyChannel: the binding
  // answers on every channel, else only on the channel of the press.
  void StartLearn(MidiAction action, bool anyChannel);
  void CancelLearn() { learning_.reset(); }
  std::optional<MidiAction> Learning() const { return learning_; }

  // One received message; nanos is its arrival on a monotonic clock.
  MidiOutcome Handle(const MidiMessage& m, uint64_t nanos);

 private:
  MidiMap map_;
  PressDetector presses_;
  std::optional<MidiAction> learning_;
  bool learnAnyChannel_ = true;
  std::array<uint64_t, kActionCount> lastPlayed_{};
  std::array<bool, kActionCount> played_{};
};

}  // namespace ritmello::midi
