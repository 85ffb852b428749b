// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/StatusTexts.h"

#include <charconv>

namespace ritmello::ui {

namespace {

std::string_view StateWord(int activity) {
  switch (activity) {
    case 0: return "Ready";
    case 1: return "Playing";
    case 2: return "Invalid Device";
    default: return "Paused";
  }
}

}  // namespace

std::string StatusText(bool outputOpen, int streamActivity, int mainSection) {
  if (!outputOpen) return "Invalid Device";
  std::string text(StateWord(streamActivity));
  text += mainSection == 0 ? " STD" : " VAR";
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

int Numerator(std::string_view timeSig) {
  const auto slash = timeSig.find('/');
  const std::string_view head = timeSig.substr(0, slash);
  int n = 0;
  const auto [ptr, ec] = std::from_chars(head.data(), head.data() + head.size(), n);
  if (ec != std::errc()) return 0;
  return n;
}

}  // namespace ritmello::ui
