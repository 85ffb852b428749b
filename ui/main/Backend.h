// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the main window asks of the player, the output set-up and the library.
// The window holds one Backend and reaches the engine no other way, which
// keeps the engine free of Qt and lets tests stand in for the audio output.
// Every function is called on the GUI thread.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace ritmello::ui {

// What a style load shows on the window; the window implements it.
class GuiUpdates {
 public:
  virtual ~GuiUpdates() = default;
  virtual void ShowStyleName(const std::string& name) = 0;
  virtual void MetronomeConfig(bool isMetronome) = 0;
  // The extra file of the user-bank slot the style came from.
  virtual void RequestExtraFile(const std::string& file) = 0;
};

// What the listener hears, the one source of every display: the beat of
// the pattern and of the bar and the file channels that sound, all from the
// same beat.
struct Heard {
  bool playing = false;   // the style plays (a count-in included)
  int beatCount = 0;      // beat of the pattern; 0 before the first heard
  int barBeat = 0;        // beat of the bar; 0 before the first heard
  int patternBeats = 0;   // beats in the pattern heard; 0 before the first
  bool countIn = false;   // the beats are a count-in's
  std::array<bool, 11> channelOn{};  // file channels 0..10 heard
};

class Backend {
 public:
  virtual ~Backend() = default;

  // The window that receives style-load updates; nullptr for none.
  virtual void SetGuiUpdates(GuiUpdates* sink) = 0;
  // Delivers the updates of loads made on the notification thread.
  virtual void DrainGuiUpdates() = 0;

  // Start-up, in the order the window calls them.
  // Data paths, catalogue, the four user banks (emptied, then loaded), options.
  virtual void LoadLibrary(const std::filesystem::path& dataFolder) = 0;
  virtual void InitAudio() = 0;
  virtual void ApplyStyle(int bank, int index) = 0;
  virtual void FillKitNames() = 0;
  // Stops and frees the audio output.
  virtual void Shutdown() = 0;

  // Options the window reads and the output settings it applies.
  virtual int Volume() const = 0;
  virtual int Gain() const = 0;
  // True when the output device is open; false for device 0 or a failed open.
  virtual bool OutputOpen() const = 0;
  virtual void Set_MidiVol(int volume) = 0;
  virtual void Set_Gain(int gain) = 0;

  // The options panel. Stored options, each as the panel shows it: clamped
  // into its range (OutputDevice as stored, -1 the library's default).
  enum class Option {
    EffectsMode, BufferMs, AccStepBpm, AccEveryBars, Volume, Gain,
    VibrationLevel, SaveToGallery, OutputDevice,
  };
  virtual int StoredOption(Option option) const = 0;
  // Keeps a value in memory; SaveOptions writes the options file.
  virtual void StoreOption(Option option, int value) = 0;
  virtual bool SaveOptions() = 0;
  // Streams created from now on use this buffer length.
  virtual void ApplyBufferMs(int ms) = 0;
  // Device n of the output at list position n: "No sound", the default,
  // then every output found.
  virtual std::vector<std::string> OutputDeviceNames() = 0;
  // The device change: stop and free the output, re-open it on the stored
  // device, start it and reload the current style stopped.
  virtual void ReopenOutput() = 0;
  // The chosen output by its name in the list; "" when only its number was
  // ever stored. Storing saves the program's settings.
  virtual std::string ChosenOutputName() const = 0;
  virtual void StoreChosenOutputName(const std::string& name) = 0;
  // True while the chosen output is open and plays: Apply with the same
  // output chosen then leaves it alone.
  virtual bool OutputPlaysChosen() const = 0;
  // The display timer's tick for the output: an output that died stops the
  // player, and the chosen output opens by itself when it is back.
  virtual void OutputTick() = 0;
  // What the display and the options panel say about the output, one line:
  // why it does not play, or what plays instead of the chosen one; "" while
  // the chosen one plays.
  virtual std::string OutputProblem() const = 0;
  // Underruns since the output opened.
  virtual uint64_t OutputUnderruns() const = 0;

  // The last beat heard; while not playing, nothing is heard.
  virtual Heard HeardNow() const = 0;

  // Transport. StreamActivity: 0 stopped, 1 playing, 2 stalled, 3/4 paused.
  virtual int StreamActivity() const = 0;
  virtual void StartStyle() = 0;
  virtual void StopStyle() = 0;
  // Escape: stops at once and rewinds; a running fade stays as it is.
  virtual void EscapeStop() = 0;
  // The JACK transport, followed, started or stopped by another client:
  // START where the style stands, STOP where it plays.
  virtual void FollowTransport(bool /*rolling*/) {}

  // Section requests; each sets the fields the callbacks act on.
  virtual void PressIntro() = 0;
  virtual void PressEnd() = 0;
  virtual void PressStdVar() = 0;
  virtual void PressFill(int mainSection) = 0;
  virtual void PressPercs() = 0;

  // Tempo and fade.
  virtual void TempoStepUp() = 0;
  virtual void TempoStepDown() = 0;
  virtual void TempoUpPress() = 0;
  virtual void TempoUpRelease() = 0;
  virtual void TempoDownPress() = 0;
  virtual void TempoDownRelease() = 0;
  virtual void Tap() = 0;
  virtual void TempoReset() = 0;
  virtual void ToggleTempoLock() = 0;
  virtual void ToggleAccelerando() = 0;
  virtual void ToggleRitardando() = 0;
  virtual void ToggleFade() = 0;
  // The time-driven work of the 100 ms tick: tempo repeat, fade step,
  // accelerando limit, tap expiry.
  virtual void ControlTick() = 0;

  // Count-in before the first pattern on START: 0 off, 1 or 2 bars; spoken
  // counts of the vocal kit or clicks.
  virtual void SetCountIn(int /*bars*/, bool /*spoken*/) {}
  // The count-in beat being heard, from 1; 0 when no count-in runs.
  virtual int CountInBeat() const { return 0; }

  // A set list's song: its style with its own tempo and lock, start section,
  // level and intro, loaded as ApplyStyle loads a style.
  struct SongValues {
    int tempo = 0;  // 0: the style's own
    bool tempoLock = false;
    int mainSection = 0;  // 0 STANDARD, 1 VARIATION
    int levelDb = 0;
    int introPlays = 0;  // 0..2
  };
  virtual void ApplySong(int bank, int index, const SongValues& /*song*/) { ApplyStyle(bank, index); }

  // Display texts.
  virtual std::string StyleTimeSig() const = 0;
  virtual std::string KitName() const = 0;
  virtual std::string TempoName(uint32_t bpm) const = 0;
  // Abbreviations of the switched-off groups, each followed by a blank.
  virtual std::string PartGroupText() const = 0;
  // Name of the style chosen while playing that waits for the end of the
  // pattern (a user-bank slot's own name when it came from one); empty when
  // none waits.
  virtual std::string NextStyleName() const = 0;

  // A file attached to the current style (File [...]): when the style came
  // from a user-bank slot, the slot keeps it and its bank is saved at once.
  virtual void KeepExtraFile(const std::string& file) = 0;

  // Server notifications: the options the notification check reads and writes.
  // True when this run began without an options file: no check in this run.
  virtual bool FirstRun() const = 0;
  virtual int32_t LastNotifyId() const = 0;
  // Stores id as LastNotifyId and saves the options.
  virtual void SaveLastNotifyId(int32_t id) = 0;
};

}  // namespace ritmello::ui
