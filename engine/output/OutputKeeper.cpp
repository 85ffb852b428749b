// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/output/OutputKeeper.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/audio/Devices.h"
#include "engine/player/Player.h"
#include "library/AppSettings.h"
#include "library/ProgramSettings.h"
#include "services/log/DiagnosticLog.h"

namespace ritmello::engine {

namespace audio = ritmello::audio;

namespace {

// How often an output that is away is looked for: each look reads the JACK
// clients (and, for other outputs, PortAudio's list).
constexpr int64_t kLookEveryMs = 1000;
// How often a waiting output is decided afresh (a JACK server back without
// the chosen client: its first client plays meanwhile). That reads the whole
// list, PortAudio's included, which can take a while on a machine with many
// ALSA devices.
constexpr int64_t kDecideEveryMs = 5000;
constexpr int kStartPauseMs = 200;

const std::string kNoSound = "No sound";
const std::string kDefault = "Default";

bool OnJack(const std::string& name) { return name.rfind("JACK: ", 0) == 0; }

library::ProgramSettings& LoadedSettings() {
  library::ProgramSettings& s = library::Settings();
  if (s.Path().empty()) s.Load(library::DefaultProgramSettingsPath());
  return s;
}

std::string NameOf(int32_t device, const std::vector<std::string>& names) {
  if (device == audio::kDeviceNoSound) return kNoSound;
  if (device == audio::kDeviceDefault) return kDefault;
  return device >= 0 && static_cast<size_t>(device) < names.size() ? names[static_cast<size_t>(device)] : "";
}

}  // namespace

std::string ChosenOutputName() { return LoadedSettings().GetString(kOutputDeviceKey, ""); }

bool StoreChosenOutputName(const std::string& name, std::string* reason) {
  library::ProgramSettings& s = LoadedSettings();
  if (!s.Set(kOutputDeviceKey, name)) return false;
  return s.Save(reason);
}

OutputChoice ChooseOutput(const std::string& chosen, const std::vector<std::string>& names) {
  if (chosen == kNoSound) return {OutputState::Open, audio::kDeviceNoSound};
  if (chosen == kDefault) return {OutputState::Open, audio::kDeviceDefault};
  const auto outputs = names.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(2, names.size()));
  const auto it = std::find(outputs, names.end(), chosen);
  if (it != names.end()) return {OutputState::Open, static_cast<int32_t>(it - names.begin())};
  if (!OnJack(chosen)) return {OutputState::Fallback, audio::kDeviceDefault};
  const auto jack = std::find_if(outputs, names.end(), OnJack);
  if (jack == names.end()) return {OutputState::Waiting, -1};
  return {OutputState::Fallback, static_cast<int32_t>(jack - names.begin())};
}

OutputKeeper::OutputKeeper(DeviceChangeSteps steps) : steps_(std::move(steps)) {}

void OutputKeeper::Decide(std::vector<std::string>* names, OutputChoice* choice) {
  chosen_ = ChosenOutputName();
  if (chosen_.empty()) {
    // Stored before outputs were kept by name: the options file's number,
    // out of range meaning the default output.
    const int32_t device = library::OutputDeviceUsed();
    if (device == audio::kDeviceNoSound) {
      chosen_ = kNoSound;
    } else {
      *names = audio::DeviceNames();
      chosen_ = device > 0 && static_cast<size_t>(device) < names->size() ? (*names)[device] : kDefault;
    }
  }
  if (chosen_ != kNoSound && chosen_ != kDefault && names->empty()) *names = audio::DeviceNames();
  *choice = ChooseOutput(chosen_, *names);
}

void OutputKeeper::Open() {
  std::vector<std::string> names;
  OutputChoice choice;
  Decide(&names, &choice);
  Cycle(choice, names, true);
}

void OutputKeeper::Reopen() {
  lost_.clear();
  std::vector<std::string> names;
  OutputChoice choice;
  Decide(&names, &choice);
  Cycle(choice, names, true);
}

