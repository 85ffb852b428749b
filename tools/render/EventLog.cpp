// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/EventLog.h"

#include <fstream>

namespace ritmello::tools {

const char* EventKindName(audio::EventType type) {
  using audio::EventType;
  switch (type) {
    case EventType::Note: return "note";
    case EventType::Program: return "program";
    case EventType::Control: return "cc";
    case EventType::Tempo: return "tempo";
    case EventType::PitchBend: return "pitchbend";
    case EventType::ChanPressure: return "pressure";
    case EventType::KeyPressure: return "keypressure";
    case EventType::NotesOff: return "notesoff";
    case EventType::SoundOff: return "soundoff";
    default: return "other";
  }
}

std::string EventLine(const audio::TapEvent& e) {
  return std::to_string(e.frame) + "\t" + std::to_string(e.channel) + "\t" + EventKindName(e.type) + "\t" +
         std::to_string(e.data1) + "\t" + std::to_string(e.data2) + "\n";
}

bool WriteEventLog(const std::string& path, const std::vector<audio::TapEvent>& events) {
  std::ofstream f(path, std::ios::trunc);
  if (!f) return false;
  for (const audio::TapEvent& e : events) f << EventLine(e);
  return static_cast<bool>(f);
}

}  // namespace ritmello::tools
