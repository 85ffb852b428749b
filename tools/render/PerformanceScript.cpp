// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/PerformanceScript.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"

namespace ritmello::tools {

namespace {

struct Name {
  std::string_view text;
  PressKind kind;
};

// Plain press names, matched exactly and case-sensitively; "mute:N" and "style:F:I" are parsed
// apart in ParseName.
constexpr Name kNames[] = {
    {"start", PressKind::Start}, {"stop", PressKind::Stop},     {"intro", PressKind::Intro},
    {"std", PressKind::Std},     {"var", PressKind::Var},       {"fill1", PressKind::Fill1},
    {"fill2", PressKind::Fill2}, {"end", PressKind::End},       {"percs", PressKind::Percs},
    {"tap", PressKind::Tap},     {"tempo+", PressKind::TempoUp}, {"tempo-", PressKind::TempoDown},
    {"lock", PressKind::Lock},   {"acc", PressKind::Acc},       {"rit", PressKind::Rit},
    {"fade", PressKind::Fade},   {"click", PressKind::Click},   {"hold", PressKind::Hold},
};

// from_chars must consume the whole text and accepts no leading '+' or spaces; "07" reads as 7.
bool ParseInt(std::string_view s, int lo, int hi, int* out) {
  int v = 0;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size() || v < lo || v > hi) return false;
  *out = v;
  return true;
}

bool ParseBeat(std::string_view s, double* out) {
  // Needed because strtod consumes nothing from an empty string and end would equal the string's
  // end, so "start@" would pass as beat 0.
  if (s.empty()) return false;
  const std::string text(s);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // !(v >= 0) rejects negatives and NaN; beats above a million are refused.
  if (end != text.c_str() + text.size() || !(v >= 0) || v > 1e6) return false;
  *out = v;
  return true;
}

// name, "mute:N" or "style:F:I".
bool ParseName(std::string_view name, ScriptPress* p) {
  for (const Name& n : kNames) {
    if (name == n.text) {
      p->kind = n.kind;
      return true;
    }
  }
  if (name.rfind("mute:", 0) == 0) {
    p->kind = PressKind::Mute;
    // The part number must lie in 0 .. kPartGroups - 1, which keeps the later PartMuted[p.a] index
    // in range.
    return ParseInt(name.substr(5), 0, engine::kPartGroups - 1, &p->a);
  }
  if (name.rfind("style:", 0) == 0) {
    const std::string_view rest = name.substr(6);
    const auto colon = rest.find(':');
    p->kind = PressKind::Style;
    return colon != std::string_view::npos && ParseInt(rest.substr(0, colon), 0, 15, &p->a) &&
           ParseInt(rest.substr(colon + 1), 0, 63, &p->b);
  }
  return false;
}

// Load and store are separate calls, so the flip is not one atomic step.
void Toggle(std::atomic<bool>& flag) { flag.store(!flag.load()); }

}  // namespace

bool ParseScript(std::string_view text, std::vector<ScriptPress>* presses, std::string* error) {
  presses->clear();
  std::istringstream in{std::string(text)};
  std::string token;
  while (in >> token) {
    // The last '@' splits the name from the beat.
    const auto at = token.rfind('@');
    ScriptPress p;
    if (at == std::string::npos || !ParseName(std::string_view(token).substr(0, at), &p) ||
        !ParseBeat(std::string_view(token).substr(at + 1), &p.beat)) {
      *error = "bad press \"" + token + "\" (name@beat, e.g. fill2@1.5)";
      return false;
    }
    presses->push_back(p);
  }
  std::stable_sort(presses->begin(), presses->end(),
                   [](const ScriptPress& x, const ScriptPress& y) { return x.beat < y.beat; });
  return true;
}

void ApplyPress(const ScriptPress& p) {
  auto& s = engine::PlayerState;
  switch (p.kind) {
    case PressKind::Start:
      // Start acts only when the stream is not active and Stop only when it is, so a repeated
      // press does nothing.
      if (engine::StreamActivity() != 1) engine::StartStyle();
      break;
    case PressKind::Stop:
      if (engine::StreamActivity() == 1) engine::StopStyle();
      break;
    case PressKind::Intro: engine::PressIntro(); break;
    // The keys "2" and "3": the toggle runs from the opposite section.
    case PressKind::Std:
      s.MainSection.store(1);
      engine::PressStdVar();
      break;
    case PressKind::Var:
      s.MainSection.store(0);
      engine::PressStdVar();
      break;
    case PressKind::Fill1: engine::PressFill(0); break;
    case PressKind::Fill2: engine::PressFill(1); break;
    case PressKind::End: engine::PressEnd(); break;
    case PressKind::Percs: engine::PressPercs(); break;
    case PressKind::Tap: engine::Tap(); break;
    case PressKind::TempoUp: engine::TempoStepUp(); break;
    case PressKind::TempoDown: engine::TempoStepDown(); break;
    case PressKind::Lock: engine::ToggleTempoLock(); break;
    case PressKind::Acc: engine::ToggleAccelerando(); break;
    case PressKind::Rit: engine::ToggleRitardando(); break;
    case PressKind::Fade: engine::ToggleFade(); break;
    case PressKind::Click: Toggle(s.ClickOn); break;
    case PressKind::Mute: Toggle(s.PartMuted[p.a]); break;
    case PressKind::Hold: Toggle(s.HoldDrumParts); break;
    case PressKind::Style: engine::ApplyStyle(p.a, p.b); break;
  }
}

}  // namespace ritmello::tools
