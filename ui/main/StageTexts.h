// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the stage display says, worked out from a reading of the player's
// record: the section that sounds, what waits for the next boundary, the
// beat of the bar and the tempo. Plain functions, so each state can be
// checked on its own.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ritmello::ui {

// One reading of the player's fields, taken by the display timers: what is
// heard, and the requests waiting.
struct StageInput {
  bool playing = false;
  bool metronome = false;
  bool countIn = false;              // a count-in is heard
  std::array<bool, 11> channelOn{};  // file channels 0..10 heard
  int mainSection = 0;               // 0 standard, 1 variation
  bool fillRequest = false;
  bool fillReturn = false;
  bool returnToMain = false;
  bool introRequest = false;
  bool endRequest = false;
  bool percChange = false;
  bool percOn = false;
  std::string nextStyle;  // a style waiting for the end of the pattern; empty for none
  int barBeat = 0;        // beat of the bar, 0 before the first beat
  int beatsInBar = 4;
  std::string timeSig = "4/4";
  uint32_t bpm = 0;
  int countInBeat = 0;  // the count-in beat heard, from 1; 0 when none runs
};

// How a text is drawn: the stylesheet colours each tone.
enum class StageTone { Stopped, Standard, Variation, Section, Waiting };

struct StageTexts {
  std::string section;  // e.g. "VARIATION + PERCS", "STOPPED"
  StageTone sectionTone = StageTone::Stopped;
  // What the next boundary brings, in the order it is taken; while stopped,
  // what START plays.
  std::vector<std::string> waiting;
  std::string beat;   // "3"; the time signature while no beat is counted
  bool beatCounted = false;
  int litBeat = 0;    // the beat light to light, 0 for none
  std::string tempo;  // "120"
};

StageTexts StageTextsFor(const StageInput& in);

// The waiting items as one line, e.g. "NEXT  FILL TO VAR · PERCS ON"; empty
// when nothing waits.
std::string WaitingLine(const StageTexts& texts, bool playing);

}  // namespace ritmello::ui
