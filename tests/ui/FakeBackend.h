// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A Backend that records what the window asks for. The section requests go
// to the real player functions, so the shared record changes as it does in
// the program; the transport and the output are simulated.

#include <QString>
#include <QStringList>
#include <map>

#include "engine/player/Heard.h"
#include "engine/player/Player.h"
#include "engine/player/PlayerState.h"
#include "ui/main/Backend.h"

namespace ritmello::ui::test {

// Each override does one or more of three things: it appends a line to calls, returns a public
// field that a test sets beforehand, or passes the request on to the engine. Because the fields
// are public, a test arranges the state first, drives the window, then reads calls and the fields.
class FakeBackend : public Backend {
 public:
  // One entry per recorded request, in call order, as the name followed by its arguments, for
  // example "ApplyStyle 3 0" or "Set_Gain 120".
  QStringList calls;
  // StreamActivity returns this as is, while HeardNow counts only the value 1 as playing.
  int activity = 0;
  bool outputOpen = true;
  std::string timeSig = "4/4";
  std::string kitName = "Standard";
  int volume = 80;
  int gain = 120;
  // Kept by SetGuiUpdates only; DrainGuiUpdates does nothing, so no updates are ever delivered
  // through it.
  GuiUpdates* sink = nullptr;
  // The options panel's side: stored options as the panel reads them, the
  // device list and the output's state.
  std::map<Option, int> options = {
      {Option::EffectsMode, 1}, {Option::BufferMs, 250}, {Option::AccStepBpm, 2},
      {Option::AccEveryBars, 1}, {Option::Volume, 100}, {Option::Gain, 100},
      {Option::VibrationLevel, 1}, {Option::SaveToGallery, 1}, {Option::OutputDevice, 1}};
  // OutputDeviceNames returns this whole list, so a test can change the names the panel shows.
  std::vector<std::string> devices = {"No sound", "Default", "JACK: system"};
  std::string outputProblem;
  std::string chosenOutput;     // "" : only the device number was stored
  bool playsChosen = true;      // the chosen output is open and plays
  // Counts OutputTick calls, which add nothing to calls, so a test reads this count instead.
  int outputTicks = 0;
  uint64_t underruns = 0;
  std::string nextStyle;
  std::string partGroups = "SN HAT ";

  // Every recorded request passes through here, so calls keeps the order in which the window made
  // them.
  void Record(const QString& call) { calls << call; }

