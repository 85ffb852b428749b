// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Which MIDI message plays which performance control: the controls a pedal
// can reach, the triggers (a note-on, a control change at or above 64, a
// program change; on one channel or any), the shipped defaults, and the
// mapping's place in the program settings (keys "midi.map.<control>").
//
// GUI thread only.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ritmello::library {
class ProgramSettings;
}

namespace ritmello::midi {

enum class MidiAction : uint8_t {
  Start,      // START / STOP
  Intro,
  StdVar,     // STANDARD / VARIATION toggle
  Standard,
  Variation,
  FillStd,
  FillVar,
  End,
  Percs,
  Tap,
  TempoUp,
  TempoDown,
  TempoLock,
  Acc,
  Rit,
  Fade,
  SetNext,    // next set-list entry
  SetPrev,
  StyleNext,  // next style of the current family
  StylePrev,
  ChartNext,  // the next page of the chart shown
  ChartPrev,
  Count
};
inline constexpr int kActionCount = static_cast<int>(MidiAction::Count);

// The settings key word ("fill-var") and the caption of the control
// ("FILL TO VAR").
std::string_view ActionKey(MidiAction action);
std::string_view ActionCaption(MidiAction action);

enum class TriggerKind : uint8_t { None, Note, Control, Program };

inline constexpr int8_t kAnyChannel = -1;

struct MidiTrigger {
  TriggerKind kind = TriggerKind::None;
  int8_t channel = kAnyChannel;  // 0..15, or kAnyChannel
  uint8_t number = 0;            // note, controller or program 0..127
  bool operator==(const MidiTrigger&) const = default;
  bool Bound() const { return kind != TriggerKind::None; }
};

// Whether a binding and a pressed message (channel 0..15) meet.
bool Matches(const MidiTrigger& binding, const MidiTrigger& pressed);
// Whether two bindings can meet the same message.
bool Overlap(const MidiTrigger& a, const MidiTrigger& b);

// Settings form: "note 36 any", "cc 102 ch 1", "pc 5 ch 16", "none"
// (channels counted from 1, as musicians and devices count them).
std::string TriggerToText(const MidiTrigger& trigger);
std::optional<MidiTrigger> TriggerFromText(std::string_view text);
// Screen form: "Note 36 (C2), any channel", "CC 102, channel 1", "-".
std::string DescribeTrigger(const MidiTrigger& trigger);

class MidiMap {
 public:
  // The shipped defaults.
  MidiMap();

  const MidiTrigger& Trigger(MidiAction action) const {
    return triggers_[static_cast<int>(action)];
  }
  // Binds trigger to action. Another control whose binding meets the same
  // message loses it (the last binding wins); that control is returned.
  std::optional<MidiAction> Bind(MidiAction action, const MidiTrigger& trigger);
  void Clear(MidiAction action);
  void ResetToDefaults() { *this = MidiMap(); }
  // The control a pressed message (channel 0..15) plays, if any.
  std::optional<MidiAction> ActionFor(const MidiTrigger& pressed) const;

  // Reads "midi.map.*" over the defaults. A value that cannot be read keeps
  // the default of its control and is logged; "none" leaves a control unbound.
  void Load(const library::ProgramSettings& settings);
  // Writes every control's binding under "midi.map.".
  void Store(library::ProgramSettings& settings) const;

 private:
  std::array<MidiTrigger, kActionCount> triggers_{};
};

}  // namespace ritmello::midi
