// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The Backend of the real program: the player, the output set-up and the
// style library.

#include "engine/output/OutputKeeper.h"
#include "engine/player/Player.h"
#include "ui/main/Backend.h"

namespace ritmello::ui {

// Implements Backend mostly by forwarding each call to an engine or library function. It privately
// implements engine::PlayerWindow, so the engine calls ShowStyleName, RequestExtraFile and
// MetronomeConfig through the registration made in the constructor. Those calls then go on to the
// GuiUpdates sink, when one is set.
class EngineBackend : public Backend, private engine::PlayerWindow {
 public:
  EngineBackend();
  ~EngineBackend() override;

  // The sink is not owned. While it is null, the engine's notices reach no window, although
  // ShowStyleName still records the slot.
  void SetGuiUpdates(GuiUpdates* sink) override { sink_ = sink; }
  void DrainGuiUpdates() override;

  void LoadLibrary(const std::filesystem::path& dataFolder) override;
  void InitAudio() override;
  void ApplyStyle(int bank, int index) override;
  void FillKitNames() override;
  void Shutdown() override;

  int Volume() const override;
  int Gain() const override;
  bool OutputOpen() const override;
  void Set_MidiVol(int volume) override;
  void Set_Gain(int gain) override;

  int StoredOption(Option option) const override;
  void StoreOption(Option option, int value) override;
  bool SaveOptions() override;
  void ApplyBufferMs(int ms) override;
  std::vector<std::string> OutputDeviceNames() override;
  void ReopenOutput() override;
  std::string ChosenOutputName() const override;
  void StoreChosenOutputName(const std::string& name) override;
  bool OutputPlaysChosen() const override;
  void OutputTick() override;
  std::string OutputProblem() const override;
  uint64_t OutputUnderruns() const override;

  Heard HeardNow() const override;
  int StreamActivity() const override;
  void StartStyle() override;
  void StopStyle() override;
  void FollowTransport(bool rolling) override;
  void EscapeStop() override;

  void PressIntro() override;
  void PressEnd() override;
  void PressStdVar() override;
  void PressFill(int mainSection) override;
  void PressPercs() override;

  void TempoStepUp() override;
  void TempoStepDown() override;
  void TempoUpPress() override;
  void TempoUpRelease() override;
  void TempoDownPress() override;
  void TempoDownRelease() override;
  void Tap() override;
  void TempoReset() override;
  void ToggleTempoLock() override;
  void ToggleAccelerando() override;
  void ToggleRitardando() override;
  void ToggleFade() override;
  void ControlTick() override;
  void SetCountIn(int bars, bool spoken) override;
  int CountInBeat() const override;
  void ApplySong(int bank, int index, const SongValues& song) override;

  std::string StyleTimeSig() const override;
  std::string KitName() const override;
  std::string TempoName(uint32_t bpm) const override;
  std::string PartGroupText() const override;
  std::string NextStyleName() const override;

  void KeepExtraFile(const std::string& file) override;

  bool FirstRun() const override;
  int32_t LastNotifyId() const override;
  void SaveLastNotifyId(int32_t id) override;

 private:
  void ShowStyleName(int32_t family, int32_t index, int32_t userBank,
                     int32_t userSlot) override;
  void RequestExtraFile(int32_t userBank, int32_t userSlot) override;
  void MetronomeConfig(bool isMetronome) override;

  GuiUpdates* sink_ = nullptr;
  // Built from the OutputSteps callbacks. It is opened by InitAudio, reopened by ReopenOutput,
  // ticked by OutputTick and closed by Shutdown.
  engine::OutputKeeper output_;
  // The user-bank slot the loaded style came from; bank -1 for a family.
  int32_t loadedUserBank_ = -1;
  // Set together with the bank by each ShowStyleName call; -1 until the first one.
  int32_t loadedUserSlot_ = -1;
};

}  // namespace ritmello::ui
