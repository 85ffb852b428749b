// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/StageTexts.h"

#include <algorithm>

#include "engine/player/DrumParts.h"

namespace ritmello::ui {

namespace {

using engine::kEndChannel;
using engine::kFillChannel;
using engine::kIntroChannel;
using engine::kPercChannel;
using engine::kStandardChannel;
using engine::kVariationChannel;

std::string MainWord(int mainSection) { return mainSection == 0 ? "STANDARD" : "VARIATION"; }
std::string FillWord(int mainSection) { return mainSection == 0 ? "FILL TO STD" : "FILL TO VAR"; }

// The channel the player lets through names the section. A fill pressed
// joins the sounding section until the next beat; it is only the fill once
// the main channel is off.
void Sounding(const StageInput& in, StageTexts& out) {
  const auto& on = in.channelOn;
  if (in.countIn) {
    out.section = "COUNT-IN";
    out.sectionTone = StageTone::Section;
    return;
  }
  if (on[kEndChannel]) {
    out.section = "END";
    out.sectionTone = StageTone::Section;
  } else if (on[kIntroChannel]) {
    out.section = "INTRO";
    out.sectionTone = StageTone::Section;
  } else if (on[kStandardChannel]) {
    out.section = in.metronome ? "METRONOME" : "STANDARD";
    out.sectionTone = StageTone::Standard;
  } else if (on[kVariationChannel]) {
    out.section = "VARIATION";
    out.sectionTone = StageTone::Variation;
  } else if (on[kFillChannel]) {
    out.section = FillWord(in.mainSection);
    out.sectionTone = StageTone::Section;
  }
  if (on[kPercChannel]) {
    out.section += out.section.empty() ? "PERCS" : " + PERCS";
    if (out.sectionTone == StageTone::Stopped) out.sectionTone = StageTone::Section;
  }
}

// What the next boundaries bring: a fill at the next beat, then what the
// pattern start selects. There END wins over INTRO and INTRO over the return
// to the main section, so only the winner is named.
void Waiting(const StageInput& in, const std::string& sounding, StageTexts& out) {
  if (in.fillRequest) out.waiting.push_back(FillWord(in.mainSection));
  const std::string main = MainWord(in.mainSection);
  if (in.endRequest) {
    out.waiting.push_back("END");
  } else if (in.introRequest) {
    out.waiting.push_back("INTRO");
  } else if ((in.returnToMain || in.fillReturn) && !in.fillRequest && !in.metronome &&
             sounding.rfind(main, 0) != 0) {
    out.waiting.push_back(main);
  }
  if (in.percChange) out.waiting.push_back(in.percOn ? "PERCS ON" : "PERCS OFF");
  if (!in.nextStyle.empty()) out.waiting.push_back("STYLE " + in.nextStyle);
}

// While stopped INTRO, END and a fill exclude each other; START plays the
// armed one, or the main section, with PERCS laid over when it is on.
void StartPlays(const StageInput& in, StageTexts& out) {
  std::string first;
  if (in.endRequest) {
    first = "END";
  } else if (in.introRequest) {
    first = "INTRO";
  } else if (in.fillRequest) {
    first = FillWord(in.mainSection);
  } else {
    first = in.metronome ? "METRONOME" : MainWord(in.mainSection);
  }
  if (in.percOn) first += " + PERCS";
  out.waiting.push_back(first);
}

}  // namespace

StageTexts StageTextsFor(const StageInput& in) {
  StageTexts out;
  out.tempo = std::to_string(in.bpm);
  // A count-in shows itself and its beats: the style has not begun.
  if (in.countInBeat > 0) {
    const int bar = std::max(1, in.beatsInBar);
    out.section = "COUNT-IN";
    out.sectionTone = StageTone::Section;
    out.litBeat = (in.countInBeat - 1) % bar + 1;
    out.beat = std::to_string(out.litBeat);
    out.beatCounted = true;
    return out;
  }
  if (!in.playing) {
    out.section = "STOPPED";
    out.beat = in.timeSig;
    StartPlays(in, out);
    return out;
  }
  Sounding(in, out);
  Waiting(in, out.section, out);
  if (in.barBeat >= 1 && in.barBeat <= in.beatsInBar) {
    out.beat = std::to_string(in.barBeat);
    out.beatCounted = true;
    out.litBeat = in.barBeat;
  } else {
    out.beat = in.timeSig;
  }
  return out;
}

// A long line wraps between the items, never inside a section's name
// ("PERCS / ON"); a style's name wraps between its own words, and "STYLE"
// stays with the first of them.
std::string WaitingLine(const StageTexts& texts, bool playing) {
  if (texts.waiting.empty()) return {};
  const std::string nbsp = "\xC2\xA0";
  std::string line = playing ? "NEXT" + nbsp + " " : "START" + nbsp + " ";
  for (size_t i = 0; i < texts.waiting.size(); ++i) {
    if (i > 0) line += nbsp + "\xC2\xB7 ";
    std::string item = texts.waiting[i];
    const bool style = item.rfind("STYLE ", 0) == 0;
    for (size_t at = item.find(' '); at != std::string::npos && (!style || at == 5);
         at = item.find(' ', at + nbsp.size())) {
      item.replace(at, 1, nbsp);
    }
    line += item;
  }
  return line;
}

}  // namespace ritmello::ui
