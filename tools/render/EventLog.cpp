// SPDX-License-Identifier: GPL-3.0-or-later
#include "tools/render/EventLog.h"


namespace ritmello::tools {

// Maps the event types the log names to their words; any other type is logged as "other".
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

// Fields are tab-separated decimal numbers around the kind word: an event at frame 1234 on channel
// 9, a note with data 36 and 110, becomes "1234\t9\tnote\t36\t110\n".
std::string EventLine(const audio::TapEvent& e) {
  return std::to_string(e.frame) + "\t" + std::to_string(e.channel) + "\t" + EventKindName(e.type) + "\t" +
         std::to_string(e.data1) + "\t" + std::to_string(e.data2) + "\n";
}

// Stops at the first short write; the final fflush reports errors of writes still held in the
// buffer. The file is left open for the caller.
bool WriteEventLog(std::FILE* file, const std::vector<audio::TapEvent>& events) {
  for (const audio::TapEvent& e : events) {
    const std::string line = EventLine(e);
    if (std::fwrite(line.data(), 1, line.size(), file) != line.size()) return false;
  }
  return std::fflush(file) == 0;
}

}  // namespace ritmello::tools
