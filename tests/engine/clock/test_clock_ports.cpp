// The clock port choice in the settings file: `midiclock.ports`, names
// separated by " | " (port names themselves hold blanks, colons and bars).
#include <gtest/gtest.h>

#include "engine/clock/ClockSender.h"
#include "library/ProgramSettings.h"

namespace ritmello::clock {
namespace {

TEST(ClockPorts, ReadBackWhatWasWritten) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"ALSA: Midi Through Port-0"},
      {"JACK: looper:midi_in", "ALSA: UM-ONE MIDI 1"},
      {"JACK: a2j:Midi Through [14] (playback): Midi Through Port-0"},
      {"JACK: odd|name:in", "ALSA: x"},  // a bar without blanks stays inside a name
  };
  for (const auto& names : cases) {
    library::ProgramSettings s;
    WriteClockPorts(s, names);
    EXPECT_EQ(ReadClockPorts(s), names);
  }
}

TEST(ClockPorts, HandWrittenValues) {
  library::ProgramSettings s;
  s.Set("midiclock.ports", "  ALSA: a  |  | JACK: b:c ");
  EXPECT_EQ(ReadClockPorts(s), (std::vector<std::string>{"ALSA: a", "JACK: b:c"}));
  WriteClockPorts(s, {});
  EXPECT_FALSE(s.Get("midiclock.ports").has_value());
}

}  // namespace
}  // namespace ritmello::clock