void OutputKeeper::Cycle(const OutputChoice& choice, const std::vector<std::string>& names, bool fullInit) {
  const OutputState before = state_;
  if (audio::OutputIsOpen()) {
    audio::OutputStop();
    audio::OutputFree();
    // The output is closed: the style's stream cannot be created and
    // StreamHandle becomes 0.
    if (steps_.applyStyle) steps_.applyStyle();
  }
  OutputOptions options = OutputOptionsFromSettings();
  options.device = choice.device;
  if (choice.device >= 0) OpenOutput(options);
  if (fullInit) {
    // A new SoundFont starts at the library's level: the stored gain again.
    // It stays loaded while no output is open, ready for when one opens.
    LoadSoundFont(SoundFontPath());
    Set_Gain(library::GainUsed());
  }

  const bool open = choice.device >= 0 && audio::OutputIsOpen();
  if (open) {
    state_ = choice.state;
    playing_ = choice.state == OutputState::Open ? chosen_ : NameOf(choice.device, names);
    waitReason_.clear();
  } else {
    state_ = OutputState::Waiting;
    playing_.clear();
    if (choice.device < 0)
      waitReason_ = kNoJackServer;
    else if (choice.state == OutputState::Fallback)
      waitReason_ = chosen_ + " is not there; " + audio::OutputProblem();
    else
      waitReason_ = audio::OutputProblem();
  }
  const std::string said = Message().empty() ? "playing on " + playing_ : Message();
  if (said != logged_) LogTagged("output", said);  // once per change, not at every look
  logged_ = said;

  if (open && before != OutputState::Closed) {
    // A device change, not the start: the pause, the start and the style
    // loaded again, stopped.
    if (steps_.wait)
      steps_.wait(kStartPauseMs);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(kStartPauseMs));
    audio::OutputStart();
    if (steps_.applyStyle) steps_.applyStyle();
  }
  nextLookMs_ = lastTickMs_ + kLookEveryMs;
}

void OutputKeeper::Lost(const std::string& problem) {
  lost_ = problem;
  LogTagged("output lost", problem);
  if (steps_.stopPlayer) steps_.stopPlayer();
  audio::OutputStop();
  audio::OutputFree();
  if (steps_.applyStyle) steps_.applyStyle();
  // Decided afresh with the output closed: the list then holds what is
  // really there, and a device that must only be reopened opens at once.
  std::vector<std::string> names;
  OutputChoice choice;
  Decide(&names, &choice);
  Cycle(choice, names, false);
  lastDecideMs_ = lastTickMs_;
}

void OutputKeeper::Tick(int64_t nowMs) {
  lastTickMs_ = nowMs;
  if (state_ == OutputState::Closed) return;
  const bool playing = StreamActivity() == 1;
  if (state_ == OutputState::Open || state_ == OutputState::Fallback) {
    const std::string problem = audio::OutputProblem();
    if (!problem.empty()) {
      Lost(problem);
      return;
    }
    if (playing) lost_.clear();
  }
  // A fallback gives way to the chosen output only while the player is
  // stopped: never in the middle of a song.
  const bool look = state_ == OutputState::Waiting || (state_ == OutputState::Fallback && !playing);
  if (!look || nowMs < nextLookMs_) return;
  nextLookMs_ = nowMs + kLookEveryMs;
  if (state_ == OutputState::Waiting && nowMs - lastDecideMs_ >= kDecideEveryMs) {
    lastDecideMs_ = nowMs;
    std::vector<std::string> names;
    OutputChoice choice;
    Decide(&names, &choice);
    if (choice.device >= 0)
      Cycle(choice, names, false);
    else
      waitReason_ = kNoJackServer;  // also when a server went away as the output opened
    return;
  }
  const int32_t device = audio::DeviceIndexByName(chosen_);
  if (device >= 0) Cycle({OutputState::Open, device}, {}, false);
}

void OutputKeeper::Close() {
  ShutdownAudio();
  state_ = OutputState::Closed;
  playing_.clear();
}

std::string OutputKeeper::Message() const {
  std::string now;
  if (state_ == OutputState::Fallback) now = chosen_ + " is not there; playing on " + playing_;
  if (state_ == OutputState::Waiting) now = waitReason_;
  if (lost_.empty()) return now;
  if (state_ == OutputState::Open) return lost_ + ". " + playing_ + " is open again";
  return now.empty() ? lost_ : lost_ + ". " + now;
}

}  // namespace ritmello::engine
