// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/midi/MidiMap.h"

#include <charconv>

#include "library/ProgramSettings.h"
#include "services/log/DiagnosticLog.h"

namespace ritmello::midi {

namespace {

struct ActionText {
  std::string_view key;
  std::string_view caption;
};

constexpr std::array<ActionText, kActionCount> kActions = {{
    {"start", "START / STOP"},
    {"intro", "INTRO"},
    {"std-var", "STANDARD / VARIATION"},
    {"standard", "STANDARD"},
    {"variation", "VARIATION"},
    {"fill-std", "FILL TO STD"},
    {"fill-var", "FILL TO VAR"},
    {"end", "END"},
    {"percs", "PERCS"},
    {"tap", "TAP"},
    {"tempo-up", "TEMPO +"},
    {"tempo-down", "TEMPO -"},
    {"tempo-lock", "Tempo LOCK"},
    {"acc", "ACC."},
    {"rit", "RIT."},
    {"fade", "FADE IN/OUT"},
    {"set-next", "SET LIST NEXT"},
    {"set-prev", "SET LIST PREVIOUS"},
    {"style-next", "NEXT STYLE"},
    {"style-prev", "PREVIOUS STYLE"},
    {"chart-next", "CHART PAGE DOWN"},
    {"chart-prev", "CHART PAGE UP"},
}};

constexpr std::string_view kPrefix = "midi.map.";

// Controllers 102 to 119 are undefined in the MIDI standard, so no keyboard
// sends them by itself (unlike the sustain pedal, CC 64, or program changes,
// which a keyboard player uses for sounds); foot controllers can be set to
// send them on any channel. STANDARD and VARIATION one by one are left free.
constexpr std::array<int, kActionCount> kDefaultCc = {
    102,  // START / STOP
    103,  // INTRO
    104,  // STANDARD / VARIATION
    -1,   // STANDARD
    -1,   // VARIATION
    105,  // FILL TO STD
    106,  // FILL TO VAR
    107,  // END
    108,  // PERCS
    109,  // TAP
    110,  // TEMPO +
    111,  // TEMPO -
    112,  // Tempo LOCK
    113,  // ACC.
    114,  // RIT.
    115,  // FADE
    116,  // set list next
    117,  // set list previous
    118,  // next style
    119,  // previous style
    -1,   // chart page down: the undefined controllers are all taken
    -1,   // chart page up
};

std::optional<int> Number(std::string_view word, int low, int high) {
  int value = 0;
  const auto [end, ec] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (ec != std::errc() || end != word.data() + word.size() || value < low || value > high) {
    return std::nullopt;
  }
  return value;
}

std::string_view NextWord(std::string_view& text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  const size_t end = text.find(' ');
  const std::string_view word = text.substr(0, end);
  text = end == std::string_view::npos ? std::string_view{} : text.substr(end);
  return word;
}

std::string NoteName(int note) {
  static constexpr const char* kNames[] = {"C", "C#", "D", "D#", "E", "F",
                                           "F#", "G", "G#", "A", "A#", "B"};
  return std::string(kNames[note % 12]) + std::to_string(note / 12 - 1);
}

}  // namespace

std::string_view ActionKey(MidiAction action) { return kActions[static_cast<int>(action)].key; }

std::string_view ActionCaption(MidiAction action) {
  return kActions[static_cast<int>(action)].caption;
}

bool Matches(const MidiTrigger& binding, const MidiTrigger& pressed) {
  return binding.Bound() && binding.kind == pressed.kind && binding.number == pressed.number &&
         (binding.channel == kAnyChannel || binding.channel == pressed.channel);
}

bool Overlap(const MidiTrigger& a, const MidiTrigger& b) {
  return a.Bound() && a.kind == b.kind && a.number == b.number &&
         (a.channel == kAnyChannel || b.channel == kAnyChannel || a.channel == b.channel);
}

std::string TriggerToText(const MidiTrigger& t) {
  const char* kind = "none";
  switch (t.kind) {
    case TriggerKind::None: return "none";
    case TriggerKind::Note: kind = "note"; break;
    case TriggerKind::Control: kind = "cc"; break;
    case TriggerKind::Program: kind = "pc"; break;
  }
  std::string text = std::string(kind) + " " + std::to_string(t.number);
  text += t.channel == kAnyChannel ? " any" : " ch " + std::to_string(t.channel + 1);
  return text;
}

std::optional<MidiTrigger> TriggerFromText(std::string_view text) {
  MidiTrigger t;
  const std::string_view kind = NextWord(text);
  if (kind == "none") {
    return NextWord(text).empty() ? std::optional<MidiTrigger>(t) : std::nullopt;
  }
  if (kind == "note") {
    t.kind = TriggerKind::Note;
  } else if (kind == "cc") {
    t.kind = TriggerKind::Control;
  } else if (kind == "pc") {
    t.kind = TriggerKind::Program;
  } else {
    return std::nullopt;
  }
  const auto number = Number(NextWord(text), 0, 127);
  if (!number) return std::nullopt;
  t.number = static_cast<uint8_t>(*number);
  const std::string_view channel = NextWord(text);
  if (channel == "ch") {
    const auto c = Number(NextWord(text), 1, 16);
    if (!c) return std::nullopt;
    t.channel = static_cast<int8_t>(*c - 1);
  } else if (channel != "any") {
    return std::nullopt;
  }
  if (!NextWord(text).empty()) return std::nullopt;
  return t;
}

std::string DescribeTrigger(const MidiTrigger& t) {
  std::string text;
  switch (t.kind) {
    case TriggerKind::None: return "-";
    case TriggerKind::Note:
      text = "Note " + std::to_string(t.number) + " (" + NoteName(t.number) + ")";
      break;
    case TriggerKind::Control: text = "CC " + std::to_string(t.number); break;
    case TriggerKind::Program: text = "Program " + std::to_string(t.number + 1); break;
  }
  text += t.channel == kAnyChannel ? ", any channel" : ", channel " + std::to_string(t.channel + 1);
  return text;
}

MidiMap::MidiMap() {
  for (int i = 0; i < kActionCount; ++i) {
    if (kDefaultCc[i] < 0) continue;
    triggers_[i] = {TriggerKind::Control, kAnyChannel, static_cast<uint8_t>(kDefaultCc[i])};
  }
}

std::optional<MidiAction> MidiMap::Bind(MidiAction action, const MidiTrigger& trigger) {
  std::optional<MidiAction> displaced;
  for (int i = 0; i < kActionCount; ++i) {
    if (i == static_cast<int>(action) || !Overlap(triggers_[i], trigger)) continue;
    triggers_[i] = {};
    displaced = static_cast<MidiAction>(i);
  }
  triggers_[static_cast<int>(action)] = trigger;
  return displaced;
}

void MidiMap::Clear(MidiAction action) { triggers_[static_cast<int>(action)] = {}; }

std::optional<MidiAction> MidiMap::ActionFor(const MidiTrigger& pressed) const {
  for (int i = 0; i < kActionCount; ++i) {
    if (Matches(triggers_[i], pressed)) return static_cast<MidiAction>(i);
  }
  return std::nullopt;
}

void MidiMap::Load(const library::ProgramSettings& settings) {
  ResetToDefaults();
  // Bound one control after the other, so a stored binding takes its message
  // from the default of another control, and of two stored bindings on one
  // message only the later control's survives.
  for (int i = 0; i < kActionCount; ++i) {
    const auto action = static_cast<MidiAction>(i);
    const std::string key = std::string(kPrefix) + std::string(ActionKey(action));
    const auto value = settings.Get(key);
    if (!value) continue;
    const auto trigger = TriggerFromText(*value);
    if (!trigger) {
      LogTagged("MIDI", "unreadable mapping kept at its default: " + key + " = " + *value);
      continue;
    }
    Bind(action, *trigger);
  }
}

void MidiMap::Store(library::ProgramSettings& settings) const {
  for (int i = 0; i < kActionCount; ++i) {
    const auto action = static_cast<MidiAction>(i);
    settings.Set(std::string(kPrefix) + std::string(ActionKey(action)), TriggerToText(triggers_[i]));
  }
}

}  // namespace ritmello::midi
