// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/StatusTexts.h"

#include <charconv>

namespace ritmello::ui {

namespace {

// Turns the stream activity code into its word; every value other than 0, 1 and 2, negatives
// included, reads "Paused".
std::string_view StateWord(int activity) {
  switch (activity) {
    case 0: return "Ready";
    case 1: return "Playing";
    case 2: return "Invalid Device";
    default: return "Paused";
  }
}

// Any nonzero main section reads as the variation, so a value of 2 also gives "VAR".
std::string_view MainWord(int mainSection) { return mainSection == 0 ? "STD" : "VAR"; }

// The channel heard names the section; END and INTRO first, as the player
// lets one section through at a time and PERCS only lies over it.
std::string_view HeardWord(const Heard& heard) {
  // A count-in wins over every channel, and the channels are tried in a fixed order, so with
  // several on the first listed names the section.
  if (heard.countIn) return "COUNT-IN";
  const auto& on = heard.channelOn;
  if (on[6]) return "END";
  if (on[4]) return "INTRO";
  if (on[0]) return "STD";
  if (on[1]) return "VAR";
  if (on[8]) return "FILL";
  return {};
}

}  // namespace

std::string StatusText(bool outputOpen, int streamActivity, const Heard& heard, int mainSection) {
  // A closed output hides the stream state completely, so even a playing stream reads just
  // "Invalid Device".
  if (!outputOpen) return "Invalid Device";
  std::string text(StateWord(streamActivity));
  // Playing with channel 1 heard and activity 1 gives "Playing VAR"; stopped with main section 0
  // and activity 0 gives "Ready STD"; playing with no listed channel on gives just "Playing".
  const std::string_view word = heard.playing ? HeardWord(heard) : MainWord(mainSection);
  if (!word.empty()) {
    text += ' ';
    text += word;
  }
  return text;
}

std::string InfoText(std::string_view timeSig, uint32_t bpm) {
  std::string text(timeSig);
  text += "  Tempo:";
  text += std::to_string(bpm);
  return text;
}

std::string PosText(int beatCount, uint32_t patternBeats) {
  return std::to_string(beatCount) + "/" + std::to_string(patternBeats);
}

// With no '/' the find gives npos and substr keeps the whole text, so "7" gives 7; from_chars
// stops at the first non-digit, so "12/8" gives 12.
int Numerator(std::string_view timeSig) {
  const auto slash = timeSig.find('/');
  const std::string_view head = timeSig.substr(0, slash);
  int n = 0;
  const auto [ptr, ec] = std::from_chars(head.data(), head.data() + head.size(), n);
  // Both an empty or non-numeric head ("x/4") and a number too large for int end here with 0.
  if (ec != std::errc()) return 0;
  return n;
}

}  // namespace ritmello::ui
