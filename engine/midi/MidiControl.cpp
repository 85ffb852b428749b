// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/midi/MidiControl.h"

namespace ritmello::midi {

// A note-on with velocity above 0 triggers and a program change always does. A controller triggers
// only when its value crosses from below 64 to 64 or more: the values 0, 70, 100, 30, 90 trigger
// at 70 and at 90.
std::optional<MidiTrigger> PressDetector::Feed(const MidiMessage& m) {
  const auto channel = static_cast<int8_t>(m.Channel());
  switch (m.Type()) {
    case 0x90:
      if (m.data2 == 0) return std::nullopt;  // note-on at velocity 0 is a release
      return MidiTrigger{TriggerKind::Note, channel, m.data1};
    case 0xB0: {
      // The high/low state is kept per channel and controller number, with the number masked to
      // 0..127.
      bool& high = controlHigh_[m.Channel()][m.data1 & 0x7F];
      const bool was = high;
      high = m.data2 >= 64;
      if (!high || was) return std::nullopt;
      return MidiTrigger{TriggerKind::Control, channel, m.data1};
    }
    case 0xC0:
      return MidiTrigger{TriggerKind::Program, channel, m.data1};
    default:
      return std::nullopt;
  }
}

void MidiControl::StartLearn(MidiAction action, bool anyChannel) {
  learning_ = action;
  learnAnyChannel_ = anyChannel;
}

MidiOutcome MidiControl::Handle(const MidiMessage& m, uint64_t nanos) {
  const auto pressed = presses_.Feed(m);
  if (!pressed) return {};
  if (learning_) {
    MidiTrigger binding = *pressed;
    if (learnAnyChannel_) binding.channel = kAnyChannel;
    // Binds the press to the action being learned, on any channel if asked, and ends learning
    // after this one press.
    MidiOutcome out{MidiOutcome::Kind::Learned, *learning_, map_.Bind(*learning_, binding)};
    learning_.reset();
    // The learning press does not play its control right after.
    lastPlayed_[static_cast<int>(out.action)] = nanos;
    played_[static_cast<int>(out.action)] = true;
    return out;
  }
  const auto action = map_.ActionFor(*pressed);
  if (!action) return {};
  const int i = static_cast<int>(*action);
  // The same action is ignored again within kRepeatGuardNs of its last play. played_ keeps an
  // action that never played from being compared with an unset time.
  if (played_[i] && nanos < lastPlayed_[i] + kRepeatGuardNs) return {};
  played_[i] = true;
  lastPlayed_[i] = nanos;
  return {MidiOutcome::Kind::Play, *action, std::nullopt};
}

}  // namespace ritmello::midi
