// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The control presses of a rendered performance: "start@0 fill2@1.5 end@6".
// Each press is a name and the beat of the heard timeline at which it is
// made (beat 0 is the first frame; the timeline follows the player's tempo).

#include <string>
#include <string_view>
#include <vector>

namespace ritmello::tools {

enum class PressKind {
  Start, Stop, Intro, Std, Var, Fill1, Fill2, End, Percs, Tap, TempoUp, TempoDown,
  Lock, Acc, Rit, Fade, Click, Mute, Hold, Style,
};

struct ScriptPress {
  double beat = 0;
  PressKind kind = PressKind::Start;
  int a = 0;  // mute: group 0..7; style: family
  int b = 0;  // style: index
};

// Parses the script into presses sorted by beat (presses at one beat keep
// their written order). False with a message naming the bad token.
bool ParseScript(std::string_view text, std::vector<ScriptPress>* presses, std::string* error);

// Makes one press on the player, as the main window's control would.
void ApplyPress(const ScriptPress& press);

}  // namespace ritmello::tools