  void SetGuiUpdates(GuiUpdates* s) override { sink = s; }
  void DrainGuiUpdates() override {}
  void LoadLibrary(const std::filesystem::path&) override { Record("LoadLibrary"); }
  void InitAudio() override { Record("InitAudio"); }
  void ApplyStyle(int bank, int index) override {
    Record(QStringLiteral("ApplyStyle %1 %2").arg(bank).arg(index));
  }
  void ApplySong(int bank, int index, const SongValues& s) override {
    // All the song values go into one line, so a test checks a whole ApplySong against a single
    // string.
    Record(QStringLiteral("ApplySong %1 %2 tempo %3 lock %4 section %5 level %6 intro %7")
               .arg(bank).arg(index).arg(s.tempo).arg(s.tempoLock).arg(s.mainSection).arg(s.levelDb).arg(s.introPlays));
  }
  int CountInBeat() const override { return countInBeat; }
  // Declared after its getter, which is allowed inside a class; a nonzero value makes the window
  // see a count-in beat.
  int countInBeat = 0;
  void FillKitNames() override { Record("FillKitNames"); }
  void Shutdown() override { Record("Shutdown"); }
  int Volume() const override { return volume; }
  int Gain() const override { return gain; }
  bool OutputOpen() const override { return outputOpen; }
  void Set_MidiVol(int v) override { Record(QStringLiteral("Set_MidiVol %1").arg(v)); }
  void Set_Gain(int g) override { Record(QStringLiteral("Set_Gain %1").arg(g)); }
  // at() throws std::out_of_range for an Option with no entry in options, so any option the window
  // reads must be in the initial map or stored first.
  int StoredOption(Option o) const override { return options.at(o); }
  void StoreOption(Option o, int value) override {
    options[o] = value;
    // Indexed by the enum's integer value, so this order must match the order in which Option is
    // declared. For example, Option::BufferMs must be 1 for "Store BufferMs 250" to be printed.
    static const char* const names[] = {"EffectsMode", "BufferMs", "AccStepBpm",
                                        "AccEveryBars", "Volume", "Gain",
                                        "VibrationLevel", "SaveToGallery", "OutputDevice"};
    Record(QStringLiteral("Store %1 %2").arg(names[static_cast<int>(o)]).arg(value));
  }
  bool SaveOptions() override { Record("SaveOptions"); return true; }
  void ApplyBufferMs(int ms) override { Record(QStringLiteral("ApplyBufferMs %1").arg(ms)); }
  std::vector<std::string> OutputDeviceNames() override { return devices; }
  void ReopenOutput() override { Record("ReopenOutput"); }
  std::string ChosenOutputName() const override { return chosenOutput; }
  void StoreChosenOutputName(const std::string& name) override {
    chosenOutput = name;
    Record(QStringLiteral("StoreOutputName %1").arg(QString::fromStdString(name)));
  }
  bool OutputPlaysChosen() const override { return playsChosen; }
  void OutputTick() override { ++outputTicks; }
  std::string OutputProblem() const override { return outputProblem; }
  uint64_t OutputUnderruns() const override { return underruns; }
  // The player's own record of what is heard (tests publish beats into it
  // as the play-time callbacks do); playing follows activity.
  Heard HeardNow() const override {
    Heard h;
    h.playing = activity == 1;
    if (!h.playing) return h;
    const engine::HeardPosition p = engine::ReadHeard();
    h.beatCount = p.beatCount;
    h.barBeat = p.barBeat;
    h.patternBeats = static_cast<int>(p.patternBeats);
    h.countIn = p.countIn;
    h.channelOn = p.channelOn;
    return h;
  }
  int StreamActivity() const override { return activity; }
  void StartStyle() override { Record("StartStyle"); }
  void StopStyle() override { Record("StopStyle"); }
  void EscapeStop() override { Record("EscapeStop"); }
  // The call is recorded first and then the engine's own press runs, so PlayerState changes just
  // as it would in the program.
  void PressIntro() override { Record("PressIntro"); engine::PressIntro(); }
  void PressEnd() override { Record("PressEnd"); engine::PressEnd(); }
  void PressStdVar() override { Record("PressStdVar"); engine::PressStdVar(); }
  void PressFill(int m) override {
    Record(QStringLiteral("PressFill %1").arg(m));
    engine::PressFill(m);
  }
  void PressPercs() override { Record("PressPercs"); engine::PressPercs(); }
  void TempoStepUp() override { Record("TempoStepUp"); }
  void TempoStepDown() override { Record("TempoStepDown"); }
  void TempoUpPress() override { Record("TempoUpPress"); }
  void TempoUpRelease() override { Record("TempoUpRelease"); }
  void TempoDownPress() override { Record("TempoDownPress"); }
  void TempoDownRelease() override { Record("TempoDownRelease"); }
  void Tap() override { Record("Tap"); }
  void TempoReset() override { Record("TempoReset"); }
  void ToggleTempoLock() override { Record("ToggleTempoLock"); engine::ToggleTempoLock(); }
  void ToggleAccelerando() override { Record("ToggleAccelerando"); }
  void ToggleRitardando() override { Record("ToggleRitardando"); }
  void ToggleFade() override { Record("ToggleFade"); }
  // Empty, so a test that drives the window's control timer by hand changes nothing here.
  void ControlTick() override {}
  void SetCountIn(int bars, bool spoken) override {
    // Records the count-in bars and the word spoken or clicks, for example "SetCountIn 2 spoken".
    Record(QStringLiteral("SetCountIn %1 %2").arg(bars).arg(spoken ? "spoken" : "clicks"));
  }
  std::string StyleTimeSig() const override { return timeSig; }
  std::string KitName() const override { return kitName; }
  std::string TempoName(uint32_t) const override { return "Moderato"; }
  std::string PartGroupText() const override { return partGroups; }
  std::string NextStyleName() const override { return nextStyle; }

  void KeepExtraFile(const std::string& file) override {
    Record(QStringLiteral("KeepExtraFile %1").arg(QString::fromStdString(file)));
  }

  bool firstRun = false;
  int32_t lastNotifyId = 0;
  bool FirstRun() const override { return firstRun; }
  int32_t LastNotifyId() const override { return lastNotifyId; }
  // Records the call and also updates lastNotifyId, so the next LastNotifyId returns the id just
  // saved.
  void SaveLastNotifyId(int32_t id) override {
    Record(QStringLiteral("SaveLastNotifyId %1").arg(id));
    lastNotifyId = id;
  }
};

}  // namespace ritmello::ui::test
