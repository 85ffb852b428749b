// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chosen output, kept by its name. It opens at start-up and on Apply;
// while it is away another output plays and the display says so; an output
// that dies stops the player, and the chosen one opens again by itself when
// it is back. This is the one place that decides the output's state. GUI
// thread throughout.

#include <cstdint>
#include <string>
#include <vector>

#include "engine/output/OutputSetup.h"

namespace ritmello::engine {

// The program's settings key of the chosen output's name, as the device list
// shows it ("output.device = JACK: alpha"). The options file keeps its device
// number beside it.
inline constexpr const char* kOutputDeviceKey = "output.device";

// The chosen output's name; "" when none was stored (the options file's
// device number then chooses, as before names were kept).
std::string ChosenOutputName();
// Stores the name in the program's settings and saves them; on failure
// `reason` says why.
bool StoreChosenOutputName(const std::string& name, std::string* reason = nullptr);

enum class OutputState {
  Closed,    // not opened yet, or shut down
  Open,      // the chosen output plays
  Fallback,  // the chosen output is away; another one plays meanwhile
  Waiting,   // nothing plays: the chosen output is away or does not open
};

struct OutputChoice {
  OutputState state = OutputState::Waiting;
  int32_t device = -1;  // the device to open; -1 for none
};

// Where to play, for the chosen output and the device list as it is now.
// The chosen output when it is there. When it is away, a JACK client falls
// back on the server's first client that takes sound, and any other output
// on the default one. A JACK client with no server running waits: a sound
// card taken meanwhile could keep the server from starting again.
OutputChoice ChooseOutput(const std::string& chosen, const std::vector<std::string>& names);

// The advice shown while a JACK output waits for a server.
inline constexpr const char* kNoJackServer = "No JACK server is running: start one, or choose ALSA";

class OutputKeeper {
 public:
  // steps.applyStyle reloads the current style; steps.stopPlayer is STOP as
  // the musician presses it; steps.wait the pause before the output starts.
  explicit OutputKeeper(DeviceChangeSteps steps);

  // Start-up: opens the chosen output and loads the SoundFont (InitAudio);
  // the caller loads the first style afterwards.
  void Open();
  // Apply: the device change on the chosen output, whatever the state.
  void Reopen();
  // The display timers' tick. An open output that has died (the layer names
  // a problem) stops the player, is freed and opened again at once where it
  // can be. While the chosen output is away, it is looked for once a second
  // (on a fallback only while the player is stopped) and opened, with the
  // current style loaded and stopped, as soon as it is there.
  void Tick(int64_t nowMs);
  // Shutdown: stop and free the output.
  void Close();

  OutputState State() const { return state_; }
  // The device that plays ("" when none).
  const std::string& Playing() const { return playing_; }
  // True while the chosen output is open and nothing went wrong since the
  // player last started.
  bool PlaysChosen() const { return state_ == OutputState::Open && lost_.empty(); }
  // What the display and the options panel say about the output, one line
  // a musician can act on; "" while the chosen output plays.
  std::string Message() const;

 private:
  // Frees an open output, opens `choice`, starts it and reloads the style.
  void Cycle(const OutputChoice& choice, const std::vector<std::string>& names, bool fullInit);
  void Decide(std::vector<std::string>* names, OutputChoice* choice);
  void Lost(const std::string& problem);

  DeviceChangeSteps steps_;
  OutputState state_ = OutputState::Closed;
  std::string chosen_;
  std::string playing_;
  std::string waitReason_;  // why nothing plays (Waiting)
  std::string lost_;        // why the open output stopped; "" once the player starts again
  std::string logged_;      // what the diagnostic log was told last
  int64_t nextLookMs_ = 0;
  int64_t lastTickMs_ = 0;
  int64_t lastDecideMs_ = 0;
};

}  // namespace ritmello::engine
