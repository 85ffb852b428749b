// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/main/EngineBackend.h"

#include <chrono>

#include "engine/audio/AudioLayer.h"
#include "engine/player/BeatMarks.h"
#include "engine/player/CountIn.h"
#include "engine/player/Heard.h"
#include "engine/player/PlayerState.h"
#include "engine/output/OutputSetup.h"
#include "library/AppSettings.h"
#include "library/DataFolder.h"
#include "library/DisplayTables.h"
#include "library/FixedText.h"
#include "library/Messages.h"
#include "library/StyleCatalogue.h"
#include "library/UserBanks.h"
#include "services/lang/UnitLang.h"
#include "services/log/DiagnosticLog.h"

namespace ritmello::ui {

namespace {

// Builds the callbacks the output keeper is given for a device change. applyStyle reads the player
// state's current bank and style each time it runs, not when the steps are built, so it reloads
// whatever style is current at that moment. stopPlayer stops the style.
engine::DeviceChangeSteps OutputSteps() {
  engine::DeviceChangeSteps steps;
  steps.applyStyle = [] {
    engine::ApplyStyle(engine::PlayerState.CurBank.load(), engine::PlayerState.CurStyle.load());
  };
  steps.stopPlayer = [] { engine::StopStyle(); };
  return steps;
}

}  // namespace

// Registers this object as the engine's player window, so that ShowStyleName, RequestExtraFile and
// MetronomeConfig below can be called by the engine.
EngineBackend::EngineBackend() : output_(OutputSteps()) { engine::SetPlayerWindow(this); }

// Clears the registration before the object goes away, so the engine holds no pointer to a
// destroyed window.
EngineBackend::~EngineBackend() { engine::SetPlayerWindow(nullptr); }

void EngineBackend::DrainGuiUpdates() { engine::DrainGuiUpdates(); }

// Order matters: the data folder is set first, then the catalogue is loaded, then the user banks,
// and the options last. For the banks, every one of the kUserBankCount banks is emptied in a first
// pass before any is loaded in a second pass.
void EngineBackend::LoadLibrary(const std::filesystem::path& dataFolder) {
  // The first-run welcome speaks the interface language chosen before.
  library::SetWelcomeTextSource([] { return services::TextWelcome; });
  library::InitDataFolder(dataFolder);
  library::LoadCatalogue();
  for (int bank = 0; bank < library::kUserBankCount; ++bank) library::EmptyUserBank(bank);
  for (int bank = 0; bank < library::kUserBankCount; ++bank) library::LoadUserBank(bank);
  library::LoadOptions();
}

// Opening and closing the output both go through the keeper built with OutputSteps; InitAudio
// opens it and Shutdown closes it.
void EngineBackend::InitAudio() { output_.Open(); }
void EngineBackend::Shutdown() { output_.Close(); }
void EngineBackend::Set_MidiVol(int volume) { engine::Set_MidiVol(volume); }
void EngineBackend::Set_Gain(int gain) { engine::Set_Gain(gain); }

void EngineBackend::ApplyStyle(int bank, int index) { engine::ApplyStyle(bank, index); }

// The song fields are handed on by position, in the order tempo, tempo lock, main section, level
// in dB and intro plays, so this list must follow the order of the engine's fields.
void EngineBackend::ApplySong(int bank, int index, const SongValues& song) {
  engine::ApplySong(bank, index, {song.tempo, song.tempoLock, song.mainSection, song.levelDb, song.introPlays});
}

int EngineBackend::CountInBeat() const { return engine::CountInBeat(); }

void EngineBackend::FillKitNames() { library::FillKitNames(); }

int EngineBackend::Volume() const { return library::VolumeUsed(); }

int EngineBackend::Gain() const { return library::GainUsed(); }

// Device 0 plays without sound; a device that failed to open plays nothing.
// Either way the musician must not read "Ready" or "Playing".
// A device that stopped answering counts as closed.
bool EngineBackend::OutputOpen() const {
  // For example, device 3 that is open but has a non-empty problem text still counts as not open.
  return audio::OutputIsOpen() && audio::OutputDevice() != 0 && audio::OutputProblem().empty();
}

// Reads the value in use for each option, as an int: unsigned values are cast, and SaveToGallery
// becomes 0 or 1.
int EngineBackend::StoredOption(Option option) const {
  switch (option) {
    case Option::EffectsMode: return library::EffectsModeUsed();
    case Option::BufferMs: return static_cast<int>(library::BufferMsUsed());
    case Option::AccStepBpm: return static_cast<int>(library::AccStepBpmUsed());
    case Option::AccEveryBars: return static_cast<int>(library::AccEveryBarsUsed());
    case Option::Volume: return library::VolumeUsed();
    case Option::Gain: return library::GainUsed();
    case Option::VibrationLevel: return library::VibrationLevelUsed();
    case Option::SaveToGallery: return library::SaveToGalleryUsed() ? 1 : 0;
    case Option::OutputDevice: return library::OutputDeviceUsed();
  }
  // Reached only for an Option value outside the listed cases.
  return 0;
}

// Writes only the in-memory settings record; nothing reaches the file until SaveOptions runs. For
// SaveToGallery, any non-zero value is stored as 1, so 5 stores 1.
void EngineBackend::StoreOption(Option option, int value) {
  library::AppSettingsRecord& s = library::AppSettings;
  switch (option) {
    case Option::EffectsMode: s.EffectsMode.store(value); break;
    case Option::BufferMs: s.BufferMs.store(static_cast<uint32_t>(value)); break;
    case Option::AccStepBpm: s.AccStepBpm.store(static_cast<uint32_t>(value)); break;
    case Option::AccEveryBars: s.AccEveryBars.store(static_cast<uint32_t>(value)); break;
    case Option::Volume: s.Volume.store(value); break;
    case Option::Gain: s.Gain.store(value); break;
    case Option::VibrationLevel: s.VibrationLevel.store(static_cast<uint8_t>(value)); break;
    case Option::SaveToGallery: s.SaveToGallery.store(value != 0 ? 1 : 0); break;
    case Option::OutputDevice: s.OutputDevice.store(value); break;
  }
}

bool EngineBackend::SaveOptions() { return library::SaveOptions(); }

void EngineBackend::ApplyBufferMs(int ms) { engine::ApplyBufferMs(static_cast<uint32_t>(ms)); }

std::vector<std::string> EngineBackend::OutputDeviceNames() { return engine::Read_Audio_Device_Info(); }

void EngineBackend::ReopenOutput() { output_.Reopen(); }

std::string EngineBackend::ChosenOutputName() const { return engine::ChosenOutputName(); }

void EngineBackend::StoreChosenOutputName(const std::string& name) {
  std::string reason;
  // A failure is only logged with the engine's reason; the caller is not told.
  if (!engine::StoreChosenOutputName(name, &reason)) LogTagged("output not stored", reason);
}

bool EngineBackend::OutputPlaysChosen() const { return output_.PlaysChosen(); }

void EngineBackend::OutputTick() {
  // The steady clock's epoch is not fixed, so these milliseconds are only meaningful as
  // differences between ticks.
  output_.Tick(std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count());
}

std::string EngineBackend::OutputProblem() const {
  // The keeper's own message comes first; the audio layer's problem is shown only when the keeper
  // has none.
  const std::string message = output_.Message();
  return message.empty() ? audio::OutputProblem() : message;
}

uint64_t EngineBackend::OutputUnderruns() const { return audio::OutputUnderruns(); }

Heard EngineBackend::HeardNow() const {
  Heard h;
  // Only an activity value of exactly 1 counts as playing; any other value returns a Heard with
  // just playing set to false.
  h.playing = engine::StreamActivity() == 1;
  // A beat heard just before a stop may be published after it.
  if (!h.playing) return h;
  const engine::HeardPosition p = engine::ReadHeard();
  h.beatCount = p.beatCount;
  h.barBeat = p.barBeat;
  h.patternBeats = static_cast<int>(p.patternBeats);
  h.countIn = p.countIn;
  h.channelOn = p.channelOn;
  return h;
}

int EngineBackend::StreamActivity() const { return engine::StreamActivity(); }

void EngineBackend::StartStyle() { engine::StartStyle(); }

void EngineBackend::StopStyle() { engine::StopStyle(); }

void EngineBackend::EscapeStop() { engine::EscapeStop(); }

void EngineBackend::FollowTransport(bool rolling) { engine::FollowTransport(rolling); }

void EngineBackend::PressIntro() { engine::PressIntro(); }

void EngineBackend::PressEnd() { engine::PressEnd(); }

void EngineBackend::PressStdVar() { engine::PressStdVar(); }

void EngineBackend::PressFill(int mainSection) { engine::PressFill(mainSection); }

void EngineBackend::PressPercs() { engine::PressPercs(); }

void EngineBackend::TempoStepUp() { engine::TempoStepUp(); }

void EngineBackend::TempoStepDown() { engine::TempoStepDown(); }

void EngineBackend::TempoUpPress() { engine::TempoUpPress(); }

void EngineBackend::TempoUpRelease() { engine::TempoUpRelease(); }

void EngineBackend::TempoDownPress() { engine::TempoDownPress(); }

void EngineBackend::TempoDownRelease() { engine::TempoDownRelease(); }

void EngineBackend::Tap() { engine::Tap(); }

void EngineBackend::TempoReset() { engine::TempoReset(); }

void EngineBackend::ToggleTempoLock() { engine::ToggleTempoLock(); }

void EngineBackend::ToggleAccelerando() { engine::ToggleAccelerando(); }

void EngineBackend::ToggleRitardando() { engine::ToggleRitardando(); }

void EngineBackend::ToggleFade() { engine::ToggleFade(); }

void EngineBackend::ControlTick() { engine::ControlTick(); }

void EngineBackend::SetCountIn(int bars, bool spoken) { engine::SetCountIn(bars, spoken); }

std::string EngineBackend::StyleTimeSig() const { return engine::LoadedStyleTimeSig(); }

std::string EngineBackend::KitName() const { return engine::CurrentKitName(); }

std::string EngineBackend::TempoName(uint32_t bpm) const {
  return std::string(library::TempoName(static_cast<int32_t>(bpm)));
}

std::string EngineBackend::PartGroupText() const {
  return library::PartGroupText(engine::PlayerState.PartMuted);
}

std::string EngineBackend::NextStyleName() const {
  const auto& ps = engine::PlayerState;
  // Empty unless a style change has been requested or is pending.
  if (!ps.StyleChangeRequest && !ps.StyleChangePending) return {};
  const int32_t userBank = ps.PendingUserBank;
  // A pending user bank of 0 or more names that bank's pending slot. Otherwise the name comes from
  // the catalogue entry at the player state's current bank and style.
  if (userBank >= 0) {
    return library::ToUtf8(library::ReadUserSlot(userBank, ps.PendingUserSlot).Name);
  }
  return library::ToUtf8(library::CatalogueEntry(ps.CurBank, ps.CurStyle).Name);
}

void EngineBackend::KeepExtraFile(const std::string& file) {
  // Ignored while the loaded style came from a family, which is bank -1; otherwise the file is
  // kept with the slot recorded by the last ShowStyleName.
  if (loadedUserBank_ < 0) return;
  library::SetUserSlotExtraFile(loadedUserBank_, loadedUserSlot_, library::FromUtf8(file));
}

bool EngineBackend::FirstRun() const { return library::FirstRun.load(); }

int32_t EngineBackend::LastNotifyId() const { return library::AppSettings.LastNotifyId.load(); }

// Saving writes the other options too, as they are in memory.
void EngineBackend::SaveLastNotifyId(int32_t id) {
  library::AppSettings.LastNotifyId.store(id);
  library::SaveOptions();
}

void EngineBackend::ShowStyleName(int32_t family, int32_t index, int32_t userBank,
                                  int32_t userSlot) {
  // The slot is recorded before the sink check, so KeepExtraFile still finds it when no sink is
  // set.
  loadedUserBank_ = userBank;
  loadedUserSlot_ = userSlot;
  if (sink_ == nullptr) return;
  if (userBank >= 0) {
    sink_->ShowStyleName(library::ToUtf8(library::ReadUserSlot(userBank, userSlot).Name));
  } else {
    sink_->ShowStyleName(library::ToUtf8(library::CatalogueEntry(family, index).Name));
  }
}

void EngineBackend::RequestExtraFile(int32_t userBank, int32_t userSlot) {
  if (sink_ == nullptr) return;
  // Hands the sink the slot's stored extra file name, as UTF-8; with no sink the request is
  // dropped.
  sink_->RequestExtraFile(library::ToUtf8(library::ReadUserSlot(userBank, userSlot).ExtraFile));
}

void EngineBackend::MetronomeConfig(bool isMetronome) {
  // Dropped when no sink is set.
  if (sink_ != nullptr) sink_->MetronomeConfig(isMetronome);
}

}  // namespace ritmello::ui
