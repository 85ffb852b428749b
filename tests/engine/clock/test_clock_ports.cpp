// SPDX-License-Identifier: GPL-3.0-or-later
// The clock port choice in the settings file: `midiclock.ports`, names
// separated by " | " (port names themselves hold blanks, colons and bars).
// The sender at rest sleeps.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/clock/ClockSender.h"
#include "engine/midi/OwnPorts.h"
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

namespace ritmello::test {
namespace {

// Our own clients' ports are neither clock targets nor controllers; a
// client whose name merely begins like ours is somebody else's.
TEST(OwnPorts, OurClientsAndOnlyThem) {
  const struct {
    const char* raw;
    bool own;
  } cases[] = {
      {"Ritmello:clock_out", true},
      {"Ritmello-01:in", true},                       // a second client of ours
      {"Ritmello clock list:clock out 130:0", true},  // ALSA, with the sequencer's numbers
      {"RitmelloFan:in", false},
      {"pedal:out", false},
      {"Midi Through:Midi Through Port-0 14:0", false},
      {"Ritmello", true},  // no port part at all
  };
  for (const auto& c : cases) EXPECT_EQ(midi::IsOwnPort(c.raw, "Ritmello"), c.own) << c.raw;
}

}  // namespace
}  // namespace ritmello::test

namespace ritmello::clock {
namespace {

// Times the process's other threads were switched out (each sleep or
// wait that ended counts one).
uint64_t OtherThreadsSwitches() {
  const std::string self = std::to_string(syscall(SYS_gettid));
  uint64_t n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == self) continue;
    std::ifstream status(task.path() / "status");
    std::string line;
    while (std::getline(status, line))
      if (line.find("ctxt_switches:") != std::string::npos) n += std::stoull(line.substr(line.find(':') + 1));
  }
  return n;
}

// The fault: the sender woke every millisecond with nothing to send, half
// of the program's CPU at rest. Without ports it blocks; with a chosen port
// that is not there it looks twice a second.
TEST(ClockSenderAtRest, SleepsUntilThereIsWork) {
  for (const bool chosen : {false, true}) {
    ClockSender sender;
    if (chosen) sender.SetPorts({"ALSA: not plugged in"});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // settled
    const uint64_t before = OtherThreadsSwitches();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_LT(OtherThreadsSwitches() - before, 30u) << (chosen ? "a port chosen" : "no port");
  }
}

}  // namespace
}  // namespace ritmello::clock
